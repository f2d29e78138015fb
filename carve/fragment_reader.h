// Reads a carved file back from the disk as one byte stream over its
// data-flagged extents, and searches it for a trailer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "carve/search_space.h"
#include "disk/io/read_gate.h"

struct disk_desc;
struct file_recovery;
struct fragment_reader;

typedef void (*fragment_reader_periodic)(fragment_reader *reader);

// Work buffers a pass lends the final checks of its files, so that a found
// file costs no allocation of its own. A check takes the slot it names and
// gives it back before it ends; two slots let the head of a file stay held
// while its trailer is searched for.
// READER_BUFFER_AHEAD is the reader's own, for the bytes it reads ahead.
enum reader_buffer_slot {
  READER_BUFFER_FOOTER = 0,
  READER_BUFFER_HEAD = 1,
  READER_BUFFER_AHEAD = 2,
  READER_BUFFER_SLOTS = 3
};
// A decoding check's rejection, kept by the pass for the rest of its walk.
// A decoder sees nothing but the stream's bytes: when it gave up before the
// stream ran dry, the reader having read none past the first `read` bytes, a
// look-back that brings the same header back over the same extents for those
// bytes would give up at the same `position`.
enum { REJECTION_EXTENTS = 16, REJECTIONS_KEPT = 16 };
struct rejection_extent {
  uint64_t start;
  uint64_t end;  // cut at the stream's end
  uint64_t data;
};
struct decode_rejection {
  const void *check;  // the check that noted it; null: a free entry
  uint64_t position;
  uint64_t read;
  unsigned int extent_count;
  rejection_extent extents[REJECTION_EXTENTS];
};

struct reader_buffers {
  unsigned char *bytes[READER_BUFFER_SLOTS];
  size_t capacity[READER_BUFFER_SLOTS];
  // What the pass's decoding checks rejected: the pass owns them with the
  // buffers, so they last for its walk and no longer.
  decode_rejection rejections[REJECTIONS_KEPT];
  unsigned int next_rejection;  // the entry the next note takes, oldest first
};

// Bytes of a pass's walk buffer that are the disk's own from `offset` on,
// unchanged since they were read: a read that lies wholly inside them is
// served from memory instead of the disk.
struct disk_view {
  const unsigned char *bytes;
  uint64_t offset;
  uint64_t length;  // 0: nothing is held
};

struct fragment_reader {
  search_space *head;
  disk_extent *first;    // byte 0 of the stream is its start
  disk_extent *current;  // the extent holding the position
  disk_desc *disk;
  uint64_t position;  // absolute disk offset of the next byte
  uint64_t length;    // stream bytes (the record's bytes_spanned)
  uint64_t end;       // absolute disk offset of the stream's last byte
  const std::atomic<uint8_t> *cancel;  // non-zero stops the footer searches; may be null
  fragment_reader_periodic periodic;   // may be null
  void *user;                          // the periodic callback's own data; null unless set
  reader_buffers *buffers;             // lent by the pass; null: each check allocates its own
  const disk_view *view;               // the pass's walk buffer, kept current by it; may be null
  // Entered around each disk read alone, never around a whole check: a
  // preview of the medium then waits for one read, not for a decode of a
  // large file. May be null.
  const read_gate *gate;
  uint64_t failures;    // failed reads the disk counted during this reader's reads
  uint64_t unreadable;  // stream offset of the first byte a read could not get; UINT64_MAX: none yet
  // Disk bytes read ahead of small reads into the lent buffers' own slot,
  // all as the disk gave them: `ahead_length` of them from `ahead_offset`.
  uint64_t ahead_offset;
  uint64_t ahead_length;
  uint64_t small_read_end;  // where the last small read from the disk ended
};

enum { READER_SEEK_SET = 0, READER_SEEK_CUR = 1, READER_SEEK_END = 2 };

void reader_buffers_init(reader_buffers *buffers);
void reader_buffers_free(reader_buffers *buffers);
// `size` zero-filled bytes (as checked_malloc gives them) for `slot`: the
// pass's buffer when the reader has one and the size is an everyday one, else
// a fresh allocation; null when there is no memory for it. Hand it back with
// reader_buffer_give_back.
unsigned char *reader_buffer_take(fragment_reader *reader, reader_buffer_slot slot, size_t size);
void reader_buffer_give_back(fragment_reader *reader, reader_buffer_slot slot, unsigned char *buffer);
// Notes that `check` gave up on the reader's stream at `position` (not 0)
// having taken its first `taken` bytes, before it ran dry, every read whole.
// Nothing is kept when the pass lent no buffers or the bytes lie in too many
// extents.
void reader_note_rejection(fragment_reader *reader, const void *check, uint64_t position, uint64_t taken);
// The position of a rejection `check` noted over the same first bytes of the
// same stream, or 0.
uint64_t reader_noted_rejection(const fragment_reader *reader, const void *check);

void fragment_reader_init(fragment_reader *reader, search_space *head, disk_extent *first, disk_desc *disk,
                          const std::atomic<uint8_t> *cancel, fragment_reader_periodic periodic);
// Null when there is no memory for it.
fragment_reader *fragment_reader_new(search_space *head, disk_extent *first, disk_desc *disk,
                                     const std::atomic<uint8_t> *cancel, fragment_reader_periodic periodic);
void fragment_reader_free(fragment_reader *reader);
void fragment_reader_set_length(fragment_reader *reader, uint64_t length);
void fragment_reader_compute_end(fragment_reader *reader);
void fragment_reader_set_end(fragment_reader *reader, uint64_t end);
bool fragment_reader_cancelled(const fragment_reader *reader);

// Answers 1 (inside the file), 0 (end located, READER_SEEK_END only) or -1 (out of range).
int fragment_reader_seek(fragment_reader *reader, int32_t offset, int whence);
// Answers the number of whole items read.
uint64_t fragment_reader_read(fragment_reader *reader, void *buffer, uint64_t size, uint64_t count);
bool fragment_reader_eof(const fragment_reader *reader);

// Set rec->file_size to the end of the trailer found through rec->reader
// (0 when none is found or the search is cancelled).
void search_footer_backward(file_recovery *rec, const unsigned char *footer, uint32_t length);
// `footer` is given in lower case.
void search_footer_backward_nocase(file_recovery *rec, const unsigned char *footer, uint32_t length);
void search_footer_forward(file_recovery *rec, const unsigned char *footer, uint32_t length);

enum { NEWLINE_LF = 1, NEWLINE_CRLF = 2, NEWLINE_CR = 4 };
// Lets a text-like file keep the line break that follows its end.
void extend_past_newline(file_recovery *rec, unsigned int flags);
