// The search of a whole disk for lost partitions: signature probes at chosen
// sector positions, the partitions they find as a sorted list, and the
// rounding of that list to the disk's alignment unit.
#pragma once
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"
#include "disk/io/read_gate.h"

// Answers non-zero to stop the search; `fraction` is the share of cylinders passed.
typedef int (*search_progress_fn)(double fraction, void *user);

// Walks `disk` from its first possible partition start to its end. `seed`
// (the table's own partitions) adds positions to visit; the reads at each
// position are made inside `gate`. The caller owns the list.
part_list_node *search_part(disk_desc *disk, const part_list_node *seed, int fast_mode, int search_1mib,
                            const read_gate *gate, search_progress_fn progress, void *user);

// Rounds each partition's end up to the alignment unit (never past the disk)
// and lets the table kind assign the statuses. align_mode: 0 sector, 1 track,
// 2 cylinder, for a list with no partition aligned to 1 MiB.
part_list_node *search_part_finish(disk_desc *disk, part_list_node *list, int align_mode);

// Backup boot sectors at the location; on a match `part` holds the partition
// they belong to.
probe_result search_FAT_backup(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_EXFAT_backup(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_NTFS_backup(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_HFS_backup(disk_desc *disk, unsigned char *buffer, part_desc *part);
