// cramfs compressed read-only images. The superblock starts the image, or
// follows 512 bytes left for boot code when the image was made padded.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises cramfs images by their magic number and fills a partition description from the
// superblock. test_cramfs judges a buffer already read, and both other routes go through it:
// recover_cramfs gets the superblock from its caller and adds size and ids, while check_cramfs
// reads the disk itself and adds only the info text and label. fs_kind_cramfs hands these
// functions and the places to look to the table.
const size_t CRAMFS_MAGIC = 0;
const size_t CRAMFS_SIZE = 4;
const size_t CRAMFS_NAME = 48;

void set_cramfs_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "cramfs");
  fs_set_label(part, b, CRAMFS_NAME, 16);
}

// Where the check looks, in order.
constexpr uint32_t CRAMFS_PLACES[] = {0, 512};

}  // namespace

static probe_result test_cramfs(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  if (fs_le32(fs_view(sb, CRAMFS_BUFFER_SIZE), CRAMFS_MAGIC) != 0x28CD3D45)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\ncramfs Marker at %u/%u/%u\n");
  part->upart_type = UP_CRAMFS;
  return probe_result::match;
}

probe_result recover_cramfs(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_cramfs(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    disk_info(disk, "\nrecover_cramfs\n");
  const fs_bytes b = fs_view(sb, CRAMFS_BUFFER_SIZE);
  set_cramfs_info(b, part);
  // The stored size is taken as a count of bytes, so no block size enters here.
  part->part_size = fs_le32(b, CRAMFS_SIZE);
  fs_set_linux_ids(part);
  return probe_result::match;
}

static probe_result check_cramfs(disk_desc *disk, part_desc *part)
{
  unsigned char sb[CRAMFS_BUFFER_SIZE];
  probe_result result = probe_result::no_match;
  // The first place that matches wins. A failed read does not stop the loop, and a later mismatch
  // does not erase it: if the read at 0 fails and 512 holds something else, the result is
  // read_error, not no_match.
  for (uint32_t place : CRAMFS_PLACES) {
    const probe_result answer =
        fs_read(disk, sb, sizeof(sb), part->part_offset + place) ? test_cramfs(disk, sb, part) : probe_result::read_error;
    if (answer == probe_result::match) {
      set_cramfs_info(fs_view(sb, sizeof(sb)), part);
      return answer;
    }
    if (answer == probe_result::read_error)
      result = answer;
  }
  return result;
}

const fs_kind fs_kind_cramfs = {
    .name = "cramfs",
    .types = {{UP_CRAMFS, "CramFS"}},
    .magics = {{"\x45\x3D\xCD\x28", 4, CRAMFS_MAGIC}},
    .places = {CRAMFS_PLACES[0], CRAMFS_PLACES[1]},
    .buffer_size = CRAMFS_BUFFER_SIZE,
    .test = test_cramfs,
    .read_label = set_cramfs_info,
    .check = check_cramfs,
    .recover = recover_cramfs,
    .found_in = FS_IN_LINUX | FS_IN_GPT_DATA,
    .rank = 7,
};
