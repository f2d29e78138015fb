// exFAT boot sectors.
#include "disk/fs_checks.h"
#include "disk/fs_kind.h"
#include "disk/probe_util.h"

namespace {

const size_t EXFAT_NAME = 3;
const size_t EXFAT_VOLUME_LENGTH = 72;
const size_t EXFAT_SIGNATURE = 510;

// The text is fixed; the unused parameters let the function fit the fs_kind table below.
void set_EXFAT_info(fs_bytes b, part_desc *part, int verbose)
{
  (void)b;
  (void)verbose;
  fs_set_info(part, "EXFAT");
}

}  // namespace

int test_EXFAT(const unsigned char *boot, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  // Both marks are needed, because the 0x55 0xAA end mark is shared by other boot sectors; the
  // name is compared with its three padding spaces.
  if (fs_le16(b, EXFAT_SIGNATURE) != 0xAA55 || !fs_match(b, EXFAT_NAME, "EXFAT   ", 8))
    return 1;
  part->upart_type = UP_EXFAT;
  return 0;
}

int recover_EXFAT(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  if (test_EXFAT(boot, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  const uint64_t sectors = fs_le64(b, EXFAT_VOLUME_LENGTH);
  // The length is counted in sectors of the disk. With 512-byte sectors, counts above 2^55 - 1 are
  // refused; the test for 0 avoids a division by zero.
  if (disk->sector_size != 0 && sectors > UINT64_MAX / disk->sector_size)
    return 1;
  set_EXFAT_info(b, part, verbose);
  part->part_size = sectors * disk->sector_size;
  part->part_type_i386 = 0x07;
  fs_set_gpt_type(part, GPT_BASIC_DATA);
  return 0;
}

const fs_kind fs_kind_exfat = {
    "exFAT", {UP_EXFAT}, {{"EXFAT   ", 8, EXFAT_NAME}}, {0}, EXFAT_BUFFER_SIZE,
    test_EXFAT, set_EXFAT_info, nullptr, recover_EXFAT, nullptr,
};
