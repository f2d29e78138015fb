// Lists every MFT entry of an NTFS volume with the folder path its parent
// entries still describe, so that files of deleted folders keep their place.
#pragma once
#include <tsk/libtsk.h>

#include <cstdint>

#include "engine/tsk_dir_walk.h"

namespace rdk {

// The path reported for a file whose parent folder is gone or reused.
extern const char NTFS_ORPHAN_PATH[];

enum ntfs_parent_cache_request {
  NTFS_PARENT_LOOKUP, // answer the cached open file of `addr`, or null
  NTFS_PARENT_INSERT, // take `file`: answer it when the cache keeps it, null when it does not
  NTFS_PARENT_TRIM,   // shrink the cache if it likes; answer null
};
// Files the cache keeps are closed by the cache. No trim comes while a
// parent path is being resolved, so a looked-up file stays open meanwhile.
typedef TSK_FS_FILE *(*ntfs_parent_cache_cb)(void *context, ntfs_parent_cache_request request,
                                             TSK_INUM_T addr, TSK_FS_FILE *file);

enum { NTFS_SCAN_DONE = 0, NTFS_SCAN_STOPPED = 1, NTFS_SCAN_FAILED = 2 };

// For every metadata address from the first to the last real entry: calls
// the action once with a null path (answering TSK_WALK_STOP ends the scan);
// then, unless the entry is a directory or its allocation is not in `flags`
// (TSK_FS_DIR_WALK_FLAG_ALLOC / _UNALLOC), once per file name of the entry
// with the path of its parent folder ("/" for the root, "/a/b/" below it,
// NTFS_ORPHAN_PATH when the parent chain is broken). The file handed to the
// action carries a name record for that file name. `cache` and `busy` may be
// null. Answers NTFS_SCAN_DONE, NTFS_SCAN_STOPPED or NTFS_SCAN_FAILED.
uint8_t ntfs_find_file_scan(TSK_FS_INFO *fs, uint8_t flags, TSK_FS_DIR_WALK_CB action,
                            ntfs_parent_cache_cb cache, dir_busy_hook busy, void *context);

}  // namespace rdk
