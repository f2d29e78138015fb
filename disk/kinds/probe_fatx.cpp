// FATX, the game console's FAT variant.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises FATX volumes by the four letters at the start of the superblock and, on recovery,
// sets the size, the info text and the console's partition type; no label is read.
const size_t FATX_MAGIC = 0;
const size_t FATX_SECTORS = 8;

void set_FATX_info(fs_bytes /*b*/, part_desc *part)
{
  fs_set_info(part, "FATX");
}

}  // namespace

static probe_result test_FATX(const disk_desc * /*disk*/, const unsigned char *sb, part_desc *part)
{
  if (!fs_match(fs_view(sb, FATX_BUFFER_SIZE), FATX_MAGIC, "FATX", 4))
    return probe_result::no_match;
  part->upart_type = UP_FATX;
  return probe_result::match;
}

probe_result recover_FATX(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_FATX(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, FATX_BUFFER_SIZE);
  set_FATX_info(b, part);
  // The count is in units of 512 bytes whatever the disk's sector size. It is widened first:
  // 8388608 sectors already make 4 GiB, one more than 32 bits can hold.
  part->part_size = (uint64_t)fs_le32(b, FATX_SECTORS) * 512;
  part->part_type_xbox = 1;
  return probe_result::match;
}

const fs_kind fs_kind_fatx = {
    .name = "FATX",
    .types = {{UP_FATX, "FATX"}},
    .magics = {{"FATX", 4, FATX_MAGIC}},
    .buffer_size = FATX_BUFFER_SIZE,
    .test = test_FATX,
    .read_label = set_FATX_info,
    .recover = recover_FATX,
};
