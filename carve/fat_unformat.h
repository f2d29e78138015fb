// FAT unformat: the files of a reformatted FAT volume whose sub-directory
// clusters are still on the disk. The cluster size and the data area are
// found from those clusters; each file they list is copied out as the
// clusters that follow its first one, and what was copied is taken out of
// the carving search space.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carve/search_space.h"

struct disk_desc;
struct message_sink;
struct part_desc;

struct format_descriptor;

// The pseudo-format of sub-directory clusters: no list names it and no file
// of it is ever written.
const format_descriptor *get_fatdir_format(void);

// Looks at up to 10 sub-directory clusters in the search space and derives
// the sectors per cluster and where cluster 2 lies (a disk offset). False
// when they give no consistent answer.
bool fat_find_cluster_size(disk_desc *disk, const part_desc *partition, const search_space *space,
                           uint32_t *sectors_per_cluster, uint64_t *cluster2_offset);

// Copies every file the sub-directories list to "<output>.<n>/f<cluster>-<name>"
// (a new folder every 500 files). Answers the number of files written, or
// -1 when no cluster size was found or the data area would begin before the
// partition.
int fat_unformat(disk_desc *disk, const part_desc *partition, search_space *space, const char *output,
                 const message_sink *messages);
