// The text-mode partition files: "backup.log", a list of partitions saved
// per disk and loaded back, and "header.log", the first 128 KiB of each
// found partition behind a short description. Both live in the current
// folder; the *_path forms take another file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"

enum { BACKUP_LOAD_LIMIT = 5120, HEADER_TEXT_SIZE = 512, HEADER_DATA_SIZE = 128 * 1024 };

// One saved list: when it was saved and the disk it was saved for.
struct partition_backup {
  uint32_t time;
  std::string description;
  part_list_node *list;  // released by partition_backups_free
};

// Appends the primary, bootable, logical and extended partitions of the
// list. 0, or -1 when the file can't be written.
int partition_save(disk_desc *disk, const part_list_node *list);
int partition_save_path(const char *path, disk_desc *disk, const part_list_node *list);
// The lists saved for this disk, oldest first (at most the file's first
// 5120 bytes are read). Empty when the file can't be read.
std::vector<partition_backup> partition_load(disk_desc *disk);
std::vector<partition_backup> partition_load_path(const char *path, disk_desc *disk);
void partition_backups_free(std::vector<partition_backup> *backups);

// Appends the partition's description and first 128 KiB. 0, or -1.
int save_header(disk_desc *disk, const part_desc *part);
int save_header_path(const char *path, disk_desc *disk, const part_desc *part);

// Sets a partition's type id through its kind's operation: 0, or 1 when the
// kind refuses the id.
int change_part_type(const disk_desc *disk, part_desc *part, unsigned int id);
