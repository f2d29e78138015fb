// The text-mode screens around one partition: its boot sector beside its
// backup, the advanced menu and the image creation. Their commands come from
// a command script (disk/text_io.h).
#pragma once
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/text/text_io.h"

// The boot sector (superblock) and its backup side by side, whether each
// passes the file system's check and whether they are identical, then the
// commands: "dump" both, "list" the root directory, "rebuildbs" (followed by
// "list", "dump" or "write" for the rebuilt sector), "repairfat" and
// "initroot" (FAT), "repairmft" (NTFS), and the
// copies of one over the other: "originalntfs", "backupntfs" (NTFS),
// "originalhfsp", "backuphfsp" (HFS/HFS+). Any other word ends the screen.
// Answers 0, or 1 when a copy could not be written.
int fat32_boot_sector(text_io *io, disk_desc *disk, part_desc *part);
int ntfs_boot_sector(text_io *io, disk_desc *disk, part_desc *part);
int HFS_HFSP_boot_sector(text_io *io, disk_desc *disk, part_desc *part);

// Copies the partition into an image file and tells the disk's log how it ended. Answers
// disk_image_create's result.
int text_image_create(disk_desc *disk, const part_desc *part, const char *path);

// The advanced menu over a disk's partitions: a number picks the partition
// (from 1, in list order; the first by default), then "type" and a hex id,
// "boot" (a FAT12/16 partition then takes the FAT repair words), "copy" and
// an image file name, "list", "undelete"; "quit" or any
// other word returns.
void interface_adv(text_io *io, disk_desc *disk, part_list_node *list);
