#include "engine/tsk_dir_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace rdk {

namespace {

const size_t PATH_SIZE = 4096;
const int MAX_DEPTH = 128;
// Cross-linked entries on a damaged disk can make a tree whose walk doubles
// with each level; no real volume holds this many directories.
const size_t MAX_DIRECTORIES = 1000000;

enum WalkResult { WALK_DONE, WALK_STOPPED, WALK_FAILED };

struct WalkState {
  TSK_FS_INFO *fs;
  TSK_FS_DIR_WALK_FLAG_ENUM flags;
  TSK_FS_DIR_WALK_CB action;
  void *context;
  const dir_walk_hooks *hooks;
  char path[PATH_SIZE];
  size_t path_length;
  std::vector<TSK_INUM_T> ancestors;
  // A directory linked under two names is walked once, so the walk stays
  // bounded by the number of directories the file system holds. On FAT a
  // directory's address is where its entry lies, so two entries of one
  // directory are told apart only by where its content starts.
  std::unordered_set<TSK_INUM_T> entered;
  std::unordered_set<TSK_DADDR_T> entered_content;
  size_t directories_entered;
  // The tree met a directory twice or a limit: not a tree the library's own
  // walk, which its search for orphans makes, gets through in bounded time.
  bool tangled;
};

void set_busy(WalkState &state, bool busy)
{
  if (state.hooks->busy)
    state.hooks->busy(state.context, busy);
}

// The first block of a directory's content on disk; 0 when its content is
// held in its metadata or cannot be found.
TSK_DADDR_T content_start(TSK_FS_FILE *file)
{
  const TSK_FS_ATTR *attr = tsk_fs_file_attr_get(file);
  if (attr == nullptr) {
    tsk_error_reset();
    return 0;
  }
  if (!(attr->flags & TSK_FS_ATTR_NONRES))
    return 0;
  for (const TSK_FS_ATTR_RUN *run = attr->nrd.run; run != nullptr; run = run->next)
    if (!(run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)))
      return run->addr;
  return 0;
}

// The directories the walk descends into: real sub-directories whose name
// still points at them, never back up the tree, and no deeper than the path
// can record.
bool should_descend(WalkState &state, TSK_FS_FILE *file)
{
  const TSK_FS_NAME *name = file->name;
  const TSK_FS_META *meta = file->meta;
  if (!(state.flags & TSK_FS_DIR_WALK_FLAG_RECURSE) || name == nullptr || meta == nullptr)
    return false;
  if (!TSK_FS_IS_DIR_NAME(name->type) && name->type != TSK_FS_NAME_TYPE_UNDEF)
    return false;
  if (!TSK_FS_IS_DIR_META(meta->type) || name->name == nullptr || TSK_FS_ISDOT(name->name))
    return false;
  bool name_alloc = (name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0;
  bool both_unalloc =
      (name->flags & TSK_FS_NAME_FLAG_UNALLOC) && (meta->flags & TSK_FS_META_FLAG_UNALLOC);
  if (!name_alloc && !both_unalloc)
    return false;
  if (name->meta_addr == TSK_FS_ORPHANDIR_INUM(state.fs) &&
      ((state.flags & TSK_FS_DIR_WALK_FLAG_NOORPHAN) || state.tangled))
    return false;
  if (state.entered.count(name->meta_addr) != 0 || (int)state.ancestors.size() >= MAX_DEPTH ||
      state.directories_entered >= MAX_DIRECTORIES) {
    state.tangled = true;
    return false;
  }
  if (state.path_length + strlen(name->name) + 1 >= PATH_SIZE)
    return false;
  const TSK_DADDR_T start = content_start(file);
  if (start != 0 && state.entered_content.count(start) != 0) {
    state.tangled = true;
    return false;
  }
  return true;
}

// The library names each orphan from the metadata it found, but leaves the
// name's sequence number unset; the listing then drops that metadata as
// belonging to another file, and the orphan would come with none.
void load_orphan_meta(WalkState &state, TSK_INUM_T dir_addr, TSK_FS_FILE *file)
{
  if (dir_addr != TSK_FS_ORPHANDIR_INUM(state.fs) || file->meta != nullptr || file->name == nullptr ||
      file->name->meta_addr == 0)
    return;
  TSK_FS_FILE *found = tsk_fs_file_open_meta(state.fs, nullptr, file->name->meta_addr);
  if (found == nullptr) {
    tsk_error_reset();
    return;
  }
  file->meta = found->meta;
  found->meta = nullptr;
  tsk_fs_file_close(found);
}

WalkResult walk_directory(WalkState &state, TSK_INUM_T addr, bool *opened);

WalkResult descend(WalkState &state, TSK_FS_FILE *file)
{
  const TSK_DADDR_T start = content_start(file);
  if (start != 0)
    state.entered_content.insert(start);
  state.entered.insert(file->name->meta_addr);
  size_t saved_length = state.path_length;
  size_t name_length = strlen(file->name->name);
  memcpy(state.path + state.path_length, file->name->name, name_length);
  state.path_length += name_length;
  state.path[state.path_length++] = '/';
  state.path[state.path_length] = '\0';
  state.ancestors.push_back(file->name->meta_addr);
  state.directories_entered++;

  bool opened = false;
  WalkResult result = walk_directory(state, file->name->meta_addr, &opened);

  state.ancestors.pop_back();
  state.path_length = saved_length;
  state.path[saved_length] = '\0';
  if (opened && state.hooks->leave)
    state.hooks->leave(state.context);
  if (result == WALK_FAILED && !opened) {
    // A sub-directory that cannot be read is passed over, as the library does.
    tsk_error_reset();
    return WALK_DONE;
  }
  return result;
}

WalkResult walk_directory(WalkState &state, TSK_INUM_T addr, bool *opened)
{
  set_busy(state, true);
  TSK_FS_DIR *dir = tsk_fs_dir_open_meta(state.fs, addr);
  set_busy(state, false);
  if (dir == nullptr)
    return WALK_FAILED;
  *opened = true;

  size_t first = state.hooks->start_index ? state.hooks->start_index(state.context, addr) : 0;
  size_t count = tsk_fs_dir_getsize(dir);
  WalkResult result = WALK_DONE;
  for (size_t i = first; i < count && result == WALK_DONE; i++) {
    if (state.hooks->keep_going && !state.hooks->keep_going(state.context)) {
      result = WALK_STOPPED;
      break;
    }
    TSK_FS_FILE *file = tsk_fs_dir_get(dir, i);
    if (file == nullptr) {
      tsk_error_reset();
      continue;
    }
    load_orphan_meta(state, addr, file);
    if (file->name != nullptr && (file->name->flags & state.flags) == file->name->flags) {
      TSK_WALK_RET_ENUM answer = state.action(file, state.path, state.context);
      if (answer == TSK_WALK_STOP)
        result = WALK_STOPPED;
      else if (answer == TSK_WALK_ERROR)
        result = WALK_FAILED;
    }
    if (result == WALK_DONE && should_descend(state, file))
      result = descend(state, file);
    tsk_fs_file_close(file);
  }
  tsk_fs_dir_close(dir);
  return result;
}

}  // namespace

uint8_t tsk_fs_dir_walk_hooked(TSK_FS_INFO *fs, TSK_INUM_T addr, TSK_FS_DIR_WALK_FLAG_ENUM flags,
                               TSK_FS_DIR_WALK_CB action, void *context,
                               const dir_walk_hooks &hooks)
{
  if (fs == nullptr || action == nullptr || addr < fs->first_inum || addr > fs->last_inum) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_FS_WALK_RNG);
    tsk_error_set_errstr("tsk_fs_dir_walk_hooked: invalid start address: %" PRIuINUM, addr);
    return 1;
  }
  if (!(flags & (TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC)))
    flags = (TSK_FS_DIR_WALK_FLAG_ENUM)(flags | TSK_FS_DIR_WALK_FLAG_ALLOC |
                                        TSK_FS_DIR_WALK_FLAG_UNALLOC);
  std::unique_ptr<WalkState> state(new WalkState());
  state->fs = fs;
  state->flags = flags;
  state->action = action;
  state->context = context;
  state->hooks = &hooks;
  state->path[0] = '\0';
  state->path_length = 0;
  state->directories_entered = 0;
  state->tangled = false;
  state->ancestors.push_back(addr);
  state->entered.insert(addr);
  if (TSK_FS_FILE *start = tsk_fs_file_open_meta(fs, nullptr, addr)) {
    state->entered_content.insert(content_start(start));
    tsk_fs_file_close(start);
  }
  tsk_error_reset();
  bool opened = false;
  WalkResult result = walk_directory(*state, addr, &opened);
  return result == WALK_FAILED ? 1 : 0;
}

}  // namespace rdk
