// Carves a byte image through the carving library's own pass, so a format
// handler can be tested as a table of {fixture, extension, size}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct carve_pass_hooks;
struct disk_desc;
struct format_descriptor;

namespace carvetest {

typedef std::vector<const format_descriptor *> format_set;

struct carve_result {
  bool found = false;        // a header of one of the formats matched at byte 0
  std::string extension;     // the record's extension ("" when none was set)
  uint64_t size = 0;         // the final size; 0 = rejected
  int64_t time = 0;          // the record's time
  uint64_t offset_error = 0;
};

// Registers `formats` and carves `image` (one search-space extent) with the
// carving pass: the file whose header is at byte 0 grows under its block
// checks until one ends it, a header of one of the formats starts a later
// block, the format's maximum size is reached or the image ends, and is
// finished (final check through a real fragment_reader, then the size
// limits). Answers that first file; `found` is false when no header of the
// formats is at byte 0.
carve_result carve_file(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats);

// A disk read of the image that is the disk's private data, zeros past its end.
int memory_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);

// Runs the carving pass over the image as one search space with `hooks`,
// on a disk whose reads are `pread` (the image is its private data).
void carve_with_hooks(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats,
                      const carve_pass_hooks &hooks, int (*pread)(disk_desc *, void *, unsigned int, uint64_t));

struct carved_file {
  uint64_t start;  // the header's offset in the image
  uint64_t size;   // the final size; 0 = rejected
  std::string extension;
};

// Carves the whole image the same way: every file finished, accepted or not, in order.
std::vector<carved_file> carve_all(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats);

// Carves damaged bytes with carve_all and expects every file kept to lie
// inside the image (whose last block may be partial).
void expect_carved_inside(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats);

struct probe_result {
  bool found = false;
  std::string extension;
  int64_t time = 0;
  uint64_t min_filesize = 0;
};

// Probes one block (zero-padded to the 65536-byte read size) for a header of
// `formats`, as the carving loop does with the safe-header-only flag `safe`,
// while a file of format `carving` is open (null: none) whose extension is
// `carving_extension` (null: the format's own), named as the carving loop
// names it.
probe_result probe_header(const std::vector<uint8_t> &block, const format_set &formats, unsigned int safe = 0,
                          const format_descriptor *carving = nullptr, const char *carving_extension = nullptr);

// Probes `opening` for a header of `formats` with no file open and, with the
// file it starts open (as its header check made it), probes `block`; answers
// the second probe (not found also when `opening` starts no file).
probe_result probe_inside(const std::vector<uint8_t> &opening, const std::vector<uint8_t> &block,
                          const format_set &formats);

std::vector<uint8_t> concat(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

}  // namespace carvetest
