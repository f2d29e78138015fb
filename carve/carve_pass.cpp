// The per-block path only moves pointers inside one buffer, probes and runs
// the block check; disk reads, progress and file finishes are the rare steps.
#include "carve/carve_pass.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "carve/block_walk.h"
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
  uint64_t read_errors;   // the disk's count when that check began
};

// Lets a long footer search notice a cancel.
static void refresh_cancel(fragment_reader *reader)
{
  pass_state *state = (pass_state *)reader->user;
  if (state != nullptr)
    state->cancel_byte = cancelled(state->hooks) > 0 ? 1 : 0;
}

// A rejection is kept only when nothing but the bytes and the record made
// it: no cancel reached the check and the disk read all that was asked.
static bool rejection_is_lasting(void *user)
{
  const pass_state *state = static_cast<const pass_state *>(user);
  return state->cancel_byte == 0 && state->args->disk->read_errors == state->read_errors;
}

// Put in the record's place of its final check for the finish: the check,
// or the rejection the memo holds for the same record.
static void final_check_through_memo(file_recovery *rec)
{
  pass_state *state = static_cast<pass_state *>(rec->reader->user);
  rec->final_check = state->checked;
  state->read_errors = state->args->disk->read_errors;
  walk_memo_final_check(&state->memo, rec, rejection_is_lasting, state);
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
  if (hooks->gate != nullptr)
    hooks->gate(1);
  disk_extent *answer = finish_carved_file(rec, args->paranoid, args->file_count, args->block_size, args->head,
                                           args->status, args->disk, hooks->collect);
  if (hooks->gate != nullptr)
    hooks->gate(0);
  if (rec->final_check == final_check_through_memo)
    rec->final_check = state->checked;  // not run: the status saves everything
  if (had_file && rec->file_size != 0)
    walk_memo_removed(&state->memo, first_byte,
                      answer != nullptr && answer != args->head ? answer->start - 1 : UINT64_MAX);
  if (had_file && hooks->finished != nullptr && hooks->finished(hooks->user, rec) != 0)
    state->stop = true;
  return answer;
}

int carve_pass(const carve_pass_args *args, const carve_pass_hooks *hooks)
{
  search_space *head = args->head;
  if (search_space_empty(head) || args->block_size == 0 || args->disk == nullptr)
    return 0;
  disk_desc *disk = args->disk;
  const uint32_t block_size = args->block_size;
  const uint32_t sector_size = disk_sector_size(disk);
  const int status = args->status;
  pass_state state;
  state.args = args;
  state.hooks = hooks;
  state.cancel_byte = 0;
  state.stop = false;
  walk_memo_init(&state.memo, block_size);
  state.checked = nullptr;
  state.read_errors = 0;
  block_buffer walk(block_size, &args->run->index);
  file_recovery *const open = walk.open;
  file_recovery *const fresh = walk.fresh;
  reader_buffers buffers;
  reader_buffers_init(&buffers);

  disk_extent *current = head->next;
  uint64_t offset = current->start;
  if (*args->resume_sector != 0) {
    const uint64_t resume_at = *args->resume_sector * sector_size;
    current = head->prev;
    for (disk_extent *extent = head->next; extent != head; extent = extent->next) {
      if (resume_at >= extent->start && resume_at <= extent->end) {
        current = extent;
        break;
      }
    }
    offset = resume_at >= current->start && resume_at <= current->end ? resume_at : current->start;
  }
  uint64_t furthest = offset;
  walk.fill(disk, offset, hooks->gate);
  unsigned int short_reads = 0;
  // Quiet stretches are trusted only while every read came back whole.
  bool reads_whole = !walk.last_read_short;
  bool quiet_step = false;  // the last block was quiet and the walk stepped on from it
  bool jump_back = false;
  bool rejection_mark = false;
  uint64_t look_back_start = 0;
  int answer = 0;
  // Where the detection scan saw no keyed signature, the text kinds alone
  // are probed; a window past the medium's end, or after a short read, is
  // probed whole.
  const bool keyed_known = args->run->keyed.read_size == walk.read_size;
  keyed_sectors_cursor keyed_cursor{keyed_known ? &args->run->keyed : nullptr, 0};
  // From the block at `from` to the one at `offset`, reading when the
  // buffer does not hold it.
  auto move_to_offset = [&](uint64_t from, bool keep_previous) {
    if (!walk.move_on(disk, from, offset, keep_previous, hooks->gate))
      return;
    if (walk.last_read_short) {
      reads_whole = false;
      walk_memo_forget_stretches(&state.memo);
      if (++short_reads > 16) {
        walk.forget_last_fill();
        short_reads = 0;
      }
    }
    furthest = offset > furthest ? offset : furthest;
    if (hooks->progress != nullptr)
      hooks->progress(hooks->user, furthest);
  };

  while (current != head && !state.stop) {
    const uint64_t block_offset = offset;
    bool move_next = true;
    bool straight_to_read = false;
    if (cancelled(hooks) > 0) {
      *args->resume_sector = offset / sector_size;
      answer = 1;
      break;
    }
    const bool came_quiet = quiet_step;
    quiet_step = false;
    const bool none_open = open->stats == nullptr;
    if (none_open && reads_whole) {
      // Back in a stretch already walked with no file open: go on from its
      // last block.
      const uint64_t last = walk_memo_skip(&state.memo, offset, came_quiet);
      disk_extent *holder = current;
      while (last != offset && holder != head && holder->end < last)
        holder = holder->next;
      if (last != offset && holder != head && last >= holder->start && (last - holder->start) % block_size == 0) {
        current = holder;
        offset = last;
        move_to_offset(block_offset, false);
        continue;
      }
      if (last != offset)
        walk_memo_forget_stretches(&state.memo);
    }
    format_stats *found =
        reads_whole && offset + walk.read_size <= disk->real_size && keyed_sectors_none_at(&keyed_cursor, offset)
            ? walk.probe_unkeyed_header(0)
            : walk.probe_header(0);
    if (none_open && found == nullptr && reads_whole)
      walk_memo_quiet(&state.memo, offset, came_quiet);
    else
      walk_memo_break(&state.memo);
    if (found != nullptr) {
      current = search_space_mark_header(current, offset, found);
      fresh->header_extent = current;
      fresh->location.start = offset;
      const bool had_file = open->stats != nullptr;
      disk_extent *next = finish_open_file(&state, open);
      if (next != nullptr) {
        current = next;
        offset = next->start;
        move_next = false;
      }
      if (had_file)
        rejection_mark = open->file_size == 0;
      reset_file_recovery(open);
      if (move_next)
        copy_file_recovery(open, fresh);
      if (state.stop)
        break;
    }
    if (open->stats != nullptr && open->filename[0] == '\0') {
      const uint64_t first_byte = open->location.start;
      const uint64_t sector =
          first_byte > args->partition_offset ? (first_byte - args->partition_offset) / sector_size : 0;
      const char *extension = open->extension != nullptr ? open->extension : open->stats->descriptor->extension;
      carved_file_name(open->filename, sizeof(open->filename), status, sector, extension);
      open->reader = fragment_reader_new(head, open->header_extent, disk, &state.cancel_byte, refresh_cancel);
      open->reader->user = &state;
      open->reader->buffers = &buffers;
      open->reader->view = &walk.view;
    }
    if (open->stats != nullptr) {
      bool finish = false;
      if ((status == STATUS_EXT2_ON || status == STATUS_EXT2_ON_SAVE_EVERYTHING) &&
          open->bytes_spanned >= 12ULL * block_size && is_ext2_indirect_block(walk.block, block_size)) {
        current = file_add_data(current, offset, 0);
        open->bytes_spanned += block_size;
        walk.replace_block_with_previous();
        finish = reached_maximum(*open);
      } else {
        bool fast_forward = false;
        if (jump_back) {
          jump_back = false;
          fast_forward = rejection_mark || open->block_check == nullptr;
        }
        if (fast_forward) {
          // The file was carved block by block before the look-back: take
          // its extents whole up to where the look-back started.
          disk_extent *extent = open->header_extent;
          while (extent != head && extent->start != look_back_start) {
            open->file_size += extent->end - extent->start + 1;
            extent = extent->next;
          }
          open->bytes_spanned = open->file_size;
          if (extent != head) {
            current = extent;
            offset = extent->start;
          }
          move_next = false;
          straight_to_read = true;
        } else {
          current = file_add_data(current, offset, 1);
          finish = walk.follow_open_file(hooks->gate);
        }
      }
      if (finish) {
        disk_extent *next = finish_open_file(&state, open);
        if (next != nullptr) {
          current = next;
          offset = next->start;
          move_next = false;
        }
        reset_file_recovery(open);
        if (state.stop)
          break;
      }
    }
    if (!straight_to_read) {
      if (move_next) {
        quiet_step = none_open && found == nullptr;
        current = next_block(current, &offset, block_size);
      } else {
        look_back_start = current->start;
        jump_back = prev_header_extent(head, &current, &offset, &args->run->look_back) == 0;
      }
      if (current == head && open->stats != nullptr) {
        disk_extent *next = finish_open_file(&state, open);
        reset_file_recovery(open);
        if (next != nullptr && next != head) {
          current = next;
          offset = next->start;
          move_next = false;
        }
      }
    }
    if (current == head || state.stop)
      break;
    move_to_offset(block_offset, move_next);
  }
  // A file still open was cut short by a cancel: it is not added.
  if (open->reader != nullptr)
    fragment_reader_free(open->reader);
  reader_buffers_free(&buffers);
  return answer;
}

enum { ENOUGH_HEADERS = 9, FEW_HEADERS = 3 };
static const uint64_t FEW_HEADERS_BUDGET = 0x80000000ULL;  // 2 GiB read without 3 headers
static const time_t OFFSET_SCAN_TIME_BUDGET = 45;

static int offset_scan(carve_run *run, disk_desc *disk, search_space *head, uint32_t block_size,
                       unsigned int *header_count, bool *few_headers, const carve_pass_hooks *hooks)
{
  const time_t started = time(nullptr);
  block_buffer walk(block_size, &run->index);
  file_recovery *followed = walk.open;
  disk_extent *extent = head->next;
  uint64_t offset = extent->start;
  walk.fill(disk, offset, nullptr);
  uint64_t refilled = 0;
  // The run's first scan notes, sector by sector, where keyed signatures
  // may lie, for as long as it reads whole and goes straight on.
  keyed_sectors *keyed = &run->keyed;
  const bool noting = keyed->sector_size == 0 && block_size == disk_sector_size(disk) && !walk.last_read_short;
  if (noting)
    keyed_sectors_begin(keyed, offset, block_size, walk.read_size);
  for (;;) {
    bool keyed_or_unknown = true;
    format_stats *found = noting ? walk.probe_header_noting(1, &keyed_or_unknown) : walk.probe_header(1);
    if (noting)
      keyed_sectors_note(keyed, offset, keyed_or_unknown);
    if (found != nullptr) {
      copy_file_recovery(followed, walk.fresh);
      extent = search_space_mark_header(extent, offset, found);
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
