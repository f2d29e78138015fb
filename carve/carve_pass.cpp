// The per-block path only moves pointers inside one buffer, probes and runs
// the block check; disk reads, progress and file finishes are the rare steps.
#include "carve/carve_pass.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/message_sink.h"
#include "carve/block_walk.h"
#include "carve/carve_run.h"
#include "carve/fragment_reader.h"
#include "carve/walk_memo.h"
#include "disk/disk_desc.h"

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

// The sector is counted in 64 bits: names stay apart past 2 TiB.
void carved_file_name(char *name, size_t size, int status, uint64_t sector, const char *extension)
{
  snprintf(name, size, "%c%07llu.%s", saves_everything(status) ? 'b' : 'f', (unsigned long long)sector, extension);
}

static int cancelled(const carve_pass_hooks *hooks)
{
  return hooks->cancel != nullptr ? hooks->cancel(hooks->user) : 0;
}

// The state of one pass that the hooks and the reader's callback reach.
struct pass_state {
  const carve_pass_args *args;
  const carve_pass_hooks *hooks;
  std::atomic<uint8_t> cancel_byte;  // what the open file's reader watches
  bool stop;                         // the finished hook asked to end the pass
  walk_memo memo;
  ::final_check checked;  // the final check the memo stands in front of
  uint64_t read_failures; // the disk's count when that check began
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
  const pass_state *state = static_cast<const pass_state *>(user);
  return state->cancel_byte == 0 && state->args->disk->read_failures == state->read_failures;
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

// Put in the record's place of its final check for the finish: the check,
// or the rejection the memo holds for the same record.
static void final_check_through_memo(file_recovery *rec)
{
  pass_state *state = static_cast<pass_state *>(rec->reader->user);
  rec->final_check = state->checked;
  state->read_failures = state->args->disk->read_failures;
  const uint64_t walked = rec->file_size;
  rec->reader->unreadable = UINT64_MAX;
  walk_memo_final_check(&state->memo, rec, rejection_is_lasting, state);
  keep_if_failed_only_where_unreadable(rec, walked);
}

// Finishes the open file inside the gate and tells the hooks. Answers where
// carving goes on, or null.
static disk_extent *finish_open_file(pass_state *state, file_recovery *rec)
{
  const carve_pass_args *args = state->args;
  const carve_pass_hooks *hooks = state->hooks;
  const bool had_file = rec->stats != nullptr;
  const uint64_t first_byte = rec->location.start;
  state->cancel_byte = cancelled(hooks) > 0 ? 1 : 0;
  if (rec->final_check != nullptr && rec->reader != nullptr && rec->reader->user == state) {
    state->checked = rec->final_check;
    rec->final_check = final_check_through_memo;
  }
  read_gate_enter(hooks->gate);
  disk_extent *answer = finish_carved_file(rec, args->paranoid, args->file_count, args->block_size, args->head,
                                           args->status, args->disk, hooks->collect);
  read_gate_leave(hooks->gate);
  if (rec->final_check == final_check_through_memo)
    rec->final_check = state->checked;  // not run: the status saves everything
  if (had_file && rec->file_size != 0)
    walk_memo_removed(&state->memo, first_byte,
                      answer != nullptr && answer != args->head ? answer->start - 1 : UINT64_MAX);
  if (had_file && hooks->finished != nullptr && hooks->finished(hooks->user, rec) != 0)
    state->stop = true;
  return answer;
}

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
    state.stop = false;
    walk_memo_init(&state.memo, block_size);
    state.checked = nullptr;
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
  // Quiet stretches are trusted only while every read came back whole.
  bool reads_whole = true;
  bool quiet_block = false;  // the memo holds the block as quiet
  bool quiet_step = false;   // the last block was quiet and the walk stepped on from it
  bool jump_back = false;
  bool rejection_mark = false;
  // The first header met inside the open file before the size its header
  // declared, marked where it lies: a file rejected after all did not hold
  // those bytes, and carving goes back there.
  disk_extent *inner_header = nullptr;
  uint64_t look_back_start = 0;
  keyed_sectors_cursor keyed_cursor;
  // Of the block being walked: whether the walk steps on to the next block
  // (else it jumped), and whether it goes to the next block without reading.
  bool move_next = true;
  bool straight_to_read = false;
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
    p->reads_whole = false;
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

// Carving goes on at `next` (from a finish) rather than at the next block.
static void jump_to(pass_walk *p, disk_extent *next)
{
  p->current = next;
  p->offset = next->start;
  p->move_next = false;
  // Not a step on from the last block, even when the space's end finished
  // the file after that step.
  p->quiet_step = false;
}

// Back in a stretch already walked with no file open: goes on from its last
// block. True when the walk moved there.
static bool skip_walked_stretch(pass_walk *p, uint64_t block_offset, bool came_quiet)
{
  const uint64_t last = walk_memo_skip(&p->state.memo, p->offset, came_quiet);
  disk_extent *holder = p->current;
  while (last != p->offset && holder != p->head && holder->end < last)
    holder = holder->next;
  if (last != p->offset && holder != p->head && last >= holder->start &&
      (last - holder->start) % p->block_size == 0) {
    p->current = holder;
    p->offset = last;
    move_to_offset(p, block_offset, false);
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
static bool skip_quiet_sectors(pass_walk *p, uint64_t block_offset, bool came_quiet)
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
  walk_memo_quiet(&p->state.memo, p->offset, came_quiet);
  p->current = last_extent;
  p->offset = last;
  p->quiet_step = true;
  move_to_offset(p, block_offset, false);
  return true;
}

// The header at the block, if any. Where the detection scan saw no keyed
// signature, the text kinds alone are probed; a window past the medium's
// end, or after a short read, is probed whole. A block where a walk with no
// file open would find no header extends the memo's stretch, even when a file
// is open: once that file is cut short, the look-back walks those blocks
// again with none.
static format_stats *probe_block(pass_walk *p, bool none_open, bool came_quiet)
{
  bool keyed_or_unknown = false;
  const bool whole_window = p->offset + p->walk.read_size <= p->disk->real_size;
  format_stats *found = p->reads_whole && whole_window && keyed_sectors_none_at(&p->keyed_cursor, p->offset)
                            ? p->walk.probe_unkeyed_header(0)
                            : p->walk.probe_header_noting(0, &keyed_or_unknown);
  p->quiet_block = found == nullptr && p->reads_whole &&
                  (none_open || (whole_window && keyed_sectors_quiet_until(&p->keyed_cursor, p->offset) > p->offset) ||
                   p->walk.quiet_with_none_open(0, keyed_or_unknown));
  if (p->quiet_block)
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

// After the open file finished: a rejected one gives the headers found inside
// it back, carving going on at the first of them without reading the block
// the walk is at. Whatever the verdict, the mark is let go (an accepted
// file's extents leave the space).
static void back_to_inner_header(pass_walk *p, bool rejected)
{
  disk_extent *inner = p->inner_header;
  p->inner_header = nullptr;
  if (!rejected || inner == nullptr)
    return;
  p->current = inner;
  p->offset = inner->start;
  p->move_next = false;
  p->quiet_step = false;
  p->straight_to_read = true;
}

// A header was found: the open file ends before it and the new file opens,
// unless the finish sent the walk elsewhere. False when the pass must end.
static bool open_found_file(pass_walk *p, format_stats *found)
{
  disk_extent *marked = search_space_mark_header(p->current, p->offset, found);
  if (marked == nullptr)
    return false;
  p->current = marked;
  p->fresh->header_extent = p->current;
  p->fresh->location.start = p->offset;
  const bool had_file = p->open->stats != nullptr;
  disk_extent *next = finish_open_file(&p->state, p->open);
  if (next != nullptr)
    jump_to(p, next);
  if (had_file)
    p->rejection_mark = p->open->file_size == 0;
  back_to_inner_header(p, had_file && p->open->file_size == 0);
  reset_file_recovery(p->open);
  if (p->move_next)
    copy_file_recovery(p->open, p->fresh);
  return !p->state.stop;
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
static void take_extents_before_look_back(pass_walk *p)
{
  file_recovery *open = p->open;
  disk_extent *extent = open->header_extent;
  while (extent != p->head && extent->start != p->look_back_start) {
    open->file_size += extent->end - extent->start + 1;
    extent = extent->next;
  }
  open->bytes_spanned = open->file_size;
  if (extent != p->head) {
    p->current = extent;
    p->offset = extent->start;
  }
  p->move_next = false;
  p->straight_to_read = true;
}

static bool ext2_indirect_blocks_skipped(int status)
{
  return status == STATUS_EXT2_ON || status == STATUS_EXT2_ON_SAVE_EVERYTHING;
}

// The block joins the open file, which may end with it. False when the pass
// must end.
static bool grow_open_file(pass_walk *p)
{
  file_recovery *open = p->open;
  bool finish = false;
  if (ext2_indirect_blocks_skipped(p->args->status) && open->bytes_spanned >= 12ULL * p->block_size &&
      is_ext2_indirect_block(p->walk.block, p->block_size)) {
    if (!add_block(p, 0))
      return false;
    finish = skip_ext2_indirect_block(p);
  } else {
    bool fast_forward = false;
    if (p->jump_back) {
      p->jump_back = false;
      fast_forward = p->rejection_mark || open->block_check == nullptr;
    }
    if (fast_forward) {
      take_extents_before_look_back(p);
    } else {
      if (!add_block(p, 1))
        return false;
      finish = p->walk.follow_open_file(p->hooks->gate);
    }
  }
  if (!finish)
    return true;
  disk_extent *next = finish_open_file(&p->state, open);
  if (next != nullptr)
    jump_to(p, next);
  back_to_inner_header(p, open->file_size == 0);
  reset_file_recovery(open);
  return !p->state.stop;
}

// On to the next block, or back to the header extent a look-back picks after
// a finish; at the space's end the open file is finished.
static void step_on(pass_walk *p, bool quiet)
{
  if (p->move_next) {
    p->quiet_step = quiet;
    p->current = next_block(p->current, &p->offset, p->block_size);
  } else {
    p->look_back_start = p->current->start;
    p->jump_back = prev_header_extent(p->head, &p->current, &p->offset, &p->args->run->look_back) == 0;
  }
  if (p->current == p->head && p->open->stats != nullptr) {
    disk_extent *next = finish_open_file(&p->state, p->open);
    const bool rejected = p->open->file_size == 0;
    reset_file_recovery(p->open);
    if (next != nullptr && next != p->head)
      jump_to(p, next);
    back_to_inner_header(p, rejected);
  }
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
  p.reads_whole = !p.walk.last_read_short;
  if (args->run->keyed.read_size == p.walk.read_size)
    p.keyed_cursor.map = &args->run->keyed;

  while (p.current != p.head && !p.state.stop) {
    const uint64_t block_offset = p.offset;
    p.move_next = true;
    p.straight_to_read = false;
    if (cancelled(hooks) > 0) {
      *args->resume_sector = p.offset / p.sector_size;
      return 1;
    }
    const bool came_quiet = p.quiet_step;
    p.quiet_step = false;
    const bool none_open = p.open->stats == nullptr;
    if (none_open && p.reads_whole &&
        (skip_walked_stretch(&p, block_offset, came_quiet) || skip_quiet_sectors(&p, block_offset, came_quiet)))
      continue;
    format_stats *found = probe_block(&p, none_open, came_quiet);
    if (found != nullptr && p.walk.short_of_declared_size()) {
      if (!note_inner_header(&p, found))
        break;
      found = nullptr;
    }
    if (found != nullptr && !open_found_file(&p, found))
      break;
    if (p.open->stats != nullptr && p.open->filename[0] == '\0' && !name_open_file(&p))
      break;
    if (p.open->stats != nullptr && !grow_open_file(&p))
      break;
    if (!p.straight_to_read)
      step_on(&p, p.quiet_block);
    if (p.current == p.head || p.state.stop)
      break;
    move_to_offset(&p, block_offset, p.move_next);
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
