// The text-mode carving run: the carving passes of the library, with every
// file found written out under numbered output folders "<base>.<n>" (a new
// folder every 500 files) as "f<sector>.<extension>".
#pragma once
#include <cstdint>

#include "carve/carve_options.h"
#include "carve/carve_run.h"
#include "carve/search_space.h"

struct disk_desc;
struct part_desc;

enum { CARVE_TEXT_FILES_PER_FOLDER = 500 };

struct carve_text_result {
  uint32_t files_written;
  uint32_t write_errors;
  unsigned int last_folder;  // the number of the last output folder used
};

// Carves the search space of a started run (carve_run_start) with the
// options' statuses and writes each accepted file: with paranoid 0 every
// file is saved unchecked ("b<sector>"); with keep_corrupted a last such
// pass saves what the checked passes rejected. 0, or -1 when an output
// folder could not be made.
int carve_text_pass(disk_desc *disk, const part_desc *part, carve_run *run, search_space *space,
                    uint32_t block_size, const carve_text_options *options, const char *output_base,
                    carve_text_result *result);
