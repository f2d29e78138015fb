// LUKS encrypted volumes: only the header's size is known.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

// Six separate bytes with no terminator, so sizeof gives exactly the length to compare.
static const unsigned char luks_magic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

int test_LUKS(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)verbose;
  const fs_bytes b = fs_view(sb, LUKS_BUFFER_SIZE);
  if (!fs_match(b, 0, luks_magic, sizeof(luks_magic)))
    return 1;
  if (dump != 0) {
    fs_log_at(disk, part, "\nLUKS magic value at %u/%u/%u\n");
    dump_hex(sb, LUKS_BUFFER_SIZE);
  }
  // Set only once the magic has matched; check_LUKS and recover_LUKS then read the version from
  // offset 6, right behind it.
  part->upart_type = UP_LUKS;
  return 0;
}

int check_LUKS(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[LUKS_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, sb, sizeof(sb), test_LUKS, verbose) != 0)
    return 1;
  fs_set_info(part, "LUKS %u (Data size unknown)", fs_be16(fs_view(sb, sizeof(sb)), 6));
  return 0;
}

int recover_LUKS(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_LUKS(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, LUKS_BUFFER_SIZE);
  fs_set_info(part, "LUKS %u (Data size unknown)", fs_be16(b, 6));
  // The big-endian count at offset 104 is taken in disk sectors: 4096 of them at 512 bytes give 2
  // MiB. This is the extent of the header area and not of the encrypted data, which is why the
  // info text calls the data size unknown.
  part->part_size = (uint64_t)fs_be32(b, 104) * disk->sector_size;
  // No superblock position or block size is reported for LUKS, so values the descriptor held
  // before are overwritten with zero.
  part->superblock_offset = 0;
  part->superblock_size = 0;
  part->blocksize = 0;
  fs_copy16(b, 168, part->part_uuid);
  fs_set_linux_ids(part);
  if (verbose > 0)
    log_info("\n");
  return 0;
}
