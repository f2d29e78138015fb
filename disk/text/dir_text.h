// The text-mode side of the directory readers: a partition's listing into
// the log, the copy of a listed file into a local folder, and the NTFS
// undelete list. The engine lists and copies through dir_listing.h instead.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "disk/dir/dir_listing.h"
#include "disk/text/text_io.h"

// Lists the partition's root directory into the disk's log, or with the option word
// "recursive" its whole tree (every entry, never stopping early; with
// "fullpathname" each name follows its folder). Answers dir_partition_init's
// result; `io` (may be null) hears why a partition can't be listed.
int dir_partition_list(text_io *io, disk_desc *disk, const part_desc *part, const char *options);

// A name component the platform refused, made acceptable: control bytes and
// " * + , : ; < = > ? [ ] \ | become "_", trailing blanks and dots go, and
// an empty result is "_".
std::string dir_rewrite_name(const std::string &name);
// A component read off a disk made safe to use under a local folder: "/" and
// NUL become "_", "." and ".." become "_." and "_..".
std::string dir_safe_component(const std::string &name);
// Creates `local_dir`/`directory` folder by folder (a refused component is
// rewritten and created again) and opens `name` in it for binary writing,
// rewriting that name when the first open fails. Nothing lands outside
// `local_dir`. Null when the file can't be created; `path` gets its path.
FILE *dir_local_file_open(const char *local_dir, const char *directory, const char *name, std::string *path);
// Sets a copied file's times: nothing is changed, the copy keeps the time it
// was written at. Answers 0.
int set_file_date(const char *path, int64_t atime, int64_t mtime, int64_t ctime);

// The readers' own copies of a listed entry of the context's current
// directory into a file under `local_dir`. 0, or -1 when the file can't be
// created or written (or, NTFS, the entry can't be read).
int fat_copy(disk_desc *disk, const part_desc *part, dir_context *context, const file_entry *entry,
             const char *local_dir);
int ntfs_copy(disk_desc *disk, const part_desc *part, dir_context *context, const file_entry *entry,
              const char *local_dir);
// The copy of whichever reader the context holds; -1 when none fits.
int dir_copy_entry(disk_desc *disk, const part_desc *part, dir_context *context, const file_entry *entry,
                   const char *local_dir);

// The NTFS reader's directory listing (the context's get_dir): the entries of
// directory record `inode`, system files and DOS-only names left out.
file_entry *ntfs_dir(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode);

// Every free MFT record with some recoverable data, named by its folder path
// and name, directories first, then "." and "..", then by name bytes. Logs
// how many. Release with file_list_free.
file_entry *ntfs_undelete_list(dir_context *context);
// Logs that list on the disk's log in the listing's line format.
void log_undelete_list(const disk_desc *disk, const file_entry *list);
