// A disk whose reads go through a ring of the most recently read blocks in
// front of another disk, so that the many small reads of table detection and
// file-system probing reach the device as a few large ones.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"

enum { READ_CACHE_ENTRIES = 128 };

// Wraps `disk`, which the wrapper owns from then on: releasing the wrapper
// releases it. With DISK_READAHEAD_8K or DISK_READAHEAD_32K in `flags`,
// small reads are widened to that length while reads succeed. A read
// answers as the inner disk does: the whole count, else the bytes before
// the first sector that failed, or -1 when that is the first; a failed
// sector never makes the readable ones after it fail. Without memory for
// the cache, `disk` itself is answered: reads go straight to it.
disk_desc *disk_read_cache_new(disk_desc *disk, int flags);
