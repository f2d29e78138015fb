// NTFS as a kind of the table; the boot-sector checks live in ntfs_boot.cpp.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/ntfs/ntfs_layout.h"

static probe_result check_NTFS_plain(disk_desc *disk, part_desc *part)
{
  return check_NTFS(disk, part);
}

static probe_result recover_NTFS_primary(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  return recover_NTFS(disk, boot, part, 0);
}

const fs_kind fs_kind_ntfs = {
    .name = "NTFS",
    .types = {{UP_NTFS, "NTFS"}},
    .magics = {{"NTFS", 4, NTFS_BOOT_OEM_ID}},
    .buffer_size = NTFS_BUFFER_SIZE,
    .check = check_NTFS_plain,
    .recover = recover_NTFS_primary,
    .found_in = FS_IN_GPT_DATA,
    .rank = 3,
};
