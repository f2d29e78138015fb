// The carving session file: what a carving run still has to do (device,
// block size, format choices, options and the extents left), written so that
// the run could be resumed later, and read back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carve/search_space.h"

struct carve_session_format {
  const char *extension;
  bool enabled;
};

struct carve_session_settings {
  const char *device;
  const char *table_option;  // "partition_i386", "partition_none", ...
  uint32_t order;            // the partition's order
  uint32_t block_size;
  const carve_session_format *formats;
  size_t format_count;
  int paranoid;  // 0 no, 1 yes, any other value brute force
  bool keep_corrupted;
  bool mode_ext2;
  bool expert;
  bool lowmem;
  bool free_space;
};

enum { CARVE_SESSION_PADDING = 40960 };

// Writes the session to `path`: the settings, then one "first-last:reached"
// line per extent in sectors (reached: the sector carving had got to when it
// lies in that extent, else 0), then the zero padding. 0, or -1 when the file
// cannot be created or written whole.
int session_save_to_path(const char *path, const carve_session_settings *settings, uint32_t sector_size,
                         const search_space *space, uint64_t reached_offset);

// Reads a session back: the device path and the options text (both new
// strings the caller frees with free()) and its extents, appended to `space`
// in bytes. 0, or -1 when the file cannot be read or is no session.
int session_load_from_path(const char *path, uint32_t sector_size, char **device, char **options,
                           search_space *space);

// What the options text of a session asks for. Formats are reported through
// `set_enable` ("everything" stands for all of them); the other fields keep
// their values unless the text names them.
struct carve_session_choices {
  void (*set_enable)(const char *extension, bool enabled, void *user);
  void *user;
  uint32_t block_size;
  bool block_size_given;
  bool free_space;
};
void session_parse_options(const char *options, carve_session_choices *choices);
