// FAT12/16/32 as a kind of the table; the boot-sector checks live in fat_boot.cpp.
#include "disk/fs_checks.h"
#include "disk/fs_kind.h"

static int recover_FAT_primary(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  return recover_FAT(disk, boot, part, verbose, dump, 0);
}

const fs_kind fs_kind_fat = {
    "FAT", {UP_FAT12, UP_FAT16, UP_FAT32}, {{"\x55\xAA", 2, 510}}, {0}, FAT_BUFFER_SIZE,
    nullptr, nullptr, check_FAT, recover_FAT_primary, nullptr,
};
