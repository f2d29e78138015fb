// The carving record of one file, its finish, and the callbacks through which
// the carving core calls the engine. Nothing here writes to any disk: the
// finish only hands the file's byte runs to the engine.
#pragma once
#include <cstdint>

#include "carve/search_space.h"
#include "carve/signature.h"

struct disk_desc;
struct fragment_reader;

enum { FILE_RECOVERY_NAME_SIZE = 2048 };

struct file_recovery {
  format_stats *stats;  // null: no file
  char filename[FILE_RECOVERY_NAME_SIZE];
  int64_t time;  // modification time found in the data, seconds since 1970; 0 = unknown
  uint64_t file_size;
  uint64_t bytes_spanned;       // disk bytes from the first byte on, skipped blocks included
  disk_extent location;         // its start is the file's first byte
  disk_extent *header_extent;   // the search-space extent that begins at the header
  const char *extension;
  uint64_t min_filesize;
  uint64_t offset_error;
  uint64_t calculated_file_size;
  // What the header check says the file reaches at least (0: it says
  // nothing): a header met before that size is the file's own data.
  uint64_t declared_size;
  fragment_reader *reader;
  ::block_check block_check;
  ::final_check final_check;
  ::rename_hook rename_hook;
  // The bytes the file ends with, where its format has such a mark: a file
  // kept over unreadable sectors ends after the last one past the damage.
  const unsigned char *end_mark;
  uint32_t end_mark_size;
};

// Engine callbacks.
// Called once per accepted file, before its bytes leave the search space.
typedef void (*carved_file_callback)(void *user, search_space *head, file_recovery *rec, uint32_t block_size);

// What a finish calls back.
struct carve_finish_hooks {
  void *user;                    // handed to `collect`
  carved_file_callback collect;  // may be null
  // Runs the record's final check in place of calling it directly (a
  // carving pass answers from what it remembers); null calls the record's.
  void (*final_check)(void *checker, file_recovery *rec);
  void *checker;  // handed to `final_check`
};
// Answer > 0 stops the current scan.
typedef int (*carve_cancel_check)(void *engine);

// Carving pass statuses. The two save-everything statuses keep files without
// final check and without counting them in the statistics.
enum carve_status {
  STATUS_FIND_OFFSET = 0,
  STATUS_UNFORMAT = 1,
  STATUS_EXT2_ON = 2,
  STATUS_EXT2_ON_BF = 3,
  STATUS_EXT2_OFF = 4,
  STATUS_EXT2_OFF_BF = 5,
  STATUS_EXT2_ON_SAVE_EVERYTHING = 6,
  STATUS_EXT2_OFF_SAVE_EVERYTHING = 7,
  STATUS_QUIT = 8,
};

// Empties the record; the header extent and the location's data flag stay.
void reset_file_recovery(file_recovery *rec);
// Copies the whole record; the copy's location becomes an empty list of its own.
void copy_file_recovery(file_recovery *dst, const file_recovery *src);

// Renames `name` (a written file) after bytes found inside it.
void rename_from_embedded_name(const char *name, const unsigned char *data, unsigned int length, unsigned int pos);
void rename_from_embedded_name_utf16(const char *name, const unsigned char *data, unsigned int length,
                                     unsigned int pos, int keep_extension);

// Settles a finished file: final check, size limits, statistics, the engine
// callback and the removal of its blocks from the search space. Answers the
// extent at which carving goes on, or null (no format, or the file rejected).
disk_extent *finish_carved_file(file_recovery *rec, int paranoid, uint32_t *file_count, uint32_t block_size,
                                search_space *head, int status, disk_desc *disk, const carve_finish_hooks &hooks);
// Removes the finished file's blocks from the search space; answers the extent after them.
disk_extent *search_space_drop_file(file_recovery *rec, uint32_t sector_size, search_space *head,
                                    uint32_t block_size);

// True when the block looks like an ext2/ext3 indirect block.
bool is_ext2_indirect_block(const unsigned char *block, uint32_t block_size);
