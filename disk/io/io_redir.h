// Serving some byte ranges of a disk from memory: the repair code lets the
// readers try a rebuilt boot sector or another copy of a table before
// anything is written.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"

// From now on reads of the disk that touch [offset, offset + size) get the
// buffer's bytes there (the buffer is copied). 0, or 1 when a redirection at
// that offset exists already.
int io_redir_add_redir(disk_desc *disk, uint64_t offset, unsigned int size, const void *buffer);
// Removes the redirection at `offset`; the disk's own read operation comes
// back with the last one. 0, or 1 when there is none.
int io_redir_del_redir(disk_desc *disk, uint64_t offset);
