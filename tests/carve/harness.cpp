#include "tests/carve/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"
#include "carve/search_space.h"
#include "carve/signature.h"
#include "disk/disk_desc.h"

namespace carvetest {

namespace {

const unsigned int MIN_READ_SIZE = 65536;

int memory_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const std::vector<uint8_t> *image = (const std::vector<uint8_t> *)disk->private_data;
  memset(buffer, 0, count);
  if (offset >= image->size())
    return 0;
  const size_t part = (size_t)std::min<uint64_t>(count, image->size() - offset);
  memcpy(buffer, image->data() + offset, part);
  return (int)part;
}

// The registered formats for the life of one call.
class FormatSession {
public:
  explicit FormatSession(const format_set &formats)
  {
    carve_run_init(&run, nullptr);
    carve_run_set_formats(&run, formats.data(), (unsigned int)formats.size());
    carve_run_start(&run);
  }
  ~FormatSession() { carve_run_free(&run); }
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

bool header_search_allowed(const file_recovery &open, const unsigned char *old_block, uint32_t block_size)
{
  if (open.stats == nullptr)
    return true;
  const format_descriptor *descriptor = open.stats->descriptor;
  if (descriptor->min_header_distance != 0 && open.file_size <= descriptor->min_header_distance)
    return false;
  return !(descriptor == get_tar_format() && tar_continues(old_block, block_size));
}

}  // namespace

carve_result carve_file(const std::vector<uint8_t> &image, uint32_t block_size, const format_set &formats)
{
  carve_result result;
  if (image.empty() || block_size == 0)
    return result;
  FormatSession session(formats);
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = image.size();
  disk.real_size = image.size();
  disk.sector_size = 512;
  disk.pread = memory_pread;
  disk.private_data = (void *)&image;
  search_space head;
  search_space_init(&head);
  search_space_append(&head, 0, image.size() - 1);

  const uint32_t read_size = std::max<uint32_t>(block_size, MIN_READ_SIZE);
  // The old block, then the new block with the rest of the read size after it.
  std::vector<unsigned char> buffer((size_t)block_size + read_size);
  unsigned char *old_block = buffer.data();
  unsigned char *new_block = buffer.data() + block_size;
  file_recovery open;
  file_recovery fresh;
  empty_record(&open);
  empty_record(&fresh);

  for (uint64_t offset = 0; offset < image.size(); offset += block_size) {
    copy_padded(image, offset, new_block, read_size);
    if (header_search_allowed(open, old_block, block_size) &&
        probe_signatures(&session.run.index, new_block, read_size, 0, &open, &fresh) != nullptr && fresh.stats->descriptor != nullptr) {
      if (offset != 0)
        break;  // a later header ends the file
      fresh.header_extent = search_space_mark_header(head.next, 0, fresh.stats);
      fresh.location.start = 0;
      copy_file_recovery(&open, &fresh);
      snprintf(open.filename, sizeof(open.filename), "f%07u.%s", 0U,
               open.extension != nullptr ? open.extension : "");
      open.reader = fragment_reader_new(&head, open.header_extent, &disk, nullptr, nullptr);
      result.found = true;
    }
    if (open.stats == nullptr)
      break;
    for (disk_extent *extent = head.next; extent != &head; extent = extent->next)
      if (extent->start <= offset && offset <= extent->end && extent->data == 0)
        file_add_data(extent, offset, 1);
    const int answer = open.block_check != nullptr ? open.block_check(buffer.data(), 2 * block_size, &open) : 1;
    open.file_size += block_size;
    open.bytes_spanned += block_size;
    const uint64_t max_size = open.stats->descriptor->max_filesize;
    if (answer == BLOCK_END || (max_size != 0 && open.file_size >= max_size))
      break;
    memcpy(old_block, new_block, block_size);
  }
  if (open.stats == nullptr) {
    search_space_free(&head);
    return result;
  }
  uint32_t file_count = 0;
  finish_carved_file(&open, 1, &file_count, block_size, &head, STATUS_EXT2_OFF, &disk, nullptr);
  result.extension = open.extension != nullptr ? open.extension : "";
  result.size = open.file_size;
  result.time = open.time;
  result.offset_error = open.offset_error;
  search_space_free(&head);
  return result;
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

std::vector<uint8_t> concat(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
  std::vector<uint8_t> joined(a);
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

}  // namespace carvetest
