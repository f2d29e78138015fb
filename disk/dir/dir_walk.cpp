// The depth-first walk of a directory tree that hands each file to the engine.
#include <cstring>
#include <unordered_set>

#include "disk/dir/dir_listing.h"
#include "disk/io/disk_log.h"

namespace {

// Bounds the recursion, since each open level keeps a stack frame and a whole directory listing in
// memory.
enum { WALK_MAX_DEPTH = 256 };

// One walk's state: how deep it is and every directory it entered, so a
// directory linked from two places (or from below itself) is listed once.
struct dir_walk {
  disk_desc *disk;
  const part_desc *part;
  dir_context *context;
  dir_entry_callback entry_cb;
  const read_gate *gate;
  void *user;
  unsigned int depth;
  std::unordered_set<uint64_t> entered;
};

bool is_dot_name(const char *name)
{
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Lists one directory, then goes through its entries in order, handing on files and recursing into
// folders. A 1 from any level ends the loops of all the levels above it.
int walk_directory(dir_walk *walk, uint64_t inode)
{
  if (walk->depth >= WALK_MAX_DEPTH)
    return 1;
  dir_context *context = walk->context;
  if (disk_verbosity(walk->disk) > 0)
    disk_info(walk->disk, "\ndir_partition inode=%lu\n", (unsigned long)inode);
  // Only the directory read is inside the gate. The callbacks below run with it released.
  read_gate_enter(walk->gate);
  file_entry *list = context->get_dir(walk->disk, walk->part, context, inode);
  read_gate_leave(walk->gate);
  log_dir_listing(walk->disk, context, list);
  walk->depth++;
  int result = 0;
  for (const file_entry *entry = list; entry != nullptr && result == 0; entry = entry->next) {
    if (is_dot_name(entry->name))
      continue;
    const unsigned int type = entry->stat.mode & DIR_MODE_TYPE;
    if (type == DIR_MODE_DIRECTORY) {
      const size_t length = strlen(context->current_directory);
      const bool at_root = strcmp(context->current_directory, "/") == 0;
      // FAT data clusters are numbered from 2, so 0 and 1 lead nowhere. The length test leaves
      // room for the slash, the name and the terminator: with a path of 1000 characters, a name of
      // 21 is entered and one of 22 is skipped.
      if (entry->inode <= 1 || length + 1 + strlen(entry->name) >= DIR_PATH_SIZE - 1 ||
          walk->entered.count(entry->inode) != 0)
        continue;
      // Noted before the descent, so a link from further down back to this directory is not
      // followed.
      walk->entered.insert(entry->inode);
      if (!at_root)
        strcat(context->current_directory, "/");
      strcat(context->current_directory, entry->name);
      // Set or cleared before the child is listed, so get_dir is called with the state of the
      // directory it reads.
      if (entry->status == 1)
        context->flags |= FLAG_DELETED_DIRECTORY;
      else
        context->flags &= ~FLAG_DELETED_DIRECTORY;
      result = walk_directory(walk, entry->inode);
      // Cuts the path back to this directory for the entries that follow; for the root, length 1
      // keeps the "/".
      context->current_directory[length] = '\0';
    } else if (type == DIR_MODE_REGULAR) {
      if (walk->entry_cb != nullptr && walk->entry_cb(context, entry, walk->user) != 0)
        result = 1;
    }
  }
  file_list_free(list);
  walk->depth--;
  return result;
}

}  // namespace

int fat_dir_walk(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode,
                 dir_entry_callback entry_cb, const read_gate *gate, void *user)
{
  dir_walk walk{disk, part, context, entry_cb, gate, user, 0, {}};
  // The starting directory counts as entered, so an entry that points back to it does not list the
  // tree again.
  walk.entered.insert(inode);
  return walk_directory(&walk, inode);
}
