#include "carve/fragment_reader.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/format_helpers.h"
#include "disk/io/disk_desc.h"

void fragment_reader_init(fragment_reader *reader, search_space *head, disk_extent *first, disk_desc *disk,
                          const std::atomic<uint8_t> *cancel, fragment_reader_periodic periodic)
{
  reader->head = head;
  reader->first = first;
  reader->current = first;
  reader->disk = disk;
  reader->position = first->start;
  reader->length = 0;
  reader->end = 0;
  reader->cancel = cancel;
  reader->periodic = periodic;
  reader->user = nullptr;
  reader->buffers = nullptr;
  reader->view = nullptr;
  reader->gate = nullptr;
  reader->failures = 0;
  reader->unreadable = UINT64_MAX;
  reader->ahead_offset = 0;
  reader->ahead_length = 0;
  reader->small_read_end = UINT64_MAX;
}

fragment_reader *fragment_reader_new(search_space *head, disk_extent *first, disk_desc *disk,
                                     const std::atomic<uint8_t> *cancel, fragment_reader_periodic periodic)
{
  fragment_reader *reader = (fragment_reader *)checked_malloc(sizeof(fragment_reader));
  if (reader == nullptr)
    return nullptr;
  fragment_reader_init(reader, head, first, disk, cancel, periodic);
  return reader;
}

void fragment_reader_free(fragment_reader *reader)
{
  free(reader);
}

// A rare huge file's buffer is not kept for the rest of the pass.
static const size_t READER_BUFFER_KEEP = 0x100000;

void reader_buffers_init(reader_buffers *buffers)
{
  for (int slot = 0; slot < READER_BUFFER_SLOTS; slot++) {
    buffers->bytes[slot] = nullptr;
    buffers->capacity[slot] = 0;
  }
  memset(buffers->rejections, 0, sizeof(buffers->rejections));
  buffers->next_rejection = 0;
}

void reader_buffers_free(reader_buffers *buffers)
{
  for (int slot = 0; slot < READER_BUFFER_SLOTS; slot++)
    free(buffers->bytes[slot]);
  reader_buffers_init(buffers);
}

unsigned char *reader_buffer_take(fragment_reader *reader, reader_buffer_slot slot, size_t size)
{
  reader_buffers *buffers = reader != nullptr ? reader->buffers : nullptr;
  if (buffers == nullptr || size == 0 || size > READER_BUFFER_KEEP)
    return (unsigned char *)checked_malloc(size);
  if (buffers->capacity[slot] < size) {
    free(buffers->bytes[slot]);
    buffers->bytes[slot] = (unsigned char *)checked_malloc(size);
    buffers->capacity[slot] = buffers->bytes[slot] != nullptr ? size : 0;
    return buffers->bytes[slot];
  }
  memset(buffers->bytes[slot], 0, size);
  return buffers->bytes[slot];
}

void reader_buffer_give_back(fragment_reader *reader, reader_buffer_slot slot, unsigned char *buffer)
{
  const reader_buffers *buffers = reader != nullptr ? reader->buffers : nullptr;
  if (buffers == nullptr || buffer != buffers->bytes[slot])
    free(buffer);
}

void fragment_reader_set_length(fragment_reader *reader, uint64_t length)
{
  reader->length = length;
}

void fragment_reader_compute_end(fragment_reader *reader)
{
  if (reader->length == 0)
    return;
  uint64_t sum = 0;
  for (disk_extent *extent = reader->current; extent != reader->head; extent = extent->next) {
    const uint64_t size = extent->end - extent->start + 1;
    if (sum + size >= reader->length) {
      reader->end = extent->start + (reader->length - sum) - 1;
      return;
    }
    sum += size;
    // A file that runs to the end of the search space spans a whole last
    // block even when the partition ends inside it: it ends where the
    // extents do.
    reader->end = extent->end;
  }
}

void fragment_reader_set_end(fragment_reader *reader, uint64_t end)
{
  reader->end = end;
}

bool fragment_reader_cancelled(const fragment_reader *reader)
{
  return reader->cancel != nullptr && reader->cancel->load(std::memory_order_relaxed) != 0;
}

static disk_extent *next_data_extent(const fragment_reader *reader, disk_extent *extent)
{
  do
    extent = extent->next;
  while (extent != reader->head && extent->data == 0);
  return extent;
}

static disk_extent *prev_data_extent(const fragment_reader *reader, disk_extent *extent)
{
  do
    extent = extent->prev;
  while (extent != reader->head && extent->data == 0 && extent != reader->first);
  return extent;
}

static bool seek_past_end(fragment_reader *reader)
{
  reader->position = reader->end;
  for (disk_extent *extent = reader->first; extent != reader->head; extent = extent->next) {
    if (extent->start <= reader->end && reader->end <= extent->end) {
      reader->current = extent;
      return true;
    }
  }
  return false;
}

int fragment_reader_seek(fragment_reader *reader, int32_t offset, int whence)
{
  if (whence == READER_SEEK_END)
    return seek_past_end(reader) ? 0 : 1;
  disk_extent *extent = whence == READER_SEEK_SET ? reader->first : reader->current;
  uint64_t position = whence == READER_SEEK_SET ? reader->first->start : reader->position;
  if (offset < 0 ? (uint64_t)(-(int64_t)offset) > position - reader->first->start
                 : position + (uint64_t)offset > reader->end)
    return -1;
  if (offset > 0) {
    uint64_t remaining = (uint64_t)offset;
    if (extent->data == 0) {
      extent = next_data_extent(reader, extent);
      position = extent->start;
    }
    while (extent != reader->head && remaining > extent->end - position) {
      remaining -= extent->end - position + 1;
      extent = next_data_extent(reader, extent);
      position = extent->start;
    }
    if (extent == reader->head || position + remaining > reader->end) {
      seek_past_end(reader);
      return -1;
    }
    position += remaining;
  } else if (offset < 0) {
    uint64_t remaining = (uint64_t)(-(int64_t)offset);
    while (extent != reader->head && extent != reader->first && remaining > position - extent->start) {
      remaining -= position - extent->start + 1;
      extent = prev_data_extent(reader, extent);
      position = extent->end;
    }
    if (extent == reader->head || remaining > position - extent->start) {
      reader->position = reader->first->start;
      reader->current = reader->first;
      return -1;
    }
    position -= remaining;
  }
  reader->position = position;
  reader->current = extent;
  return 1;
}

// Reads `part` bytes at disk offset `position`, from the walk's buffer when
// it holds all of them.
// Checks read a few KiB at a time (a decoder's input, a footer search), and
// a medium that answers slowly makes each such read cost as much as a large
// one: one read this size serves the small ones after it.
static const uint64_t READ_AHEAD = 0x20000;

// The read-ahead buffer, when the pass lent the reader buffers.
static unsigned char *ahead_buffer(fragment_reader *reader)
{
  reader_buffers *buffers = reader->buffers;
  if (buffers == nullptr)
    return nullptr;
  if (buffers->capacity[READER_BUFFER_AHEAD] < READ_AHEAD) {
    free(buffers->bytes[READER_BUFFER_AHEAD]);
    buffers->bytes[READER_BUFFER_AHEAD] = (unsigned char *)checked_malloc(READ_AHEAD);
    buffers->capacity[READER_BUFFER_AHEAD] = READ_AHEAD;
  }
  return buffers->bytes[READER_BUFFER_AHEAD];
}

// The extents, with their data flags, that hold the stream's first `read`
// bytes (all of it when shorter), from its first one and cut where those
// bytes end; neighbours the space split apart (at a header marked since)
// count as one. False when there are more than an entry keeps.
static bool leading_extents(const fragment_reader *reader, uint64_t read, decode_rejection *into)
{
  into->extent_count = 0;
  uint64_t covered = 0;
  for (const disk_extent *extent = reader->first;
       extent != reader->head && extent->start <= reader->end && covered < read; extent = extent->next) {
    uint64_t end = min_u64(extent->end, reader->end);
    if (extent->data != 0)
      end = min_u64(end, extent->start + (read - covered) - 1);
    rejection_extent *last = into->extent_count != 0 ? &into->extents[into->extent_count - 1] : nullptr;
    if (last != nullptr && last->end + 1 == extent->start && last->data == extent->data) {
      last->end = end;
    } else {
      if (into->extent_count == REJECTION_EXTENTS)
        return false;
      into->extents[into->extent_count++] = rejection_extent{extent->start, end, extent->data};
    }
    if (extent->data != 0)
      covered += end - extent->start + 1;
  }
  return true;
}

void reader_note_rejection(fragment_reader *reader, const void *check, uint64_t position, uint64_t taken)
{
  reader_buffers *buffers = reader->buffers;
  if (buffers == nullptr || position == 0)
    return;
  // Past the bytes the check took, the reader may have read ahead of it.
  const uint64_t read = taken + READ_AHEAD;
  decode_rejection noted;
  if (!leading_extents(reader, read, &noted))
    return;
  noted.check = check;
  noted.position = position;
  noted.read = read;
  buffers->rejections[buffers->next_rejection] = noted;
  buffers->next_rejection = (buffers->next_rejection + 1) % REJECTIONS_KEPT;
}

uint64_t reader_noted_rejection(const fragment_reader *reader, const void *check)
{
  const reader_buffers *buffers = reader->buffers;
  if (buffers == nullptr)
    return 0;
  for (const decode_rejection &noted : buffers->rejections) {
    if (noted.check != check || noted.extents[0].start != reader->first->start)
      continue;
    decode_rejection now;
    if (!leading_extents(reader, noted.read, &now) || now.extent_count != noted.extent_count)
      continue;
    bool same = true;
    for (unsigned int i = 0; i < now.extent_count && same; i++)
      same = now.extents[i].start == noted.extents[i].start && now.extents[i].end == noted.extents[i].end &&
             now.extents[i].data == noted.extents[i].data;
    if (same)
      return noted.position;
  }
  return 0;
}

// The disk's count is read inside the gate: another reader of the medium
// (a preview) adds to it only while it holds the gate.
static int gated_pread(fragment_reader *reader, unsigned char *out, unsigned int count, uint64_t position)
{
  disk_desc *disk = reader->disk;
  read_gate_enter(reader->gate);
  const uint64_t failures_before = disk->read_failures;
  const int got = disk->pread(disk, out, count, position);
  reader->failures += disk->read_failures - failures_before;
  read_gate_leave(reader->gate);
  return got;
}

// Reads the stream bytes at `position`, of an extent whose last byte (or the
// stream's) is `last`.
static int read_part(fragment_reader *reader, unsigned char *out, uint64_t part, uint64_t position, uint64_t last)
{
  const disk_view *view = reader->view;
  if (view != nullptr && position >= view->offset && position - view->offset <= view->length &&
      part <= view->length - (position - view->offset)) {
    memcpy(out, view->bytes + (position - view->offset), (size_t)part);
    return (int)part;
  }
  const bool inside_ahead = position >= reader->ahead_offset && position - reader->ahead_offset <= reader->ahead_length &&
                            part <= reader->ahead_length - (position - reader->ahead_offset);
  // Reading ahead starts with the second small read in a row: a check that
  // looks at a file's first bytes and no more reads only those.
  unsigned char *ahead = part < READ_AHEAD && (inside_ahead || position == reader->small_read_end)
                             ? ahead_buffer(reader)
                             : nullptr;
  if (part < READ_AHEAD)
    reader->small_read_end = position + part;
  if (ahead == nullptr)
    return gated_pread(reader, out, (unsigned int)part, position);
  if (!inside_ahead) {
    // Only what precedes a failed sector is kept: a read that reaches one
    // goes to the disk and is told so.
    const unsigned int length = (unsigned int)min_u64(READ_AHEAD, last - position + 1);
    const int got = gated_pread(reader, ahead, length, position);
    reader->ahead_offset = position;
    reader->ahead_length = got > 0 ? (uint64_t)got : 0;
    if (reader->ahead_length < part) {
      memcpy(out, ahead, (size_t)part);
      return got;
    }
  }
  memcpy(out, ahead + (position - reader->ahead_offset), (size_t)part);
  return (int)part;
}

// The stream offset of `position`, which lies in `at`, one of the stream's extents.
static uint64_t stream_offset(const fragment_reader *reader, const disk_extent *at, uint64_t position)
{
  uint64_t offset = 0;
  uint64_t start = reader->first->start;
  for (const disk_extent *extent = reader->first; extent != at && extent != reader->head; extent = extent->next) {
    if (extent->data != 0)
      offset += extent->end - start + 1;
    start = extent->next->start;
  }
  return offset + (position - start);
}

uint64_t fragment_reader_read(fragment_reader *reader, void *buffer, uint64_t size, uint64_t count)
{
  if (size == 0 || count > UINT64_MAX / size)
    return 0;
  unsigned char *out = (unsigned char *)buffer;
  uint64_t remaining = size * count;
  uint64_t total = 0;
  uint64_t done = 0;
  disk_extent *extent = reader->current;
  while (remaining > 0 && reader->position <= reader->end && extent != reader->head) {
    if (extent->data == 0)
      break;
    const uint64_t last = min_u64(extent->end, reader->end);
    uint64_t part = min_u64(remaining, last - reader->position + 1);
    if (part > 0x40000000ULL)
      part = 0x40000000ULL;
    const int got = read_part(reader, out + done, part, reader->position, last);
    if (reader->periodic != nullptr)
      reader->periodic(reader);
    if (got > 0)
      total += min_u64((uint64_t)got, part);
    if (got < (int)part)
      reader->unreadable =
          min_u64(reader->unreadable, stream_offset(reader, extent, reader->position + (got > 0 ? (uint64_t)got : 0)));
    done += part;
    remaining -= part;
    reader->position += part;
    if (reader->position > extent->end && extent->next != reader->head) {
      extent = extent->next;
      reader->position = extent->start;
    }
  }
  reader->current = extent;
  return total / size;
}

bool fragment_reader_eof(const fragment_reader *reader)
{
  return reader->position > reader->end;
}

// Seeks to a stream offset that may exceed what one signed 32-bit seek moves.
static int seek_stream(fragment_reader *reader, int64_t offset)
{
  if (offset < 0)
    return -1;
  int32_t step = offset > INT32_MAX ? INT32_MAX : (int32_t)offset;
  int res = fragment_reader_seek(reader, step, READER_SEEK_SET);
  offset -= step;
  while (res == 1 && offset > 0) {
    step = offset > INT32_MAX ? INT32_MAX : (int32_t)offset;
    res = fragment_reader_seek(reader, step, READER_SEEK_CUR);
    offset -= step;
  }
  return res;
}

static uint32_t footer_chunk_size(const file_recovery *rec)
{
  return rec->file_size > 0x3200000ULL ? 0x400000U : 4096U;
}

// The stream bytes there are to read: those of the data extents up to the
// stream's end, which the medium's end may put before the file's size.
static uint64_t readable_bytes(const fragment_reader *reader)
{
  // No length set, no end computed: only the size bounds the search.
  if (reader->length == 0)
    return UINT64_MAX;
  uint64_t total = 0;
  for (const disk_extent *extent = reader->first; extent != reader->head; extent = extent->next) {
    if (extent->start > reader->end)
      break;
    if (extent->data != 0)
      total += min_u64(extent->end, reader->end) - extent->start + 1;
  }
  return total;
}

static void search_backward(file_recovery *rec, const unsigned char *footer, uint32_t length, bool nocase)
{
  if (length == 0 || rec->reader == nullptr)
    return;
  fragment_reader *reader = rec->reader;
  const uint32_t chunk = nocase ? 4096U : footer_chunk_size(rec);
  // A file cut by the medium's end in its last block is searched from the
  // last byte there is, not from past it, where no seek can go.
  const uint64_t limit = min_u64(rec->file_size, readable_bytes(reader));
  unsigned char *buffer = reader_buffer_take(reader, READER_BUFFER_FOOTER, (size_t)chunk + length - 1);
  if (buffer == nullptr) {
    rec->file_size = 0;
    return;
  }
  // Before any following chunk is kept, a footer running past the first one
  // meets zeros, never the allocator's leftovers.
  memset(buffer + chunk, 0, length - 1);
  int64_t pos = (int64_t)limit;
  while (true) {
    const int64_t rest = pos % chunk;
    pos -= rest != 0 ? rest : chunk;
    if (seek_stream(reader, pos) == -1) {
      if (!nocase && is_carving(rec, &format_jpg))
        rec->file_size = 0;
      break;
    }
    const uint64_t got = fragment_reader_read(reader, buffer, 1, chunk);
    if (nocase) {
      for (uint64_t i = 0; i < got; i++)
        buffer[i] = (unsigned char)tolower(buffer[i]);
    }
    // After a short read the bytes past it are stale, so the kept head of
    // the following chunk only counts behind a full one.
    const uint64_t valid = got == chunk ? (uint64_t)chunk + length - 1 : got;
    // Only footers that start before the current size count.
    const uint64_t scan = min_u64(got, limit - (uint64_t)pos);
    if (fragment_reader_cancelled(reader)) {
      rec->file_size = 0;
      break;
    }
    const unsigned char *hit = find_last_bytes(buffer, valid, scan, footer, length);
    if (hit != nullptr) {
      rec->file_size = (uint64_t)pos + (uint64_t)(hit - buffer) + length;
      break;
    }
    if (fragment_reader_cancelled(reader)) {
      rec->file_size = 0;
      break;
    }
    memmove(buffer + chunk, buffer, length - 1);
    if (!nocase && reader->periodic != nullptr)
      reader->periodic(reader);
    if (pos <= 0) {
      rec->file_size = 0;
      break;
    }
  }
  reader_buffer_give_back(reader, READER_BUFFER_FOOTER, buffer);
}

void search_footer_backward(file_recovery *rec, const unsigned char *footer, uint32_t length)
{
  search_backward(rec, footer, length, false);
}

void search_footer_backward_nocase(file_recovery *rec, const unsigned char *footer, uint32_t length)
{
  search_backward(rec, footer, length, true);
}

void search_footer_forward(file_recovery *rec, const unsigned char *footer, uint32_t length)
{
  if (length == 0 || rec->reader == nullptr)
    return;
  fragment_reader *reader = rec->reader;
  const uint32_t chunk = footer_chunk_size(rec);
  unsigned char *buffer = reader_buffer_take(reader, READER_BUFFER_FOOTER, (size_t)chunk + length - 1);
  if (buffer == nullptr) {
    rec->file_size = 0;
    return;
  }
  uint64_t kept = 0;         // bytes of the previous chunk kept in front
  uint64_t chunk_start = 0;  // stream offset of the chunk being read
  bool found = false;
  if (seek_stream(reader, 0) != -1) {
    while (chunk_start < rec->file_size && !fragment_reader_cancelled(reader)) {
      const uint64_t got = fragment_reader_read(reader, buffer + kept, 1, chunk);
      if (got == 0)
        break;
      const uint64_t total = kept + got;
      const unsigned char *hit = find_bytes(buffer, total, footer, length);
      if (hit != nullptr) {
        rec->file_size = chunk_start - kept + (uint64_t)(hit - buffer) + length;
        found = true;
        break;
      }
      kept = min_u64(total, length - 1);
      memmove(buffer, buffer + total - kept, kept);
      chunk_start += got;
    }
  }
  if (!found)
    rec->file_size = 0;
  reader_buffer_give_back(reader, READER_BUFFER_FOOTER, buffer);
}

void extend_past_newline(file_recovery *rec, unsigned int flags)
{
  if (rec->reader == nullptr || seek_stream(rec->reader, (int64_t)rec->file_size) == -1)
    return;
  unsigned char buffer[4096];
  const uint64_t got = fragment_reader_read(rec->reader, buffer, 1, sizeof(buffer));
  if (got >= 1 && buffer[0] == '\n' && (flags & NEWLINE_LF) != 0)
    rec->file_size += 1;
  else if (got >= 2 && buffer[0] == '\r' && buffer[1] == '\n' && (flags & NEWLINE_CRLF) != 0)
    rec->file_size += 2;
  else if (got >= 1 && buffer[0] == '\r' && (flags & NEWLINE_CR) != 0)
    rec->file_size += 1;
}
