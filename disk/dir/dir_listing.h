// The directory listing of a found partition: the context of one opened
// file-system reader, the entries it lists, the choice of reader and the walk
// that hands every file of a partition to the engine.
#pragma once
#include <cstdint>
#include <cstdio>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "disk/io/read_gate.h"

enum { DIR_PATH_SIZE = 1024, DIR_NAME_SIZE = 1024 };

// dir_context flags.
enum {
  FLAG_LIST_DELETED = 1,
  FLAG_FAT12 = 2,
  FLAG_FAT16 = 4,  // neither FAT12 nor FAT16: FAT32
  FLAG_FULLPATHNAME = 8,
  FLAG_DELETED_DIRECTORY = 16,  // the directory being listed is itself deleted
};

// Results of dir_partition_init.
enum {
  DIR_PART_OK = 0,
  DIR_PART_EOPEN = -1,     // the file system could not be opened
  DIR_PART_ENOSYS = -2,    // a kind for which no reader is built
  DIR_PART_ENOIMP = -3,    // no reader applies
};

enum { DIR_COPY_UNREADABLE = 1 };

// POSIX file-type and permission bits of file_entry::stat.mode.
enum {
  DIR_MODE_TYPE = 0xF000,
  DIR_MODE_DIRECTORY = 0x4000,
  DIR_MODE_REGULAR = 0x8000,
};

struct file_stat {
  uint16_t mode;
  int16_t nlink;
  int16_t uid;
  int16_t gid;
  // The whole size: the FAT reader gives 32 bits, others may give more.
  uint64_t size;
  int64_t atime;  // seconds since 1970-01-01 UTC
  int64_t mtime;
  int64_t ctime;
};

// One listed directory entry, a node of a list in on-disk order.
struct file_entry {
  file_entry *prev;
  file_entry *next;
  char name[DIR_NAME_SIZE];  // UTF-8, one path component, never holds "/"
  uint64_t inode;            // FAT: first cluster
  file_stat stat;
  uint32_t status;           // 1 deleted
};

struct dir_context;

typedef file_entry *(*dir_get_dir_fn)(disk_desc *disk, const part_desc *part, dir_context *context,
                                      uint64_t inode);
typedef void (*dir_close_fn)(dir_context *context);
// Rebinds an open reader to another descriptor of the same disk; null when
// the reader keeps no disk of its own.
typedef void (*dir_set_disk_fn)(disk_desc *disk, dir_context *context);

// Called once per listed file, with current_directory naming its folder. A
// non-zero answer stops the listing. The entry is released after the call.
typedef int (*dir_entry_callback)(dir_context *context, const file_entry *entry, void *user);
// Bytes copied so far and the file's size; a non-zero answer stops the copy.
typedef int (*dir_copy_progress)(uint64_t done, uint64_t total, void *user);
// Writes the `size` bytes of the listed file `inode` to `out`, or with
// `to_memory` into a new buffer of min(size, limit) bytes, zeros where nothing
// could be read, handed back through `out_buffer` (released with free()). 0
// when copied whole or stopped by `progress`; DIR_COPY_UNREADABLE when
// written whole with zeros where the disk could not read the file's own
// bytes (a read of the reader's tables that it made good from another copy
// is no part of the file); negative on a failed write, a cut at `limit` or
// an unreadable file.
// The disk reads are made inside `gate`.
typedef int (*dir_copy_fn)(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out,
                           uint64_t inode, uint64_t size, int to_memory, uint32_t limit,
                           unsigned char **out_buffer, const read_gate *gate, dir_copy_progress progress,
                           void *user);
// Byte offset inside the partition where the listed file's data starts.
typedef uint64_t (*dir_offset_fn)(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode);

struct dir_context {
  char current_directory[DIR_PATH_SIZE];  // "/"-separated, "/" for the root
  uint64_t root_inode;
  uint32_t flags;
  // The partition's boot sector was found damaged: readers tolerate what they
  // would refuse.
  uint32_t boot_repair;
  dir_get_dir_fn get_dir;
  dir_close_fn close;
  dir_set_disk_fn set_disk;
  dir_copy_fn copy_file;
  dir_offset_fn file_offset;
  void *private_data;
};

// Opens the reader that fits the partition into `context`. On DIR_PART_OK the
// caller ends it with context->close; on any other result nothing is open.
int dir_partition_init(disk_desc *disk, const part_desc *part, dir_context *context);

// Lists every file of the partition, live and deleted (entry status 1),
// through `entry_cb`, reading the disk inside `gate`. Returns the result of
// dir_partition_init.
int dir_partition_scan(disk_desc *disk, const part_desc *part, dir_entry_callback entry_cb, const read_gate *gate,
                       void *user);

// Walks the directory tree below `inode` depth first: 0 when the walk
// finished, 1 when the callback stopped it or the tree was too deep.
int fat_dir_walk(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode,
                 dir_entry_callback entry_cb, const read_gate *gate, void *user);

// A new zeroed entry appended after `last` (or starting a list); null, the
// list unchanged, when there is no memory for it.
file_entry *file_entry_append(file_entry **first, file_entry **last);
// Releases every entry of a list; answers how many there were.
unsigned int file_list_free(file_entry *list);
// Logs a directory listing on the disk's log at the info level, one line per
// entry. Answers 1 when some entry is dated 2000 to 2012, 0 otherwise.
int log_dir_listing(const disk_desc *disk, const dir_context *context, const file_entry *list);
