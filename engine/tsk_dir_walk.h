// A recursive directory walk like the library's, with hooks for pausing,
// cancelling and following the walk in and out of directories.
#pragma once
#include <tsk/libtsk.h>

#include <cstddef>

namespace rdk {

// Called after every directory the walk entered below the start.
typedef void (*dir_leave_hook)(void *context);
// Called once a directory is open, before its entries: answers the index
// at which its listing starts. Every call for a directory below the start is
// matched by one call of the leave hook.
typedef size_t (*dir_start_index_hook)(void *context, TSK_INUM_T dir_addr);
// Asked before each entry; false ends the walk as a stop.
typedef bool (*dir_keep_going_hook)(void *context);
// Called with true before and false after each read of a directory.
typedef void (*dir_busy_hook)(void *context, bool busy);

struct dir_walk_hooks {
  dir_leave_hook leave;
  dir_start_index_hook start_index;
  dir_keep_going_hook keep_going;
  dir_busy_hook busy;
};

// Walks from the directory at `addr`. A flag word without ALLOC or UNALLOC
// walks both. The action is called for each entry whose name flags all lie
// within the walk flags; it answers TSK_WALK_CONT, TSK_WALK_STOP or
// TSK_WALK_ERROR. Answers 0 when done or stopped, 1 on an error. Any hook
// may be null.
uint8_t tsk_fs_dir_walk_hooked(TSK_FS_INFO *fs, TSK_INUM_T addr, TSK_FS_DIR_WALK_FLAG_ENUM flags,
                               TSK_FS_DIR_WALK_CB action, void *context,
                               const dir_walk_hooks &hooks);

}  // namespace rdk
