// BSD disklabels inside a partition: 8 slots (FreeBSD kind) or 16 (OpenBSD kind).
#include "disk/kinds/bsd_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Also called with the slot count itself, which gives the position just past the last slot.
size_t slot_at(unsigned int i) { return BSD_LABEL_SLOTS + BSD_SLOT_SIZE * i; }

// A null answer makes the log show the type number in hexadecimal instead.
const char *bsd_type_name(unsigned int type)
{
  switch (type) {
  case BSD_FS_SWAP:
    return "swap";
  case BSD_FS_FFS:
    return "4.2BSD fast filesystem";
  case BSD_FS_LFS:
    return "4.4BSD log-structured filesystem";
  default:
    return nullptr;
  }
}

void bsd_log_slots(const disk_desc *disk, const part_desc *part, fs_bytes b, unsigned int slots)
{
  chs_position start;
  offset_to_chs(disk, part->part_offset, &start);
  disk_info(disk, "\nBSD offset %lu, nbr_part %u, CHS=(%u,%u,%u) ",
           (unsigned long)(part->part_offset / disk_sector_size(disk)), slots,
           start.cylinder, start.head, start.sector);
  for (unsigned int i = 0; i < slots; i++) {
    const size_t slot = slot_at(i);
    const uint32_t size = fs_le32(b, slot + BSD_SLOT_SECTORS);
    // Empty slots are skipped, which also keeps `size - 1` below from being taken of zero.
    if (size == 0)
      continue;
    const uint32_t offset = fs_le32(b, slot + BSD_SLOT_OFFSET);
    const unsigned int type = fs_u8(b, slot + BSD_SLOT_FS_TYPE);
    disk_info(disk, "BSD %c: ", 'a' + i);
    const char *name = bsd_type_name(type);
    if (name != nullptr)
      disk_info(disk, "%s", name);
    else
      disk_info(disk, "type %02X", type);
    chs_position first, last;
    // Widened to 64 bits before multiplying, because a 32-bit sector number times the sector size
    // can exceed 32 bits. A slot at offset 2048 with 1000 sectors ends in sector 3047.
    offset_to_chs(disk, (uint64_t)offset * disk->sector_size, &first);
    offset_to_chs(disk, ((uint64_t)offset + size - 1) * disk->sector_size, &last);
    disk_info(disk, ", offset %9u, size %9u CHS=(%u,%u,%u) (%u,%u,%u)\n", offset, size, first.cylinder, first.head,
             first.sector, last.cylinder, last.head, last.sector);
  }
}

probe_result recover_BSD_slots(disk_desc *disk, const unsigned char *label, part_desc *part, unsigned int max_slots)
{
  const probe_result tested = test_BSD(disk, label, part, max_slots);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(label, BSD_BUFFER_SIZE);
  // test_BSD has already limited this count to what the kind allows, so the loop can use it
  // directly.
  const unsigned int slots = fs_le16(b, BSD_LABEL_SLOT_COUNT);
  bool used = false;
  uint64_t highest = 0;
  uint64_t end = 0;
  for (unsigned int i = 0; i < slots; i++) {
    const uint32_t size = fs_le32(b, slot_at(i) + BSD_SLOT_SECTORS);
    const uint32_t offset = fs_le32(b, slot_at(i) + BSD_SLOT_OFFSET);
    // Follows the used slot with the highest offset, not the largest one; of equal offsets the
    // later slot wins. After a slot at 2063, one at offset 0 that spans the whole disk is ignored.
    if (size != 0 && (!used || offset >= highest)) {
      used = true;
      highest = offset;
      end = ((uint64_t)offset + size - 1) * disk->sector_size;
    }
  }
  // Slot offsets count from the disk start: a label whose last slot ends
  // before the partition holding it describes no partition there.
  if (used && end <= part->part_offset)
    return probe_result::no_match;
  // A label with no used slot is still a match, with size 0.
  part->part_size = used ? end - part->part_offset : 0;
  part->part_type_i386 = max_slots == BSD_MAX_SLOTS_FREEBSD ? 0xA5 : 0xA6;
  part->info[0] = '\0';
  fs_set_label(part, b, BSD_LABEL_PACK_NAME, BSD_PACK_NAME_SIZE);
  return probe_result::match;
}

}  // namespace

// Changes only the type in `part`, and does so before the slot count and checksum are tested, so
// callers must go by the answer. A `max_slots` other than the FreeBSD one is treated as OpenBSD.
probe_result test_BSD(const disk_desc *disk, const unsigned char *label, part_desc *part, unsigned int max_slots)
{
  const fs_bytes b = fs_view(label, BSD_BUFFER_SIZE);
  if (fs_le32(b, BSD_LABEL_MAGIC) != BSD_MAGIC || fs_le32(b, BSD_LABEL_MAGIC2) != BSD_MAGIC)
    return probe_result::no_match;
  part->upart_type = max_slots == BSD_MAX_SLOTS_FREEBSD ? UP_FREEBSD : UP_OPENBSD;
  const unsigned int slots = fs_le16(b, BSD_LABEL_SLOT_COUNT);
  const unsigned int most = max_slots == BSD_MAX_SLOTS_FREEBSD ? BSD_MAX_SLOTS_FREEBSD : BSD_MAX_SLOTS_OPENBSD;
  // Must come before the checksum, whose loop runs as far as this count from the disk says.
  if (slots > most)
    return probe_result::no_match;
  // The checksum field is one of the words, so a sound label XORs to zero.
  unsigned int crc = 0;
  // Covers the label from its start to the end of the last counted slot, in 16-bit words. If the
  // other words XOR to 0x1234, the checksum field must hold 0x1234 too.
  for (size_t i = 0; i < slot_at(slots); i += 2)
    crc ^= fs_le16(b, i);
  if (crc != 0) {
    disk_error(disk, "Bad CRC! CRC must be xor'd by %04X\n", crc);
    return probe_result::no_match;
  }
  disk_info(disk, "CRC Ok\n");
  if (disk_verbosity(disk) > 0)
    bsd_log_slots(disk, part, b, slots);
  return probe_result::match;
}

// Reads the label itself, unlike the recover steps, which are handed its bytes. The label text is
// set only after a match.
probe_result check_BSD(disk_desc *disk, part_desc *part, unsigned int max_slots)
{
  unsigned char label[BSD_BUFFER_SIZE];
  if (!fs_read(disk, label, sizeof(label), part->part_offset + BSD_LABEL_OFFSET))
    return probe_result::read_error;
  const probe_result tested = test_BSD(disk, label, part, max_slots);
  if (tested != probe_result::match)
    return tested;
  part->info[0] = '\0';
  fs_set_label(part, fs_view(label, sizeof(label)), BSD_LABEL_PACK_NAME, BSD_PACK_NAME_SIZE);
  return probe_result::match;
}

probe_result recover_BSD(disk_desc *disk, const unsigned char *label, part_desc *part)
{
  // The smaller limit goes first: a label of up to 8 slots is taken as FreeBSD, while one of 12
  // fails on its count here and is accepted by the second call as OpenBSD.
  if (recover_BSD_slots(disk, label, part, BSD_MAX_SLOTS_FREEBSD) == probe_result::match)
    return probe_result::match;
  return recover_BSD_slots(disk, label, part, BSD_MAX_SLOTS_OPENBSD);
}

// The check type in fs_kind has no argument for a slot limit, so each kind gets a small function
// that fixes it.
static probe_result check_BSD_8(disk_desc *disk, part_desc *part)
{
  return check_BSD(disk, part, BSD_MAX_SLOTS_FREEBSD);
}
static probe_result check_BSD_16(disk_desc *disk, part_desc *part)
{
  return check_BSD(disk, part, BSD_MAX_SLOTS_OPENBSD);
}

// The search's one recover step tries both slot counts, so only the first kind has one.
const fs_kind fs_kind_freebsd = {
    .name = "BSD",
    .types = {{UP_FREEBSD, "FreeBSD"}},
    .magics = {{"\x57\x45\x56\x82", 4, BSD_LABEL_MAGIC}},
    .places = {BSD_LABEL_OFFSET},
    .buffer_size = BSD_BUFFER_SIZE,
    .check = check_BSD_8,
    .recover = recover_BSD,
};

// With no recover step the search passes this kind over. It has no test or read_label either, so
// `check` must stay set: fs_kind_check would otherwise call a null test.
const fs_kind fs_kind_openbsd = {
    .name = "OpenBSD",
    .types = {{UP_OPENBSD, "OpenBSD"}},
    .magics = {{"\x57\x45\x56\x82", 4, BSD_LABEL_MAGIC}},
    .places = {BSD_LABEL_OFFSET},
    .buffer_size = BSD_BUFFER_SIZE,
    .check = check_BSD_16,
};
