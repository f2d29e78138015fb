// LUKS encrypted volumes: only the header's size is known.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises LUKS headers by their six-byte magic and describes the volume as far as the header
// allows. test_LUKS decides on the magic alone, and recover_LUKS runs it before it reads the
// big-endian fields for version, payload offset and UUID.
const char luks_magic[6] = {'L', 'U', 'K', 'S', '\xBA', '\xBE'};
const size_t LUKS_MAGIC = 0;
const size_t LUKS_VERSION = 6;
const size_t LUKS_PAYLOAD_OFFSET = 104;
const size_t LUKS_UUID = 168;

void set_LUKS_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "LUKS %u (Data size unknown)", fs_be16(b, LUKS_VERSION));
}

}  // namespace

static probe_result test_LUKS(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, LUKS_BUFFER_SIZE);
  // The array has no terminating zero, so sizeof gives exactly the six bytes to compare.
  if (!fs_match(b, LUKS_MAGIC, luks_magic, sizeof(luks_magic)))
    return probe_result::no_match;
  if (disk_dumps(disk) != 0) {
    fs_log_at(disk, part, "\nLUKS magic value at %u/%u/%u\n");
    disk_dump_hex(disk, sb, LUKS_BUFFER_SIZE);
  }
  part->upart_type = UP_LUKS;
  return probe_result::match;
}

probe_result recover_LUKS(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_LUKS(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, LUKS_BUFFER_SIZE);
  set_LUKS_info(b, part);
  // The payload offset counts sectors up to the encrypted data, so this size covers only what lies
  // before it: 4096 sectors of 512 bytes give 2 MiB, however large the volume is.
  part->part_size = (uint64_t)fs_be32(b, LUKS_PAYLOAD_OFFSET) * disk->sector_size;
  // Zeroed so that no superblock place or block size from an earlier probe stays in part.
  part->superblock_offset = 0;
  part->superblock_size = 0;
  part->blocksize = 0;
  fs_copy16(b, LUKS_UUID, part->part_uuid);
  fs_set_linux_ids(part);
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "\n");
  return probe_result::match;
}

const fs_kind fs_kind_luks = {
    .name = "LUKS",
    .types = {{UP_LUKS, "Linux LUKS"}},
    .magics = {{luks_magic, sizeof(luks_magic), LUKS_MAGIC}},
    .buffer_size = LUKS_BUFFER_SIZE,
    .test = test_LUKS,
    .read_label = set_LUKS_info,
    .recover = recover_LUKS,
    // An encrypted volume in an "Intel" Linux partition, checked after every file system there.
    .found_in = FS_IN_INTEL_LINUX,
    .rank = 9,
};
