// System V release 4 file systems, in either byte order.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const size_t SYSV4_FSIZE = 4;
const size_t SYSV4_FNAME = 438;
const size_t SYSV4_MAGIC = 504;
const size_t SYSV4_TYPE = 508;

// Reads upart-independent data: the text is fixed, and the label is at most 6 bytes at offset 438,
// so it also serves as the read_label entry of the table below.
void set_sysv4_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "SysV4");
  fs_set_label(part, b, SYSV4_FNAME, 6);
}

// 0 little-endian, 1 big-endian, -1 not a SysV4 superblock.
int sysv4_order(fs_bytes b)
{
  // Both tests read the bytes little-endian, so the second constant is the first with its bytes
  // reversed: FD 18 7E 20 on disk reads as 0x207E18FD and means big-endian.
  if (fs_le32(b, SYSV4_MAGIC) == 0xFD187E20)
    return 0;
  if (fs_le32(b, SYSV4_MAGIC) == 0x207E18FD)
    return 1;
  return -1;
}

}  // namespace

probe_result test_sysv4(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, SYSV4_BUFFER_SIZE);
  const int order = sysv4_order(b);
  if (order < 0)
    return probe_result::no_match;
  part->upart_type = UP_SYSV4;
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\nSYSV4 Marker at %u/%u/%u\n");
  // Block sizes 512, 1024 and 2048 are types 1 to 3; other values would shift out of range.
  const uint32_t type = fs_get32(b, SYSV4_TYPE, order == 1);
  if (type < 1 || type > 3)
    return probe_result::no_match;
  return probe_result::match;
}

probe_result recover_sysv4(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  // The test must match first: it limits the type to 1 to 3, which the shift below depends on, and
  // it rules out an order of -1.
  const probe_result tested = test_sysv4(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, SYSV4_BUFFER_SIZE);
  const bool be = sysv4_order(b) == 1;
  // The block size is widened to 64 bits before the multiplication, so a large block count does
  // not wrap. Type 2 gives 512 << 1 = 1024, and with 1000 blocks the size is 1024000 bytes.
  part->part_size = (uint64_t)(512u << (fs_get32(b, SYSV4_TYPE, be) - 1)) * fs_get32(b, SYSV4_FSIZE, be);
  set_sysv4_info(b, part);
  part->part_type_i386 = 0x63;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    disk_info(disk, "\nrecover_sysv4\n");
  return probe_result::match;
}

const fs_kind fs_kind_sysv4 = {
    .name = "SysV4",
    .types = {{UP_SYSV4, "SysV 4"}},
    .magics = {{"\x20\x7E\x18\xFD", 4, SYSV4_MAGIC}, {"\xFD\x18\x7E\x20", 4, SYSV4_MAGIC}},
    .places = {512},
    .buffer_size = SYSV4_BUFFER_SIZE,
    .test = test_sysv4,
    .read_label = set_sysv4_info,
    .recover = recover_sysv4,
};
