// The choices of a text-mode carving run: its option keywords, its format
// selection and the per-user format file "carve.cfg".
#pragma once
#include <cstdio>
#include <string>

#include "carve/catalogue.h"

struct carve_text_options {
  int paranoid;  // 0 no, 1 yes, 2 brute force
  bool keep_corrupted;
  bool mode_ext2;
  bool expert;
  bool lowmem;
};

// Reads option keywords from a comma-separated text ("paranoid",
// "paranoid_no", "paranoid_bf", "keep_corrupted_file",
// "keep_corrupted_file_no", "mode_ext2", "expert", "lowmem") and logs the
// options that result. 0, or 1 at the first word it doesn't know ("Syntax error").
int parse_carving_options(const char *text, carve_text_options *options);
// Reads "everything,enable|disable" and "<extension>,enable|disable" pairs
// into the list's enable words. 0, or 1 at the first word it doesn't know.
int parse_format_selection(const char *text, format_enable_entry *list);

// Where "carve.cfg" lives: under USERPROFILE, else HOMEPATH, else HOME (as
// ".carve.cfg"), else in the current folder.
std::string format_cfg_path(void);
FILE *format_cfg_open_write(void);
FILE *format_cfg_open_read(void);
// One "<extension>,enable" or "<extension>,disable" line per format. 0, or -1.
int format_cfg_save(const format_enable_entry *list);
int format_cfg_save_path(const char *path, const format_enable_entry *list);
// Sets the enables the file names; formats it does not name keep theirs. 0, or -1.
int format_cfg_load(format_enable_entry *list);
int format_cfg_load_path(const char *path, format_enable_entry *list);
