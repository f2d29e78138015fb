#include "engine/tsk_mft_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace rdk {

const char NTFS_ORPHAN_PATH[] = "-ORPHAN_FILE-0000";

namespace {

// The parent path is built backwards from the end of this area.
const size_t PATH_AREA_SIZE = 4612;
const int MAX_COMPONENTS = 128;
// A parent with several names makes the climb branch, and a chain of such
// parents would multiply the reports beyond any count; each file name gets
// this many steps of climbing.
const unsigned int MAX_CLIMB_STEPS = 4 * MAX_COMPONENTS;

struct ScanState {
  TSK_FS_INFO *fs;
  TSK_FS_DIR_WALK_CB action;
  ntfs_parent_cache_cb cache;
  dir_busy_hook busy;
  void *context;
  TSK_FS_FILE *file;
  char area[PATH_AREA_SIZE];
  // The parents being climbed, so that entries naming each other as parent
  // end the climb instead of looping.
  std::vector<TSK_INUM_T> climb;
  unsigned int climb_steps;
};

TSK_FS_FILE *open_entry(ScanState &state, TSK_INUM_T addr)
{
  if (state.busy)
    state.busy(state.context, true);
  TSK_FS_FILE *file = tsk_fs_file_open_meta(state.fs, nullptr, addr);
  if (state.busy)
    state.busy(state.context, false);
  return file;
}

TSK_FS_FILE *cache_request(ScanState &state, ntfs_parent_cache_request request, TSK_INUM_T addr,
                           TSK_FS_FILE *file)
{
  return state.cache ? state.cache(state.context, request, addr, file) : nullptr;
}

TSK_WALK_RET_ENUM report(ScanState &state, const char *path)
{
  return state.action(state.file, path, state.context);
}

// Deleting a folder raises its record's sequence number by one; the files it
// held still name the old number. Until the record is used again, it is the
// same folder.
bool is_same_folder(const TSK_FS_META *meta, uint32_t parent_seq)
{
  if (meta->seq == parent_seq)
    return true;
  return (meta->flags & TSK_FS_META_FLAG_UNALLOC) && (uint16_t)meta->seq == (uint16_t)(parent_seq + 1);
}

// Puts the names of the parent at `parent_addr` in front of the path that
// starts at `begin`, and climbs on until the root.
TSK_WALK_RET_ENUM ntfs_find_file_scan_rec(ScanState &state, size_t begin, int components,
                                          TSK_INUM_T parent_addr, uint32_t parent_seq)
{
  TSK_FS_INFO *fs = state.fs;
  if (++state.climb_steps > MAX_CLIMB_STEPS)
    return TSK_WALK_CONT;
  if (parent_addr == fs->root_inum)
    return report(state, state.area + begin);
  if (parent_addr < fs->first_inum || parent_addr > fs->last_inum) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_FS_INODE_NUM);
    tsk_error_set_errstr("invalid inode value: %" PRIuINUM "\n", parent_addr);
    return report(state, NTFS_ORPHAN_PATH);
  }
  if ((int)state.climb.size() >= MAX_COMPONENTS ||
      std::find(state.climb.begin(), state.climb.end(), parent_addr) != state.climb.end())
    return report(state, NTFS_ORPHAN_PATH);

  TSK_FS_FILE *parent = cache_request(state, NTFS_PARENT_LOOKUP, parent_addr, nullptr);
  bool cached = parent != nullptr;
  if (parent == nullptr) {
    parent = open_entry(state, parent_addr);
    if (parent == nullptr) {
      tsk_error_errstr2_concat(" - ntfs_find_file_rec");
      return report(state, NTFS_ORPHAN_PATH);
    }
    cached = cache_request(state, NTFS_PARENT_INSERT, parent_addr, parent) != nullptr;
  }

  TSK_WALK_RET_ENUM answer;
  const TSK_FS_META *meta = parent->meta;
  if (meta == nullptr || !TSK_FS_IS_DIR_META(meta->type) || !is_same_folder(meta, parent_seq)) {
    answer = report(state, NTFS_ORPHAN_PATH);
  } else {
    answer = TSK_WALK_CONT;
    state.climb.push_back(parent_addr);
    for (const TSK_FS_META_NAME_LIST *name = meta->name2; name != nullptr && answer == TSK_WALK_CONT;
         name = name->next) {
      size_t length = strnlen(name->name, sizeof name->name);
      size_t next_begin = begin;
      if (components < MAX_COMPONENTS && begin >= length + 1) {
        next_begin = begin - length - 1;
        state.area[next_begin] = '/';
        memcpy(state.area + next_begin + 1, name->name, length);
      }
      answer = ntfs_find_file_scan_rec(state, next_begin, components + 1, name->par_inode,
                                       name->par_seq);
    }
    state.climb.pop_back();
  }
  if (!cached)
    tsk_fs_file_close(parent);
  return answer;
}

// Reports one file name of the entry with the path of its parent folder.
TSK_WALK_RET_ENUM ntfs_find_file_scan_parent(ScanState &state, const TSK_FS_META_NAME_LIST *name)
{
  if (name->par_inode == state.fs->root_inum)
    return report(state, "/");
  cache_request(state, NTFS_PARENT_TRIM, 0, nullptr);
  size_t begin = PATH_AREA_SIZE - 2;
  state.area[begin] = '/';
  state.area[begin + 1] = '\0';
  state.climb.clear();
  state.climb_steps = 0;
  return ntfs_find_file_scan_rec(state, begin, 0, name->par_inode, name->par_seq);
}

TSK_FS_NAME_TYPE_ENUM name_type_of(TSK_FS_META_TYPE_ENUM type)
{
  switch (type) {
  case TSK_FS_META_TYPE_REG:
    return TSK_FS_NAME_TYPE_REG;
  case TSK_FS_META_TYPE_DIR:
    return TSK_FS_NAME_TYPE_DIR;
  case TSK_FS_META_TYPE_LNK:
    return TSK_FS_NAME_TYPE_LNK;
  case TSK_FS_META_TYPE_VIRT:
    return TSK_FS_NAME_TYPE_VIRT;
  default:
    return TSK_FS_NAME_TYPE_UNDEF;
  }
}

// Answers TSK_WALK_CONT to go on with the next entry.
TSK_WALK_RET_ENUM scan_entry(ScanState &state, TSK_FS_FILE *file, uint8_t flags)
{
  TSK_WALK_RET_ENUM answer = state.action(file, nullptr, state.context);
  if (answer != TSK_WALK_CONT)
    return answer;
  const TSK_FS_META *meta = file->meta;
  if (meta == nullptr || TSK_FS_IS_DIR_META(meta->type))
    return TSK_WALK_CONT;
  bool allocated = (meta->flags & TSK_FS_META_FLAG_ALLOC) != 0;
  if ((allocated && !(flags & TSK_FS_DIR_WALK_FLAG_ALLOC)) ||
      (!allocated && !(flags & TSK_FS_DIR_WALK_FLAG_UNALLOC)))
    return TSK_WALK_CONT;

  char text[TSK_FS_META_NAME_LIST_NSIZE + 1];
  TSK_FS_NAME name;
  memset(&name, 0, sizeof name);
  name.tag = TSK_FS_NAME_TAG;
  name.name = text;
  name.name_size = sizeof text;
  name.meta_addr = meta->addr;
  name.meta_seq = meta->seq;
  name.type = name_type_of(meta->type);
  name.flags = allocated ? TSK_FS_NAME_FLAG_ALLOC : TSK_FS_NAME_FLAG_UNALLOC;
  file->name = &name;
  for (const TSK_FS_META_NAME_LIST *entry = meta->name2; entry != nullptr && answer == TSK_WALK_CONT;
       entry = entry->next) {
    size_t length = strnlen(entry->name, sizeof entry->name);
    memcpy(text, entry->name, length);
    text[length] = '\0';
    name.par_addr = entry->par_inode;
    name.par_seq = entry->par_seq;
    answer = ntfs_find_file_scan_parent(state, entry);
  }
  file->name = nullptr;
  return answer;
}

}  // namespace

uint8_t ntfs_find_file_scan(TSK_FS_INFO *fs, uint8_t flags, TSK_FS_DIR_WALK_CB action,
                            ntfs_parent_cache_cb cache, dir_busy_hook busy, void *context)
{
  if (fs == nullptr || action == nullptr || !TSK_FS_TYPE_ISNTFS(fs->ftype)) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_FS_ARG);
    tsk_error_set_errstr("Invalid FS type in ntfs_find_file_scan");
    return NTFS_SCAN_FAILED;
  }
  std::unique_ptr<ScanState> state(new ScanState());
  state->fs = fs;
  state->action = action;
  state->cache = cache;
  state->busy = busy;
  state->context = context;
  // The last address is the library's virtual folder of orphan files.
  for (TSK_INUM_T addr = fs->first_inum; addr < fs->last_inum; addr++) {
    TSK_FS_FILE *file = open_entry(*state, addr);
    if (file == nullptr) {
      tsk_error_errstr2_concat(" - ntfs_find_file");
      continue;
    }
    state->file = file;
    TSK_WALK_RET_ENUM answer = scan_entry(*state, file, flags);
    state->file = nullptr;
    tsk_fs_file_close(file);
    if (answer == TSK_WALK_STOP)
      return NTFS_SCAN_STOPPED;
    if (answer == TSK_WALK_ERROR)
      return NTFS_SCAN_FAILED;
  }
  return NTFS_SCAN_DONE;
}

}  // namespace rdk
