// Disks for the partition-table tests: a sparse in-memory medium for
// hand-built sectors, and image files made by the real tools.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/byte_write.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/partition.h"
#include "disk/text/screen.h"

namespace partfixture {

// A medium of `size` bytes that reads as zeros except where bytes were put.
class SparseDisk {
public:
  // The memset leaves every field not set below as zero or null. The cylinder count rounds down,
  // so the CHS geometry can cover less than the disk: 32 MiB is 33554432 bytes, and dividing by
  // 8225280 bytes per cylinder gives 4.
  explicit SparseDisk(uint64_t size, const arch_ops *arch = nullptr)
  {
    memset(&disk_, 0, sizeof(disk_));
    disk_.disk_size = size;
    disk_.real_size = size;
    disk_.sector_size = 512;
    disk_.unit = UNIT_SECTOR;
    disk_.chs_geometry.heads_per_cylinder = 255;
    disk_.chs_geometry.sectors_per_head = 63;
    disk_.chs_geometry.cylinders = (uint32_t)(size / (255ULL * 63 * 512));
    disk_.pread = read;
    disk_.arch = arch;
    // The read callback is static and gets only the descriptor, so this pointer is its way back to
    // the stored blocks. It is also why copying is ruled out: a copied descriptor would still read
    // from the first object.
    disk_.private_data = this;
    disk_.messages.screen = screen_.get();
  }
  SparseDisk(const SparseDisk &) = delete;
  SparseDisk &operator=(const SparseDisk &) = delete;

  disk_desc *disk() { return &disk_; }
  // Bytes at `offset`, stored in 512-byte blocks.
  void put(uint64_t offset, const void *data, size_t length)
  {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; i++) {
      // Looking the block up for each byte lets a run cross block boundaries: 4 bytes put at 510
      // fill the last two of block 0 and the first two of block 1.
      std::vector<uint8_t> &block = block_at(offset + i);
      block[(offset + i) % 512] = bytes[i];
    }
  }
  void put(uint64_t offset, const std::vector<uint8_t> &data) { put(offset, data.data(), data.size()); }
  // The leading :: is needed because the member function hides the global writer of the same name.
  void put_be16(uint64_t offset, uint16_t v) { put_field(offset, v, 2, ::put_be16); }
  void put_be32(uint64_t offset, uint32_t v) { put_field(offset, v, 4, ::put_be32); }
  void put_le32(uint64_t offset, uint32_t v) { put_field(offset, v, 4, ::put_le32); }
  void put_le64(uint64_t offset, uint64_t v) { put_field(offset, v, 8, ::put_le64); }
  // The writer encodes into an 8-byte buffer, so length must not exceed 8 and must match the width
  // the writer fills.
  template <typename T>
  void put_field(uint64_t offset, T value, size_t length, void (*writer)(unsigned char *, T))
  {
    unsigned char field[8];
    writer(field, value);
    put(offset, field, length);
  }
  // Takes the sector's byte offset, not its number: for sector 1 pass 512, and the mark lands at
  // 1022 and 1023.
  void end_mark(uint64_t sector_offset)
  {
    const uint8_t mark[2] = {0x55, 0xAA};
    put(sector_offset + 510, mark, 2);
  }
  // Goes through the same callback as the code under test, so it adds one to reads, and any part
  // beyond the disk's end comes back as zeros.
  std::vector<uint8_t> get(uint64_t offset, size_t length)
  {
    std::vector<uint8_t> out(length);
    read(&disk_, out.data(), (unsigned int)length, offset);
    return out;
  }
  // Counts calls to the read callback, whatever their length.
  int reads = 0;

private:
  std::vector<uint8_t> &block_at(uint64_t offset)
  {
    // Indexing the map creates an empty vector on first touch, so empty means new and the block is
    // then filled with 512 zeros.
    std::vector<uint8_t> &block = blocks_[offset / 512];
    if (block.empty())
      block.assign(512, 0);
    return block;
  }
  static int read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
  {
    SparseDisk *self = static_cast<SparseDisk *>(disk->private_data);
    self->reads++;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    // Clearing the whole buffer first covers both blocks never written and the tail beyond the
    // disk. On a 1024-byte disk, 1024 bytes asked for at 512 return 512, with the second half
    // zero.
    memset(out, 0, count);
    if (offset >= disk->disk_size)
      return 0;
    const uint64_t available = disk->disk_size - offset;
    const unsigned int n = available < count ? (unsigned int)available : count;
    for (unsigned int done = 0; done < n;) {
      const uint64_t at = offset + done;
      // Each pass stops at a block edge: 20 bytes at offset 500 are copied as 12, then 8.
      const unsigned int in_block = (unsigned int)(512 - at % 512);
      const unsigned int chunk = in_block < n - done ? in_block : n - done;
      // Uses find, not block_at, so that reading a gap doesn't allocate a block.
      auto it = self->blocks_.find(at / 512);
      if (it != self->blocks_.end())
        memcpy(out + done, it->second.data() + at % 512, chunk);
      done += chunk;
    }
    return (int)n;
  }
  std::unique_ptr<text_screen> screen_ = std::make_unique<text_screen>();
  disk_desc disk_;
  std::map<uint64_t, std::vector<uint8_t>> blocks_;
};

// The screen's lines joined with "\n".
inline std::string screen_text(const text_screen *screen)
{
  std::string text;
  for (int i = 0; i < screen_lines_used(screen); i++) {
    text += screen_line_text(screen, i);
    text += "\n";
  }
  return text;
}
inline std::string screen_text(const disk_desc *disk) { return screen_text(disk->messages.screen); }

inline int list_length(const part_list_node *list)
{
  int n = 0;
  for (; list != nullptr; list = list->next)
    n++;
  return n;
}

// A list node per record for tests that build lists by hand.
inline part_desc *new_part(const arch_ops *arch, uint64_t offset, uint64_t size, int status = STATUS_PRIM)
{
  part_desc *part = part_desc_new(arch);
  part->part_offset = offset;
  part->part_size = size;
  part->status = status;
  return part;
}

}  // namespace partfixture

using namespace partfixture;
