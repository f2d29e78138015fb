// The per-block path only moves pointers inside one buffer, probes and runs
// the block check; disk reads, progress and file finishes are the rare steps.
#include "carve/carve_pass.h"

#include <atomic>
#include <ctime>

#include "base/message_sink.h"
#include "carve/block_walk.h"
#include "carve/carve_run.h"
#include "carve/fragment_reader.h"
#include "carve/walk_memo.h"
#include "disk/io/disk_desc.h"

static bool saves_everything(int status)
{
  return status == STATUS_EXT2_ON_SAVE_EVERYTHING || status == STATUS_EXT2_OFF_SAVE_EVERYTHING;
}

int carve_next_status(int status, int paranoid, int keep_corrupted, int ext2_mode)
{
  const int save_everything = ext2_mode ? STATUS_EXT2_ON_SAVE_EVERYTHING : STATUS_EXT2_OFF_SAVE_EVERYTHING;
  switch (status) {
  case STATUS_FIND_OFFSET:
    if (paranoid == 0)
      return save_everything;
    return ext2_mode ? STATUS_EXT2_ON : STATUS_EXT2_OFF;
  case STATUS_EXT2_ON:
    return paranoid < 2 ? STATUS_EXT2_OFF : STATUS_EXT2_ON_BF;
  case STATUS_EXT2_ON_BF:
    return STATUS_EXT2_OFF;
  case STATUS_EXT2_OFF:
    if (paranoid >= 2)
      return STATUS_EXT2_OFF_BF;
    return keep_corrupted ? save_everything : STATUS_QUIT;
  case STATUS_EXT2_OFF_BF:
    return keep_corrupted ? save_everything : STATUS_QUIT;
  case STATUS_EXT2_ON_SAVE_EVERYTHING:
    return STATUS_EXT2_OFF_SAVE_EVERYTHING;
  default:
    return STATUS_QUIT;
  }
}

// The sector is counted in 64 bits: names stay apart past 2 TiB. Put
// together by hand, as "%c%07llu.%s" would print it cut to `size`: every
// found file is named, and printf's machinery costs more than the rest of
// opening it.
void carved_file_name(char *name, size_t size, int status, uint64_t sector, const char *extension)
{
  if (size == 0)
    return;
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + sector % 10);
    sector /= 10;
  } while (sector != 0);
  while (count < 7)
    digits[count++] = '0';
  size_t at = 0;
  const auto put = [&](char c) {
    if (at + 1 < size)
      name[at++] = c;
  };
  put(saves_everything(status) ? 'b' : 'f');
  while (count > 0)
    put(digits[--count]);
  put('.');
  for (const char *c = extension != nullptr ? extension : "(null)"; *c != '\0'; c++)
    put(*c);
  name[at] = '\0';
}

static int cancelled(const carve_pass_hooks *hooks)
{
  return hooks->cancel != nullptr ? hooks->cancel(hooks->user) : 0;
}

// The state of one pass that the open file's reader and its final check reach.
struct pass_state {
  const carve_pass_args *args;
  const carve_pass_hooks *hooks;
  std::atomic<uint8_t> cancel_byte;  // what the open file's reader watches
  walk_memo memo;
  uint64_t read_failures; // the checked file's reader's count when that check began
  uint64_t furthest;      // the furthest offset the walk has read
};

// Lets a long footer search notice a cancel, and a long check over a slow
// stretch of the disk report progress: the walk stands still meanwhile, and
// the time left must grow with the time the check takes.
static void refresh_cancel(fragment_reader *reader)
{
  pass_state *state = (pass_state *)reader->user;
  if (state == nullptr)
    return;
  state->cancel_byte = cancelled(state->hooks) > 0 ? 1 : 0;
  if (state->hooks->progress != nullptr && state->furthest != 0)
    state->hooks->progress(state->hooks->user, state->furthest);
}

// A rejection is kept only when nothing but the bytes and the record made
// it: no cancel reached the check and the disk read all that was asked.
static bool rejection_is_lasting(void *user)
{
  const fragment_reader *reader = static_cast<const fragment_reader *>(user);
  const pass_state *state = static_cast<const pass_state *>(reader->user);
  return state->cancel_byte == 0 && reader->failures == state->read_failures;
}

// How far before the first unreadable byte a check may say it failed and
// still be taken to have failed on it.
static const uint64_t CHECK_REACH = 4096;

// A file whose check read its bytes whole up to the first one the disk could
// not give, and failed only from there on, is kept at the size its walk
// found, zeros in place of what could not be read: a photo with a grey band
// is worth more to its owner than no photo. A check that does not say where
// it failed keeps its verdict.
static void keep_if_failed_only_where_unreadable(file_recovery *rec, uint64_t walked)
{
  const uint64_t unreadable = rec->reader->unreadable;
  if (rec->file_size != 0 || unreadable >= walked || rec->offset_error == 0)
    return;
  // A decoder says where it stopped by the last unit it finished (a JPEG
  // MCU, a chunk), so one that stopped on the damage may name a place a
  // little before it.
  if (rec->offset_error + CHECK_REACH < unreadable)
    return;
  sink_printf(carve_messages(rec->stats), LOG_LEVEL_INFO, "%s: kept over unreadable sectors from byte %llu\n",
              rec->filename, (unsigned long long)unreadable);
  // The walk ends on a block boundary, past the picture's own end.
  rec->file_size = walked;
  if (rec->end_mark == nullptr)
    return;
  search_footer_backward(rec, rec->end_mark, rec->end_mark_size);
  // A mark before the damage closes an embedded thumbnail or is met by chance.
  if (rec->file_size <= unreadable)
    rec->file_size = walked;
}

// The final check of a file the pass finishes: the record's own check, or
// the rejection the memo holds for the same record.
static void final_check_through_memo(void *checker, file_recovery *rec)
{
  pass_state *state = static_cast<pass_state *>(checker);
  if (rec->reader == nullptr || rec->reader->user != state) {
    rec->final_check(rec);
    return;
  }
  state->read_failures = rec->reader->failures;
  const uint64_t walked = rec->file_size;
  rec->reader->unreadable = UINT64_MAX;
  walk_memo_final_check(&state->memo, rec, rejection_is_lasting, rec->reader);
  keep_if_failed_only_where_unreadable(rec, walked);
}

// What a finish leaves: where carving goes on (null: on from where the walk
// is), whether a file was there and rejected, and whether the pass ends.
struct finish_answer {
  disk_extent *next;
  bool rejected;
  bool stop;
};

// Finishes the open file, tells the hooks and empties the record. The check's
// reader enters the gate around each of its reads, not around the whole check.
static finish_answer finish_open_file(pass_state *state, file_recovery *rec)
{
  const carve_pass_args *args = state->args;
  const carve_pass_hooks *hooks = state->hooks;
  const bool had_file = rec->stats != nullptr;
  const uint64_t first_byte = rec->location.start;
  state->cancel_byte = cancelled(hooks) > 0 ? 1 : 0;
  const carve_finish_hooks finish = {hooks->user, hooks->collect, final_check_through_memo, state};
  disk_extent *next = finish_carved_file(rec, args->paranoid, args->file_count, args->block_size, args->head,
                                         args->status, args->disk, finish);
  if (had_file && rec->file_size != 0)
    walk_memo_removed(&state->memo, first_byte,
                      next != nullptr && next != args->head ? next->start - 1 : UINT64_MAX);
  const finish_answer answer = {next, had_file && rec->file_size == 0,
                                had_file && hooks->finished != nullptr && hooks->finished(hooks->user, rec) != 0};
  reset_file_recovery(rec);
  return answer;
}

// What the walk does after a step.
enum class walk_action {
  step_on,     // on to the next block, the previous one kept beside it
  read_again,  // the walk was moved: read where it is now
  jump_back,   // a finish sent the walk on: look back for a header first
  stop,        // the pass ends
};

// Where a pass is in its walk, between the steps of one block.
struct pass_walk {
  pass_walk(const carve_pass_args *args, const carve_pass_hooks *hooks)
      : args(args), hooks(hooks), head(args->head), disk(args->disk), block_size(args->block_size),
        sector_size(disk_sector_size(args->disk)), walk(args->block_size, &args->run->index), open(walk.open),
        fresh(walk.fresh)
  {
    state.args = args;
    state.hooks = hooks;
    state.cancel_byte = 0;
    walk_memo_init(&state.memo, block_size);
    state.read_failures = 0;
    state.furthest = 0;
    reader_buffers_init(&buffers);
  }
  ~pass_walk()
  {
    // A file still open was cut short (a cancel, or no memory to go on): it
    // is not added.
    if (open != nullptr && open->reader != nullptr)
      fragment_reader_free(open->reader);
    reader_buffers_free(&buffers);
  }
  pass_walk(const pass_walk &) = delete;
  pass_walk &operator=(const pass_walk &) = delete;

  const carve_pass_args *const args;
  const carve_pass_hooks *const hooks;
  search_space *const head;
  disk_desc *const disk;
  const uint32_t block_size;
  const uint32_t sector_size;
  pass_state state;
  block_buffer walk;
  file_recovery *const open;
  file_recovery *const fresh;
  reader_buffers buffers;
  disk_extent *current = nullptr;
  uint64_t offset = 0;
  uint64_t furthest = 0;
  unsigned int short_reads = 0;
  // The first header met inside the open file before the size its header
  // declared, marked where it lies: a file rejected after all did not hold
  // those bytes, and carving goes back there.
  disk_extent *inner_header = nullptr;
  keyed_sectors_cursor keyed_cursor;
};

// Where a look-back took the walk, for the block it lands on.
struct look_back {
  bool to_header;  // it went back to a header extent
  uint64_t start;  // the extent it started from
};

// The extent and offset a pass starts at: the space's start, or the resume
// sector's place in the space (the last extent's start when it lies in none).
static void place_at_resume_sector(pass_walk *p)
{
  p->current = p->head->next;
  p->offset = p->current->start;
  if (*p->args->resume_sector == 0)
    return;
  const uint64_t resume_at = *p->args->resume_sector * p->sector_size;
  p->current = p->head->prev;
  for (disk_extent *extent = p->head->next; extent != p->head; extent = extent->next) {
    if (resume_at >= extent->start && resume_at <= extent->end) {
      p->current = extent;
      break;
    }
  }
  p->offset = resume_at >= p->current->start && resume_at <= p->current->end ? resume_at : p->current->start;
}

// From the block at `from` to the one at the walk's offset, reading when the
// buffer does not hold it.
static void move_to_offset(pass_walk *p, uint64_t from, bool keep_previous)
{
  if (!p->walk.move_on(p->disk, from, p->offset, keep_previous, p->hooks->gate))
    return;
  if (p->walk.last_read_short) {
    walk_memo_forget_stretches(&p->state.memo);
    if (++p->short_reads > 16) {
      p->walk.forget_last_fill();
      p->short_reads = 0;
    }
  }
  p->furthest = p->offset > p->furthest ? p->offset : p->furthest;
  p->state.furthest = p->furthest;
  if (p->hooks->progress != nullptr)
    p->hooks->progress(p->hooks->user, p->furthest);
}

// Carving goes on at `next` rather than at the next block.
static walk_action jump_to(pass_walk *p, disk_extent *next, walk_action action)
{
  p->current = next;
  p->offset = next->start;
  return action;
}

// Back in a stretch already walked with no file open: goes on from its last
// block. True when the walk moved there.
static bool skip_walked_stretch(pass_walk *p, bool came_quiet)
{
  const uint64_t last = walk_memo_skip(&p->state.memo, p->offset, came_quiet);
  disk_extent *holder = p->current;
  while (last != p->offset && holder != p->head && holder->end < last)
    holder = holder->next;
  if (last != p->offset && holder != p->head && last >= holder->start &&
      (last - holder->start) % p->block_size == 0) {
    p->current = holder;
    p->offset = last;
    return true;
  }
  if (last != p->offset)
    walk_memo_forget_stretches(&p->state.memo);
  return false;
}

// Over blocks the detection scan saw no candidate in, with no file open: the
// walk goes on from the last of them, which it probes so that the next block
// sees it as its previous one, as if it had walked them all. True when the
// walk moved there.
static bool skip_quiet_sectors(pass_walk *p, bool came_quiet)
{
  // Near the medium's end the window runs past it, and such blocks are
  // probed whole.
  const uint64_t window = p->walk.read_size;
  if (p->disk->real_size < window)
    return false;
  const uint64_t probed_whole = p->disk->real_size - window;
  disk_extent *extent = p->current;
  uint64_t offset = p->offset;
  disk_extent *last_extent = nullptr;
  uint64_t last = 0;
  while (extent != p->head) {
    uint64_t quiet_end = keyed_sectors_quiet_until(&p->keyed_cursor, offset);
    if (quiet_end > probed_whole + 1)
      quiet_end = probed_whole + 1;
    if (quiet_end <= offset)
      break;
    const uint64_t blocks_left = (extent->end - offset) / p->block_size;
    const uint64_t quiet_blocks = (quiet_end - offset - 1) / p->block_size;
    last_extent = extent;
    last = offset + (quiet_blocks < blocks_left ? quiet_blocks : blocks_left) * p->block_size;
    if (quiet_blocks < blocks_left)
      break;
    extent = extent->next;
    offset = extent->start;
  }
  if (last_extent == nullptr || (last_extent == p->current && last == p->offset))
    return false;
  // The memo learns the stretch as the walk would have, block by block.
  walk_memo_quiet(&p->state.memo, p->offset, came_quiet);
  walk_memo_quiet(&p->state.memo, last, true);
  p->current = last_extent;
  p->offset = last;
  return true;
}

// The header at the block, if any, and whether a walk with no file open
// would find none there. Where the detection scan saw no keyed signature,
// the text kinds alone are probed; a window past the medium's end, or after
// a short read, is probed whole. A block where a walk with no file open would
// find no header extends the memo's stretch, even when a file is open: once
// that file is cut short, the look-back walks those blocks again with none.
static format_stats *probe_block(pass_walk *p, bool none_open, bool came_quiet, bool *quiet)
{
  bool keyed_or_unknown = false;
  const bool whole_window = p->offset + p->walk.read_size <= p->disk->real_size;
  const bool reads_whole = p->walk.reads_whole;
  format_stats *found = reads_whole && whole_window && keyed_sectors_none_at(&p->keyed_cursor, p->offset)
                            ? p->walk.probe_unkeyed_header(0)
                            : p->walk.probe_header_noting(0, &keyed_or_unknown);
  *quiet = found == nullptr && reads_whole &&
           (none_open || (whole_window && keyed_sectors_quiet_until(&p->keyed_cursor, p->offset) > p->offset) ||
            p->walk.quiet_with_none_open(0, keyed_or_unknown));
  if (*quiet)
    walk_memo_quiet(&p->state.memo, p->offset, came_quiet);
  else
    walk_memo_break(&p->state.memo);
  return found;
}

// A header inside the open file, short of its declared size, starts no file;
// the first one is marked for a look back. False when the pass must end.
static bool note_inner_header(pass_walk *p, format_stats *found)
{
  if (p->inner_header != nullptr)
    return true;
  disk_extent *marked = search_space_mark_header(p->current, p->offset, found);
  if (marked == nullptr)
    return false;
  p->current = marked;
  p->inner_header = marked;
  return true;
}

// After the open file finished: carving goes on where the finish sent it
// (looking back from there first), or, for a rejected file, at the first
// header found inside it without reading the block the walk is at, or else
// on from the block. Whatever the verdict, the mark is let go (an accepted
// file's extents leave the space).
static walk_action after_finish(pass_walk *p, const finish_answer &finished, walk_action otherwise)
{
  disk_extent *inner = p->inner_header;
  p->inner_header = nullptr;
  if (finished.stop)
    return walk_action::stop;
  if (finished.next != nullptr)
    return jump_to(p, finished.next, walk_action::jump_back);
  if (finished.rejected && inner != nullptr)
    return jump_to(p, inner, walk_action::read_again);
  return otherwise;
}

// A header was found: the open file ends before it and the new file opens,
// unless the finish sent the walk elsewhere. `cut_rejected` learns whether a
// file it cut short was rejected.
static walk_action open_found_file(pass_walk *p, format_stats *found, bool *cut_rejected)
{
  disk_extent *marked = search_space_mark_header(p->current, p->offset, found);
  if (marked == nullptr)
    return walk_action::stop;
  p->current = marked;
  p->fresh->header_extent = p->current;
  p->fresh->location.start = p->offset;
  const bool had_file = p->open->stats != nullptr;
  const finish_answer finished = finish_open_file(&p->state, p->open);
  if (had_file)
    *cut_rejected = finished.rejected;
  const walk_action action = after_finish(p, finished, walk_action::step_on);
  if (action == walk_action::step_on)
    copy_file_recovery(p->open, p->fresh);
  return action;
}

// A newly opened file gets its carved name and the reader its checks read
// through. False when there is no memory for the reader.
static bool name_open_file(pass_walk *p)
{
  file_recovery *open = p->open;
  const uint64_t first_byte = open->location.start;
  const uint64_t partition_offset = p->args->partition_offset;
  const uint64_t sector = first_byte > partition_offset ? (first_byte - partition_offset) / p->sector_size : 0;
  const char *extension = open->extension != nullptr ? open->extension : open->stats->descriptor->extension;
  carved_file_name(open->filename, sizeof(open->filename), p->args->status, sector, extension);
  open->reader = fragment_reader_new(p->head, open->header_extent, p->disk, &p->state.cancel_byte, refresh_cancel);
  if (open->reader == nullptr)
    return false;
  open->reader->user = &p->state;
  open->reader->buffers = &p->buffers;
  open->reader->view = &p->walk.view;
  open->reader->gate = p->hooks->gate;
  return true;
}

// The block joins the open file's extents with the data flag given. False
// when there is no memory to split the extent.
static bool add_block(pass_walk *p, uint32_t flag)
{
  disk_extent *added = file_add_data(p->current, p->offset, flag);
  if (added == nullptr)
    return false;
  p->current = added;
  return true;
}

// An ext2 indirect block inside the open file, kept in its extents without
// the data flag, is none of its data. True when the file reached its
// maximum size.
static bool skip_ext2_indirect_block(pass_walk *p)
{
  p->open->bytes_spanned += p->block_size;
  p->walk.replace_block_with_previous();
  return reached_maximum(*p->open);
}

// The file was carved block by block before the look-back: its extents are
// taken whole up to where the look-back started, and the walk goes on there
// without reading the block it is at.
static walk_action take_extents_before_look_back(pass_walk *p, uint64_t look_back_start)
{
  file_recovery *open = p->open;
  disk_extent *extent = open->header_extent;
  while (extent != p->head && extent->start != look_back_start) {
    open->file_size += extent->end - extent->start + 1;
    extent = extent->next;
  }
  open->bytes_spanned = open->file_size;
  if (extent != p->head) {
    p->current = extent;
    p->offset = extent->start;
  }
  return walk_action::read_again;
}

static bool ext2_indirect_blocks_skipped(int status)
{
  return status == STATUS_EXT2_ON || status == STATUS_EXT2_ON_SAVE_EVERYTHING;
}

// The block joins the open file, which may end with it. Right after a
// look-back brought the walk to this file's header, the file is taken whole
// up to where the look-back started when a rejection cut the last file short
// at a header or its format has no block check.
static walk_action grow_open_file(pass_walk *p, const look_back &back, bool cut_rejected)
{
  file_recovery *open = p->open;
  bool finish = false;
  if (ext2_indirect_blocks_skipped(p->args->status) && open->bytes_spanned >= 12ULL * p->block_size &&
      is_ext2_indirect_block(p->walk.block, p->block_size)) {
    if (!add_block(p, 0))
      return walk_action::stop;
    finish = skip_ext2_indirect_block(p);
  } else if (back.to_header && (cut_rejected || open->block_check == nullptr)) {
    return take_extents_before_look_back(p, back.start);
  } else {
    if (!add_block(p, 1))
      return walk_action::stop;
    finish = p->walk.follow_open_file(p->hooks->gate);
  }
  if (!finish)
    return walk_action::step_on;
  return after_finish(p, finish_open_file(&p->state, open), walk_action::step_on);
}

// One block: answers what the walk does next, and whether a walk with no
// file open would find no header at it.
static walk_action carve_block(pass_walk *p, bool came_quiet, const look_back &back, bool *cut_rejected,
                               bool *quiet)
{
  *quiet = false;
  const bool none_open = p->open->stats == nullptr;
  if (none_open && p->walk.reads_whole && (skip_walked_stretch(p, came_quiet) || skip_quiet_sectors(p, came_quiet)))
    return walk_action::read_again;
  format_stats *found = probe_block(p, none_open, came_quiet, quiet);
  if (found != nullptr && p->walk.short_of_declared_size()) {
    if (!note_inner_header(p, found))
      return walk_action::stop;
    found = nullptr;
  }
  if (found != nullptr) {
    const walk_action action = open_found_file(p, found, cut_rejected);
    if (action != walk_action::step_on)
      return action;
  }
  if (p->open->stats == nullptr)
    return walk_action::step_on;
  if (p->open->filename[0] == '\0' && !name_open_file(p))
    return walk_action::stop;
  return grow_open_file(p, back, *cut_rejected);
}

// On to the next block; at the space's end the open file is finished.
static walk_action step_on(pass_walk *p)
{
  p->current = next_block(p->current, &p->offset, p->block_size);
  if (p->current != p->head || p->open->stats == nullptr)
    return walk_action::step_on;
  const finish_answer finished = finish_open_file(&p->state, p->open);
  if (finished.next == p->head)
    return finished.stop ? walk_action::stop : walk_action::step_on;
  const walk_action action = after_finish(p, finished, walk_action::step_on);
  // From the space's end carving goes on where the finish sent it, with no look-back.
  return action == walk_action::jump_back ? walk_action::read_again : action;
}

int carve_pass(const carve_pass_args *args, const carve_pass_hooks *hooks)
{
  if (search_space_empty(args->head) || args->block_size == 0 || args->disk == nullptr)
    return 0;
  pass_walk p(args, hooks);
  if (!p.walk.ready())
    return 0;
  place_at_resume_sector(&p);
  p.furthest = p.offset;
  p.walk.fill(p.disk, p.offset, hooks->gate);
  if (args->run->keyed.read_size == p.walk.read_size)
    p.keyed_cursor.map = &args->run->keyed;

  bool came_quiet = false;
  look_back back = {false, 0};
  // Whether the last file a new header cut short was rejected.
  bool cut_rejected = false;
  while (p.current != p.head) {
    const uint64_t block_offset = p.offset;
    if (cancelled(hooks) > 0) {
      *args->resume_sector = p.offset / p.sector_size;
      return 1;
    }
    bool quiet = false;
    walk_action action = carve_block(&p, came_quiet, back, &cut_rejected, &quiet);
    back = look_back{false, 0};
    if (action == walk_action::step_on) {
      action = step_on(&p);
    } else if (action == walk_action::jump_back) {
      back.start = p.current->start;
      back.to_header = prev_header_extent(p.head, &p.current, &p.offset, &args->run->look_back) == 0;
    }
    if (action == walk_action::stop || p.current == p.head)
      break;
    came_quiet = action == walk_action::step_on && quiet;
    move_to_offset(&p, block_offset, action == walk_action::step_on);
  }
  return 0;
}

enum { ENOUGH_HEADERS = 9, FEW_HEADERS = 3 };
static const uint64_t FEW_HEADERS_BUDGET = 0x80000000ULL;  // 2 GiB read without 3 headers
static const time_t OFFSET_SCAN_TIME_BUDGET = 45;

static int offset_scan(carve_run *run, disk_desc *disk, search_space *head, uint32_t block_size,
                       unsigned int *header_count, bool *few_headers, const carve_pass_hooks *hooks)
{
  const time_t started = time(nullptr);
  block_buffer walk(block_size, &run->index);
  if (!walk.ready())
    return 1;
  file_recovery *followed = walk.open;
  disk_extent *extent = head->next;
  uint64_t offset = extent->start;
  walk.fill(disk, offset, nullptr);
  uint64_t refilled = 0;
  // The run's first scan notes, sector by sector, where keyed signatures
  // may lie and where a probe with no file open finds a header, for as long
  // as it reads whole and goes straight on.
  keyed_sectors *keyed = &run->keyed;
  const bool noting = keyed->sector_size == 0 && block_size == disk_sector_size(disk) && !walk.last_read_short;
  if (noting)
    keyed_sectors_begin(keyed, offset, block_size, walk.read_size);
  for (;;) {
    bool keyed_or_unknown = true;
    format_stats *found = noting ? walk.probe_header_noting(1, &keyed_or_unknown) : walk.probe_header(1);
    if (noting && keyed->recording)
      keyed_sectors_note(keyed, offset,
                         (keyed_or_unknown ? unsigned(SECTOR_KEYED) : 0u) |
                             (found != nullptr || !walk.quiet_with_none_open(0, keyed_or_unknown) ? unsigned(SECTOR_CANDIDATE)
                                                                                                 : 0));
    if (found != nullptr && walk.short_of_declared_size())
      found = nullptr;
    if (found != nullptr) {
      copy_file_recovery(followed, walk.fresh);
      extent = search_space_mark_header(extent, offset, found);
      if (extent == nullptr)
        return 1;
      ++*header_count;
    }
    if (followed->stats != nullptr && walk.follow_open_file(nullptr))
      reset_file_recovery(followed);
    const bool out_of_time = time(nullptr) - started > OFFSET_SCAN_TIME_BUDGET;
    if (*header_count > ENOUGH_HEADERS || (refilled > FEW_HEADERS_BUDGET && *header_count < FEW_HEADERS) ||
        out_of_time) {
      if (*header_count < FEW_HEADERS)
        *few_headers = true;
      return out_of_time ? 1 : 0;
    }
    const uint64_t previous_offset = offset;
    extent = next_block(extent, &offset, block_size);
    if (extent == head)
      break;
    if (walk.move_on(disk, previous_offset, offset, true, hooks->gate)) {
      refilled += walk.chunk;
      if (walk.last_read_short)
        keyed_sectors_end(keyed);
    }
    if (cancelled(hooks) > 0)
      return 1;
  }
  return 0;
}

int find_offset_scan(carve_run *run, disk_desc *disk, search_space *head, uint32_t block_size,
                     unsigned int *header_count, bool *few_headers, const carve_pass_hooks *hooks)
{
  if (search_space_empty(head) || block_size == 0 || disk == nullptr)
    return 0;
  const int answer = offset_scan(run, disk, head, block_size, header_count, few_headers, hooks);
  keyed_sectors_end(&run->keyed);
  return answer;
}
