// LVM physical volumes: the first format ("HM") and LVM2 labels.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

// True when the volume-group name at `offset` ends (a zero byte) within
// `maximum` characters and inside the buffer.
bool lvm_name_fits(fs_bytes b, size_t offset, size_t maximum)
{
  // The bound is inclusive so that a name of exactly `maximum` characters still passes when its
  // zero byte follows: with 64, indexes 0 to 64 are looked at. Running off the buffer counts as
  // not ending.
  for (size_t i = 0; i <= maximum && offset + i < b.size; i++) {
    if (fs_u8(b, offset + i) == 0)
      return true;
  }
  return false;
}

// Shared by both formats, so a recovered LVM and LVM2 volume differ in upart_type and info but not
// in type codes.
void set_lvm_ids(part_desc *part)
{
  part->part_type_i386 = 0x8E;
  part->part_type_sun = 0x8E;
  fs_set_gpt_type(part, GPT_LINUX_LVM);
}

}  // namespace

int test_LVM(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  const fs_bytes b = fs_view(sb, LVM_BUFFER_SIZE);
  if (!fs_match(b, 0, "HM", 2))
    return 1;
  const unsigned int version = fs_le16(b, 2);
  const uint32_t status = fs_le32(b, 436);
  const uint32_t allocatable = fs_le32(b, 440);
  const uint32_t pe_size = fs_le32(b, 452);
  const uint32_t pe_total = fs_le32(b, 456);
  // The two-byte magic is weak evidence, so the header fields have to be consistent as well.
  // pe_total is bounded from both sides: at most a quarter of the value at offset 40 and at least
  // the value at 460, so 4096 at offset 40 allows 1024 at most. The name at 172 must end within 64
  // characters.
  if ((version != 1 && version != 2) || fs_le32(b, 444) > 0x80000000 || (status != 0 && status != 1) ||
      (allocatable != 0 && allocatable != 2) || fs_le32(b, 448) > 256 || !lvm_name_fits(b, 172, 64) ||
      pe_size % 16 != 0 || pe_size < 16 || pe_size > 0x2000000 || pe_total > fs_le32(b, 40) / 4 ||
      pe_total < fs_le32(b, 460))
    return 1;
  if (verbose > 0 || dump != 0)
    fs_log_at(disk, part, "\nLVM magic value at %u/%u/%u\n");
  part->upart_type = UP_LVM;
  return 0;
}

int check_LVM(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[LVM_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, sb, sizeof(sb), test_LVM, verbose) != 0)
    return 1;
  fs_set_info(part, "LVM");
  return 0;
}

int recover_LVM(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_LVM(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, LVM_BUFFER_SIZE);
  fs_set_info(part, "LVM");
  // The count at 444 is in disk sectors. test_LVM has capped it at 0x80000000, so with 512-byte
  // sectors the result is at most 1 TiB.
  part->part_size = (uint64_t)fs_le32(b, 444) * disk->sector_size;
  fs_copy16(b, 44, part->part_uuid);
  set_lvm_ids(part);
  if (verbose > 0)
    log_info("part_size %lu\n", (unsigned long)part->part_size);
  return 0;
}

int test_LVM2(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  const fs_bytes b = fs_view(sb, LVM2_BUFFER_SIZE);
  // The value at offset 20 is used by recover_LVM2 as the base of another read. Capping it at 400
  // means those eight bytes end at byte 440 of the label or earlier.
  if (!fs_match(b, 24, "LVM2 001", 8) || fs_le32(b, 20) > 400)
    return 1;
  if (verbose > 0 || dump != 0)
    fs_log_at(disk, part, "\nLVM2 magic value at %u/%u/%u\n");
  part->upart_type = UP_LVM2;
  return 0;
}

int check_LVM2(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[LVM2_BUFFER_SIZE];
  // Only the second 512-byte sector is tried for the label.
  if (fs_check_at(disk, part, 512, sb, sizeof(sb), test_LVM2, verbose) != 0)
    return 1;
  fs_set_info(part, "LVM2");
  return 0;
}

int recover_LVM2(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_LVM2(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, LVM2_BUFFER_SIZE);
  fs_set_info(part, "LVM2");
  // Offset 20 tells where the physical volume header starts, counted from the label, and the
  // device size follows its 32-byte identifier. With the usual value 32 the size is read at 64. It
  // is already in bytes, so unlike in recover_LVM there is no sector size to multiply by.
  part->part_size = fs_le64(b, fs_le32(b, 20) + 32);
  set_lvm_ids(part);
  if (verbose > 0)
    log_info("part_size %lu\n", (unsigned long)part->part_size);
  return 0;
}
