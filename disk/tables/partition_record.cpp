// The stored form of a partition record: every field written and read one
// by one in little-endian order, so the layout never depends on the compiler.
#include <cstring>

#include "base/byte_write.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"

namespace {

// Turns a partition record into a fixed-size byte image and back, using two cursors that step
// through the bytes. Each call moves the position by the size of its field, so the order of the
// calls is the layout, and part_desc_to_stored and part_desc_from_stored must name the same fields
// in the same order. The writer does not check for the end of its buffer; the caller has to supply
// PART_DESC_STORED_SIZE bytes.
struct stored_writer {
  uint8_t *out;
  size_t position;
  void u32(uint32_t value)
  {
    put_le32(out + position, value);
    position += 4;
  }
  void u64(uint64_t value)
  {
    put_le64(out + position, value);
    position += 8;
  }
  void bytes(const void *data, size_t length)
  {
    memcpy(out + position, data, length);
    position += length;
  }
  // A text field up to its end, zeros after it: what lies past a label's
  // end in memory is no part of the record.
  void text(const char *data, size_t length)
  {
    // Stopping at length - 1 leaves room for at least one zero. In an 8-byte field "boot" gives 4
    // bytes and 4 zeros, and a text without an end gives 7 bytes and 1 zero. The length must not
    // be 0, as the subtraction would wrap.
    const size_t used = strnlen(data, length - 1);
    memcpy(out + position, data, used);
    memset(out + position + used, 0, length - used);
    position += length;
  }
};

// Counterpart of stored_writer over a bounded view: a read past the end gives zeros, and the
// position still moves on.
struct stored_reader {
  fs_bytes in;
  size_t position;
  uint32_t u32()
  {
    const uint32_t value = fs_le32(in, position);
    position += 4;
    return value;
  }
  uint64_t u64()
  {
    const uint64_t value = fs_le64(in, position);
    position += 8;
    return value;
  }
  void bytes(void *data, size_t length)
  {
    get_bytes(in, position, data, length);
    position += length;
  }
  void text(char *data, size_t length)
  {
    bytes(data, length);
    // Ends the text even when the stored bytes hold no zero, so later string calls stay inside the
    // field.
    data[length - 1] = '\0';
  }
};

}  // namespace

// A field added, removed or resized here shifts all that follow it. The four 64-bit and six 32-bit
// values take 32 + 24 bytes, so part_type_gpt starts at byte 56.
void part_desc_to_stored(const part_desc *part, uint8_t stored[PART_DESC_STORED_SIZE])
{
  stored_writer w{stored, 0};
  w.u64(part->part_offset);
  w.u64(part->part_size);
  w.u64(part->superblock_offset);
  w.u64(part->found_superblock_offset);
  w.u32(part->superblock_size);
  w.u32(part->blocksize);
  w.u32(part->part_type_i386);
  w.u32(part->part_type_sun);
  w.u32(part->part_type_mac);
  w.u32(part->part_type_xbox);
  w.bytes(part->part_type_gpt, sizeof(part->part_type_gpt));
  w.bytes(part->part_uuid, sizeof(part->part_uuid));
  // The casts keep the bit pattern of signed fields: -1 is stored as four 0xFF bytes and is read
  // back as -1.
  w.u32((uint32_t)part->upart_type);
  w.u32((uint32_t)part->status);
  w.u32((uint32_t)part->order);
  w.u32((uint32_t)part->errcode);
  w.text(part->label, sizeof(part->label));
  w.text(part->entry_name, sizeof(part->entry_name));
  w.text(part->info, sizeof(part->info));
}

void part_desc_from_stored(const uint8_t stored[PART_DESC_STORED_SIZE], part_desc *part, const arch_ops *arch)
{
  stored_reader r{{stored, PART_DESC_STORED_SIZE}, 0};
  part->part_offset = r.u64();
  part->part_size = r.u64();
  part->superblock_offset = r.u64();
  part->found_superblock_offset = r.u64();
  part->superblock_size = r.u32();
  part->blocksize = r.u32();
  part->part_type_i386 = r.u32();
  part->part_type_sun = r.u32();
  part->part_type_mac = r.u32();
  part->part_type_xbox = r.u32();
  r.bytes(part->part_type_gpt, sizeof(part->part_type_gpt));
  r.bytes(part->part_uuid, sizeof(part->part_uuid));
  part->upart_type = (int32_t)r.u32();
  part->status = (int32_t)r.u32();
  part->order = (int32_t)r.u32();
  part->errcode = (int32_t)r.u32();
  r.text(part->label, sizeof(part->label));
  r.text(part->entry_name, sizeof(part->entry_name));
  r.text(part->info, sizeof(part->info));
  // The kind is a pointer, which means nothing outside the running program, so it is not stored
  // and the caller supplies it.
  part->arch = arch;
}
