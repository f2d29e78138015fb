/*
 * Handles the record of one carved file from reset to finish. finish_carved_file settles the size
 * through the checks and limits, with file_size 0 meaning rejected, and then
 * search_space_drop_file takes that many bytes out of the search space and says where carving goes
 * on. The rename functions put a name found in a file's data into its file name, and
 * is_ext2_indirect_block recognises block lists by their number pattern.
 */
#include "carve/file_recovery.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "base/message_sink.h"
#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/format_helpers.h"
#include "carve/fragment_reader.h"
#include "disk/io/disk_desc.h"

// The location member anchors a ring, and an anchor pointing at itself is the empty ring. Nodes
// linked before are forgotten, not freed.
static void empty_location(file_recovery *rec)
{
  rec->location.next = &rec->location;
  rec->location.prev = &rec->location;
}

// Clears pointers without releasing anything, so a reader still attached must be freed before this
// call.
void reset_file_recovery(file_recovery *rec)
{
  rec->stats = nullptr;
  rec->filename[0] = '\0';
  rec->time = 0;
  rec->file_size = 0;
  rec->bytes_spanned = 0;
  empty_location(rec);
  rec->location.start = 0;
  rec->location.end = 0;
  rec->location.header = nullptr;
  rec->extension = nullptr;
  rec->min_filesize = 0;
  rec->offset_error = 0;
  rec->calculated_file_size = 0;
  rec->declared_size = 0;
  rec->reader = nullptr;
  rec->block_check = nullptr;
  rec->final_check = nullptr;
  rec->rename_hook = nullptr;
  rec->end_mark = nullptr;
  rec->end_mark_size = 0;
}

// After the raw copy the ring pointers would still lead into src's ring, so dst gets an empty one.
// The reader pointer is shared by both records afterwards, and only one of them may free it.
void copy_file_recovery(file_recovery *dst, const file_recovery *src)
{
  if (dst == src)
    return;
  memcpy(dst, src, sizeof(*dst));
  empty_location(dst);
}

// New name: folder and base name up to its first ".", "_", the embedded
// name, then (when asked) the old extension. Separators in the embedded name
// become "_", so the file stays in its folder.
static void rename_with_embedded(const char *name, const unsigned char *data, unsigned int length, unsigned int pos,
                                 unsigned int step, bool keep_extension)
{
  if (pos >= length)
    return;
  const std::string old_name(name);
  const size_t slash = old_name.rfind('/');
  const size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  // The search starts at the base name, so a dot in the folder doesn't count: "out.1/f123.doc"
  // with the embedded name Report becomes "out.1/f123_Report.doc".
  const size_t dot = old_name.find('.', base_start);
  std::string new_name = old_name.substr(0, dot == std::string::npos ? old_name.size() : dot);
  new_name += '_';
  // Ends at a zero byte, at the end of the data or when the name is full. With step 2 it takes one
  // byte of each two-byte unit.
  for (unsigned int i = pos; i < length && data[i] != 0 && new_name.size() < FILE_RECOVERY_NAME_SIZE - 1; i += step)
    new_name += (data[i] == '/' || data[i] == '\\') ? '_' : (char)data[i];
  if (keep_extension && dot != std::string::npos)
    new_name += old_name.substr(dot);
  // The size includes the terminating zero, so a longer name is cut at its tail.
  if (new_name.size() >= FILE_RECOVERY_NAME_SIZE)
    new_name.resize(FILE_RECOVERY_NAME_SIZE - 1);
  // A file that cannot be renamed keeps the name it was written under.
  rename(name, new_name.c_str());
}

void rename_from_embedded_name(const char *name, const unsigned char *data, unsigned int length, unsigned int pos)
{
  rename_with_embedded(name, data, length, pos, 1, true);
}

void rename_from_embedded_name_utf16(const char *name, const unsigned char *data, unsigned int length,
                                     unsigned int pos, int keep_extension)
{
  rename_with_embedded(name, data, length, pos, 2, keep_extension != 0);
}

static bool saves_everything(int status)
{
  return status == STATUS_EXT2_ON_SAVE_EVERYTHING || status == STATUS_EXT2_OFF_SAVE_EVERYTHING;
}

// The order matters: the reader's length is set before the check uses it, the size is final before
// it is counted, and the search space changes last. Returns null for a rejected file or a record
// without stats, otherwise the extent where the search resumes.
disk_extent *finish_carved_file(file_recovery *rec, int paranoid, uint32_t *file_count, uint32_t block_size,
                                search_space *head, int status, disk_desc *disk, const carve_finish_hooks &hooks)
{
  // Remembered here because the reader is freed and cleared before the counting below asks for it.
  const bool had_reader = rec->reader != nullptr;
  if (had_reader) {
    fragment_reader_set_length(rec->reader, rec->bytes_spanned);
    fragment_reader_compute_end(rec->reader);
  }
  if (!saves_everything(status) && rec->stats != nullptr && rec->final_check != nullptr && paranoid > 0) {
    if (hooks.final_check != nullptr)
      hooks.final_check(hooks.checker, rec);
    else
      rec->final_check(rec);
  }
  // A file holds no byte past the medium's end: the recovery could not
  // write one, so the listed size never promises it.
  if (disk != nullptr) {
    // The smaller of the two sizes is the limit: with the end at 1000000 and a start at 999000, a
    // 5000-byte file is cut to 1000. A start at or past the end gives 0, which rejects the file.
    const uint64_t end = min_u64(disk->disk_size, disk->real_size);
    rec->file_size = min_u64(rec->file_size, end > rec->location.start ? end - rec->location.start : 0);
  }
  if (!saves_everything(status)) {
    // Runs after the cut at the medium's end, so a file shortened there can still fall below its
    // minimum. A size of 0 is already a rejection and isn't reported again.
    if (rec->stats != nullptr && rec->file_size > 0 && rec->file_size < rec->min_filesize) {
      sink_printf(carve_messages(rec->stats), LOG_LEVEL_INFO, "File too small ( %llu < %llu), reject it\n",
                  (unsigned long long)rec->file_size, (unsigned long long)rec->min_filesize);
      rec->file_size = 0;
      rec->bytes_spanned = 0;
    }
  }
  if (had_reader) {
    fragment_reader_free(rec->reader);
    rec->reader = nullptr;
  }
  if (had_reader && rec->file_size != 0) {
    (*file_count)++;
    if (!saves_everything(status) && rec->stats != nullptr)
      rec->stats->recovered++;
  }
  if (rec->stats == nullptr)
    return nullptr;
  disk_extent *answer = nullptr;
  // The collect hook must come before the drop, which frees extents the hook may still want to
  // see.
  if (rec->file_size != 0) {
    if (hooks.collect != nullptr)
      hooks.collect(hooks.user, head, rec, block_size);
    answer = search_space_drop_file(rec, disk != nullptr ? disk->sector_size : 512, head, block_size);
  }
  empty_location(rec);
  return answer;
}

// Walks from the header's extent, freeing those the file used up and trimming the one where it
// ends. Returns the first extent left after the file, or head when the list runs out.
disk_extent *search_space_drop_file(file_recovery *rec, uint32_t sector_size, search_space *head,
                                    uint32_t block_size)
{
  if (rec->header_extent == nullptr || block_size == 0)
    return head;
  if (sector_size == 0)
    sector_size = 512;
  // Rounds up without adding to file_size first, which could overflow. With 4096-byte blocks, 5000
  // bytes give 2 blocks, so rounded is 8192.
  const uint64_t blocks = rec->file_size / block_size + (rec->file_size % block_size != 0 ? 1 : 0);
  const uint64_t rounded = blocks * block_size;
  uint64_t counted = 0;
  disk_extent *extent = rec->header_extent;
  disk_extent *answer = head;
  // The sectors the file took, one line for the run's messages.
  const message_sink *messages = carve_messages(rec->stats);
  std::string taken = sink_active(messages) ? std::string(rec->filename) + "\t" : std::string();
  const auto note = [&](const char *format, uint64_t first, uint64_t last) {
    if (!sink_active(messages))
      return;
    char text[64];
    snprintf(text, sizeof(text), format, (unsigned long)(first / sector_size), (unsigned long)(last / sector_size));
    taken += text;
  };
  while (extent != head) {
    if (counted >= rec->file_size) {
      answer = extent;
      break;
    }
    // Read now, because the extent may be freed below.
    disk_extent *next = extent->next;
    const uint64_t length = extent->end - extent->start + 1;
    // An extent not marked as data inside the file's span is removed with it but doesn't count
    // towards its size; the message shows it in brackets.
    if (extent->data == 0) {
      note(" (%lu-%lu)", extent->start, extent->end);
      disk_extent_unlink_free(extent);
    } else if (counted + length <= rounded) {
      note(" %lu-%lu", extent->start, extent->end);
      counted += length;
      disk_extent_unlink_free(extent);
    } else {
      // The file ends inside this extent, so only its front goes. With 4096 bytes still to take
      // from an extent at 40960, the rest starts at 45056. The header mark belonged to the old
      // start and is cleared.
      const uint64_t new_start = extent->start + (rounded - counted);
      note(" %lu-%lu", extent->start, new_start - 1);
      extent->start = new_start;
      extent->header = nullptr;
      extent->data = 1;
      answer = extent;
      break;
    }
    extent = next;
  }
  sink_printf(messages, LOG_LEVEL_INFO, "%s\n", taken.c_str());
  // The extent may be freed by now; with null here, a second call returns head at once.
  rec->header_extent = nullptr;
  return answer;
}

// The `index`th block number of an indirect block.
static uint32_t block_number(const unsigned char *block, uint32_t block_size, uint32_t index)
{
  // A number outside the block reads as 0, the same as an unused slot.
  return read_le32(block, block_size, 4 * (uint64_t)index).value_or(0);
}

// Accepts a run of evenly rising, non-zero block numbers followed only by zeros. A single number
// followed by zeros passes too.
bool is_ext2_indirect_block(const unsigned char *block, uint32_t block_size)
{
  const uint32_t n = block_size / 4;
  if (n < 2 || block_number(block, block_size, 0) == 0)
    return false;
  // A step of n + 1 fits a list of indirect blocks that are each followed by their n data blocks.
  // With 1024-byte blocks n is 256, so 1000, 1257, 1514 passes, as does 1000, 1001, 1002 with step
  // 1.
  const uint32_t step =
      block_number(block, block_size, 1) == block_number(block, block_size, 0) + n + 1 ? n + 1 : 1;
  uint32_t i = 0;
  for (; i < n - 1 && block_number(block, block_size, i + 1) != 0; i++) {
    if (block_number(block, block_size, i + 1) != block_number(block, block_size, i) + step)
      return false;
  }
  // Here i is the index of the last number in the run, so everything after it must be zero.
  for (uint32_t j = i + 1; j < n; j++) {
    if (block_number(block, block_size, j) != 0)
      return false;
  }
  return true;
}
