/*
 * Carves byte vectors held in memory by presenting them as a disk whose reads come from the
 * vector. The carving route runs from carve_file or carve_all through walk_image to
 * carve_with_hooks, and the two differ only in the callback that receives finished files: one
 * stops the pass at the first file, the other collects files until the pass ends. The probing
 * route skips the pass and hands a zero-padded buffer straight to probe_signatures. Both routes
 * build a FormatSession first, because the pass and the probe work on its started run.
 */
#include "tests/carve/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "carve/carve_pass.h"
#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/fragment_reader.h"
#include "carve/search_space.h"
#include "carve/signature.h"
#include "disk/io/disk_desc.h"

namespace carvetest {

// The private data is a pointer to the caller's vector, not a copy, so the vector must outlive the
// disk. The buffer is cleared first, which leaves zeros behind a short read, while the return
// value counts image bytes only. For a 1000-byte image, 512 bytes read at offset 512 give 488
// image bytes, 24 zeros and the answer 488.
int memory_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const std::vector<uint8_t> *image = (const std::vector<uint8_t> *)disk->private_data;
  memset(buffer, 0, count);
  if (offset >= image->size())
    return 0;
  // The early return above keeps this subtraction from wrapping, and taking the minimum in 64 bits
  // avoids cutting a large remainder short before the comparison.
  const size_t part = (size_t)std::min<uint64_t>(count, image->size() - offset);
  memcpy(buffer, image->data() + offset, part);
  return (int)part;
}

namespace {

const unsigned int MIN_READ_SIZE = 65536;

// The registered formats for the life of one call.
class FormatSession {
public:
  explicit FormatSession(const format_set &formats)
  {
    carve_run_init(&run);
    carve_run_set_formats(&run, formats.data(), (unsigned int)formats.size());
    carve_run_start(&run);
  }
  ~FormatSession() { carve_run_free(&run); }
  // The destructor frees the run, so a copied session would free the same run twice.
  FormatSession(const FormatSession &) = delete;
  FormatSession &operator=(const FormatSession &) = delete;

  carve_run run;
};

// Bytes [offset, offset + length) of the image, zero-padded past its end.
void copy_padded(const std::vector<uint8_t> &image, uint64_t offset, unsigned char *out, uint64_t length)
{
  memset(out, 0, length);
  if (offset < image.size())
    memcpy(out, image.data() + offset, (size_t)std::min<uint64_t>(length, image.size() - offset));
}

// reset_file_recovery leaves the header extent and the data flag alone.
void empty_record(file_recovery *rec)
{
  memset(rec, 0, sizeof(*rec));
  reset_file_recovery(rec);
}

typedef int (*finished_hook)(void *user, file_recovery *rec);

// Runs the carving pass over the whole image as one search space, handing
// each finished file to `finished` (a non-zero answer ends the pass).
void walk_image(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats,
                finished_hook finished, void *user)
{
  // The initialiser is positional: the user pointer comes first and the finished callback fifth,
  // so a change to the order of the hook fields must be followed here.
  const carve_pass_hooks hooks = {user, nullptr, nullptr, nullptr, finished, nullptr};
  carve_with_hooks(image, block_size, formats, hooks, memory_pread);
}

}  // namespace

void carve_with_hooks(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats,
                      const carve_pass_hooks &hooks, int (*pread)(disk_desc *, void *, unsigned int, uint64_t))
{
  FormatSession session(formats);
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  // The walk reads whole sectors; the last part-sector is read too (zero
  // padded), and sizes are still cut at the image's own end.
  disk.disk_size = image.size();
  // Rounds up to whole sectors: an image of 1000 bytes has a real size of 1024, while disk_size
  // stays 1000.
  disk.real_size = (image.size() + 511) / 512 * 512;
  disk.sector_size = 512;
  disk.pread = pread;
  disk.private_data = (void *)&image;
  search_space head;
  search_space_init(&head);
  // The extent's end is its last byte, so the image must not be empty here: a size of 0 would wrap
  // to the largest 64-bit offset. carve_file and carve_all return before this point for an empty
  // image.
  search_space_append(&head, 0, image.size() - 1);
  uint64_t resume = 0;
  uint32_t file_count = 0;
  const carve_pass_args args = {&session.run, &disk, &head, 0, block_size, STATUS_EXT2_OFF, 1, &resume, &file_count};
  carve_pass(&args, &hooks);
  search_space_free(&head);
}

namespace {

// Only a file starting at byte 0 counts. If the first finished file starts later, found stays
// false and the other fields keep their defaults. The answer 1 ends the pass either way.
int first_file(void *user, file_recovery *rec)
{
  carve_result *result = (carve_result *)user;
  result->found = rec->location.start == 0;
  if (result->found) {
    result->extension = rec->extension != nullptr ? rec->extension : "";
    result->size = rec->file_size;
    result->time = rec->time;
    result->offset_error = rec->offset_error;
  }
  return 1;
}

// Files rejected with size 0 are recorded too, and the answer 0 lets the pass go on.
int every_file(void *user, file_recovery *rec)
{
  std::vector<carved_file> *files = (std::vector<carved_file> *)user;
  files->push_back({rec->location.start, rec->file_size, rec->extension != nullptr ? rec->extension : ""});
  return 0;
}

}  // namespace

carve_result carve_file(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats)
{
  carve_result result;
  if (image.empty() || block_size == 0)
    return result;
  walk_image(image, block_size, formats, first_file, &result);
  return result;
}

std::vector<carved_file> carve_all(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats)
{
  std::vector<carved_file> files;
  if (!image.empty() && block_size != 0)
    walk_image(image, block_size, formats, every_file, &files);
  return files;
}

void expect_carved_inside(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats)
{
  // The limit is the image size rounded up to a whole block, so 1000 bytes in 512-byte blocks
  // allow an end of up to 1024. The block size must not be 0.
  const uint64_t end = (image.size() + block_size - 1) / block_size * block_size;
  for (const carved_file &file : carve_all(image, block_size, formats))
    EXPECT_LE(file.start + file.size, end) << file.extension << " at " << file.start << " of " << image.size();
}

probe_result probe_header(const std::vector<uint8_t> &block, const format_set &formats, unsigned int safe,
                          const format_descriptor *carving, const char *carving_extension)
{
  FormatSession session(formats);
  const uint32_t read_size = std::max<uint32_t>((uint32_t)block.size(), MIN_READ_SIZE);
  std::vector<unsigned char> padded(read_size);
  copy_padded(block, 0, padded.data(), read_size);
  format_stats carving_stats = {0, 0, carving};
  file_recovery current;
  file_recovery fresh;
  empty_record(&current);
  empty_record(&fresh);
  if (carving != nullptr) {
    // The probe learns the open file's format through this pointer, so carving_stats has to live
    // until the probe returns. With no open file, current stays an empty record.
    current.stats = &carving_stats;
    current.extension = carving_extension != nullptr ? carving_extension : carving->extension;
    snprintf(current.filename, sizeof(current.filename), "f%07u.%s", 0U, current.extension);
  }
  probe_result result;
  if (probe_signatures(&session.run.index, padded.data(), read_size, safe, &current, &fresh) == nullptr)
    return result;
  result.found = true;
  result.extension = fresh.extension != nullptr ? fresh.extension : "";
  result.time = fresh.time;
  result.min_filesize = fresh.min_filesize;
  return result;
}

probe_result probe_inside(const std::vector<uint8_t> &opening, const std::vector<uint8_t> &block,
                          const format_set &formats)
{
  FormatSession session(formats);
  // One buffer serves both probes, so it is sized for the longer of the two inputs.
  const uint32_t read_size = std::max<uint32_t>((uint32_t)std::max(opening.size(), block.size()), MIN_READ_SIZE);
  std::vector<unsigned char> padded(read_size);
  copy_padded(opening, 0, padded.data(), read_size);
  file_recovery none;
  file_recovery current;
  file_recovery fresh;
  empty_record(&none);
  empty_record(&current);
  empty_record(&fresh);
  probe_result result;
  if (probe_signatures(&session.run.index, padded.data(), read_size, 0, &none, &current) == nullptr)
    return result;
  // The name can only be built now, because the first probe is what sets the extension.
  snprintf(current.filename, sizeof(current.filename), "f%07u.%s", 0U, current.extension);
  // This clears the whole buffer before copying, so no bytes of a longer opening remain behind a
  // shorter block.
  copy_padded(block, 0, padded.data(), read_size);
  if (probe_signatures(&session.run.index, padded.data(), read_size, 0, &current, &fresh) == nullptr)
    return result;
  result.found = true;
  result.extension = fresh.extension != nullptr ? fresh.extension : "";
  return result;
}

std::vector<uint8_t> concat(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
  std::vector<uint8_t> joined(a);
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

}  // namespace carvetest
