// The repair code over a volume made of the input: the first byte picks
// the FAT boot-sector rebuild (and the root listing through it), the NTFS
// boot-sector rebuild, the MFT and mirror comparison, or the FAT checks and
// repair; the rest is the partition. Writes go nowhere.
#include <cstdint>
#include <vector>

#include "disk/dir/dir_listing.h"
#include "disk/fat/fat_repair.h"
#include "disk/ntfs/ntfs_repair.h"
#include "disk/tables/partition.h"
#include "fuzz/fuzz_volume.h"

namespace {

int drop_write(disk_desc *, const void *, unsigned int count, uint64_t) { return (int)count; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  fuzz_volume volume;
  fuzz_volume_init(&volume, data + 1, size - 1, UP_UNK);
  volume.disk.pwrite = drop_write;
  disk_desc *disk = &volume.disk;
  part_desc *part = &volume.part;
  std::vector<unsigned char> boot(512);
  switch (data[0] % 4) {
  case 0:
    if (fat_rebuild_boot_sector(disk, part, boot.data()) == 0)
      file_list_free(fat_list_root_with_boot(disk, part, boot.data()));
    break;
  case 1:
    ntfs_rebuild_boot_sector(disk, part, boot.data());
    break;
  case 2:
    repair_MFT(disk, part);
    break;
  default: {
    FAT_init_rootdir(disk, part);
    repair_FAT_table(disk, part);
    fat_layout l;
    disk->pread(disk, boot.data(), 512, 0);
    if (fat_layout_from_boot(disk, part, boot.data(), &l) && l.upart_type == UP_FAT32) {
      uint32_t next_free = 0, free_count = 0;
      fat32_free_info(disk, part, l.reserved, l.clusters, &next_free, &free_count);
    }
    break;
  }
  }
  return 0;
}
