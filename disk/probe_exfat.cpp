// exFAT boot sectors.
#include "disk/fs_checks.h"
#include "disk/probe_util.h"

int test_EXFAT(const unsigned char *boot, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  if (fs_le16(b, 510) != 0xAA55 || !fs_match(b, 3, "EXFAT   ", 8))
    return 1;
  part->upart_type = UP_EXFAT;
  return 0;
}

int check_EXFAT(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char boot[EXFAT_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, boot, sizeof(boot), test_EXFAT, verbose) != 0)
    return 1;
  fs_set_info(part, "EXFAT");
  return 0;
}

int recover_EXFAT(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  if (test_EXFAT(boot, part, disk, verbose, dump) != 0)
    return 1;
  const uint64_t sectors = fs_le64(fs_view(boot, EXFAT_BUFFER_SIZE), 72);
  if (disk->sector_size != 0 && sectors > UINT64_MAX / disk->sector_size)
    return 1;
  fs_set_info(part, "EXFAT");
  part->part_size = sectors * disk->sector_size;
  part->part_type_i386 = 0x07;
  fs_set_gpt_type(part, GPT_BASIC_DATA);
  return 0;
}
