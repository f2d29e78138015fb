// What the used-space removal asks of a mounted NTFS volume: its cluster size
// and the cluster bitmap.
#include "disk/ntfs/ntfs_reader.h"

uint32_t ntfs_reader_cluster_size(ntfs_reader *reader) { return reader->volume->cluster_size; }

int ntfs_reader_cluster_in_use(ntfs_reader *reader, int64_t cluster) { return ntfs_cluster_in_use(reader, cluster); }
