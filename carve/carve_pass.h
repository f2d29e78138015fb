// The carving pass and the block-size detection scan over a run's search
// space. The caller (the carving engine, or a test) plugs in through hooks:
// nothing here knows who keeps the files found, and nothing is written to
// any disk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carve/carve_run.h"
#include "carve/file_recovery.h"
#include "disk/io/read_gate.h"

struct disk_desc;

struct carve_pass_hooks {
  void *user;                  // handed back to every hook
  carve_cancel_check cancel;   // asked before each block; > 0 stops the walk (may be null)
  // Entered around each disk read, a final check's too, and each block
  // check; never around a whole check (may be null).
  const read_gate *gate;
  carved_file_callback collect;  // an accepted file's extents, before they leave the space (may be null)
  // After each file of a known format is finished, accepted (file_size != 0)
  // or not; a non-zero answer ends the pass there (may be null).
  int (*finished)(void *user, file_recovery *rec);
  // After each disk read, with the furthest offset reached (may be null).
  void (*progress)(void *user, uint64_t furthest);
};

struct carve_pass_args {
  carve_run *run;
  disk_desc *disk;
  search_space *head;
  uint64_t partition_offset;  // carved names count sectors from here
  uint32_t block_size;
  int status;
  int paranoid;  // 0: files are finished without their format's final check
  uint64_t *resume_sector;  // in: where to start (0: the space's start); out: where a cancel stopped
  uint32_t *file_count;
};

// The status after `status` in a carving run: with paranoid 0 straight to
// saving everything; brute force (paranoid 2) after each plain pass; with
// keep_corrupted a last pass that saves what the checked passes rejected.
int carve_next_status(int status, int paranoid, int keep_corrupted, int ext2_mode);

// "f<sector>.<extension>" ('b' in the save-everything statuses), the sector
// counted from the partition's start.
void carved_file_name(char *name, size_t size, int status, uint64_t sector, const char *extension);

// One pass: every block is probed for a header, the open file grows block
// by block under its format's block check, and a file ends at a new header,
// by its block check, at its format's maximum size or at the space's end.
// Answers 1 when the cancel hook stopped it, 0 otherwise (also when it
// ended early for want of memory, the open file not added).
int carve_pass(const carve_pass_args *args, const carve_pass_hooks *hooks);

// The block-size detection scan: walks the space block by block marking
// where headers start (with the safe-header flag), following each file only
// far enough to know which blocks are its content; nothing is finished or
// removed. `*few_headers` is set when it ends with fewer than 3 headers.
// Answers 1 when it stopped on its time budget, a cancel or a want of memory
// (its marks then depend on when it ran), else 0.
int find_offset_scan(carve_run *run, disk_desc *disk, search_space *head, uint32_t block_size,
                     unsigned int *header_count, bool *few_headers, const carve_pass_hooks *hooks);
