// FAT12/16/32 as a kind of the table; the boot-sector checks live in fat_boot.cpp.
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"

static probe_result recover_FAT_primary(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  return recover_FAT(disk, boot, part, 0);
}

const fs_kind fs_kind_fat = {
    .name = "FAT",
    .types = {{UP_FAT12, "FAT12"}, {UP_FAT16, "FAT16"}, {UP_FAT32, "FAT32"}},
    .magics = {{"\x55\xAA", 2, FAT_BOOT_MARKER}},
    .buffer_size = FAT_BUFFER_SIZE,
    .check = check_FAT,
    .recover = recover_FAT_primary,
    .found_in = FS_IN_GPT_DATA,
    .rank = 1,
};
