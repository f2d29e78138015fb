/*
 * Runs carving passes one status after another until the sequence says quit, and writes the files
 * found into numbered folders named after a base path. Each pass calls back two hooks that share
 * one text_pass: one writes an accepted file while its extents are still in the space, the other
 * keeps copies of files rejected in a brute-force pass. After the pass those copies are tried
 * again as two-fragment files. Folder numbering, the failure flag and the result carry over
 * between passes, while the list of rejected files is emptied after each.
 */
#include "carve/carve_text_pass.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "carve/carve_brute_force.h"
#include "carve/carve_pass.h"
#include "carve/carve_stats_log.h"
#include "carve/catalogue.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

namespace {

enum { COPY_CHUNK = 512 * 1024 };

// Indexed by the status value, so the order must match the STATUS_ constants.
const char *const status_names[] = {"STATUS_FIND_OFFSET",
                                    "STATUS_UNFORMAT",
                                    "STATUS_EXT2_ON",
                                    "STATUS_EXT2_ON_BF",
                                    "STATUS_EXT2_OFF",
                                    "STATUS_EXT2_OFF_BF",
                                    "STATUS_EXT2_ON_SAVE_EVERYTHING",
                                    "STATUS_EXT2_OFF_SAVE_EVERYTHING",
                                    "STATUS_QUIT"};

// What the hooks share during one carve_text_pass call, handed to them as `user`.
struct text_pass {
  const message_sink *messages;
  disk_desc *disk;
  const part_desc *part;
  std::string base;
  // Set before each pass: the hooks take the file name's form and the brute-force test from it.
  int status;
  unsigned int folder;
  // Files written whole into the current folder; failed writes do not use up a place.
  unsigned int in_folder;
  bool folder_made;
  // Once set, no more files are written and the call ends with -1, though the passes still run to
  // the end.
  bool folder_failed;
  carve_text_result *result;
  std::deque<file_recovery> rejected;  // in a brute-force pass, the files whose final check failed
};

// A new folder every 500 files; a name already present on the target is skipped.
bool next_folder(text_pass *t)
{
  if (t->folder_made && t->in_folder < CARVE_TEXT_FILES_PER_FOLDER)
    return true;
  // If base.1 and base.2 already exist, the first folder made is base.3. The bound keeps a target
  // full of such names from holding the loop forever.
  for (unsigned int tries = 0; tries < 100000; tries++) {
    t->folder++;
    const std::string path = t->base + "." + std::to_string(t->folder);
    if (mkdir(path.c_str(), 0775) == 0) {
      t->folder_made = true;
      t->in_folder = 0;
      t->result->last_folder = t->folder;
      return true;
    }
    // Any other error, such as a missing parent directory, would most likely meet the next number
    // too, so the search ends.
    if (errno != EEXIST) {
      sink_printf(t->messages, LOG_LEVEL_ERROR, "Cannot create file %s: %s\n", path.c_str(), strerror(errno));
      return false;
    }
  }
  return false;
}

// Writes the file's bytes: its data extents from the header on, exactly its size.
bool write_carved(text_pass *t, search_space *head, const file_recovery *rec, const std::string &path)
{
  FILE *out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    sink_printf(t->messages, LOG_LEVEL_ERROR, "Cannot create file %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  std::vector<unsigned char> buffer(COPY_CHUNK);
  uint64_t left = rec->file_size;
  bool ok = true;
  // The list is circular: reaching `head` means the extents ran out before the size was met.
  for (const disk_extent *e = rec->header_extent; ok && e != nullptr && e != head && left > 0; e = e->next) {
    // Skipped extents do not count towards the size, so `left` falls by data bytes alone.
    if (e->data == 0)
      continue;
    for (uint64_t at = e->start; ok && at <= e->end && left > 0;) {
      const uint64_t in_extent = e->end - at + 1;
      // Takes the least of what the file lacks, what the extent holds and the buffer's size:
      // 700000 bytes in one large extent go out as 524288 and then 175712.
      uint64_t n = left < in_extent ? left : in_extent;
      n = n < (uint64_t)COPY_CHUNK ? n : (uint64_t)COPY_CHUNK;
      // An unreadable stretch is written as the zeros the read left.
      if (t->disk->pread(t->disk, buffer.data(), (unsigned int)n, at) != (int)n)
        sink_printf(t->messages, LOG_LEVEL_ERROR, "Skipping sector %10lu/%lu\n",
                    (unsigned long)(at / disk_sector_size(t->disk)),
                    (unsigned long)((t->part->part_offset + t->part->part_size) / disk_sector_size(t->disk)));
      if (fwrite(buffer.data(), 1, (size_t)n, out) != n) {
        sink_printf(t->messages, LOG_LEVEL_ERROR, "Cannot write to file %s:%s\n", path.c_str(), strerror(errno));
        ok = false;
      }
      at += n;
      left -= n;
    }
  }
  if (fclose(out) != 0)
    ok = false;
  // A file cut short, by a failed write or by too few extents, is deleted so that no partial file
  // stays in the folder.
  if (!ok || left != 0)
    remove(path.c_str());
  return ok && left == 0;
}

void collect(void *user, search_space *head, file_recovery *rec, uint32_t /*block_size*/)
{
  text_pass *t = static_cast<text_pass *>(user);
  if (rec->file_size == 0 || t->folder_failed)
    return;
  if (rec->stats->descriptor != nullptr && rec->stats->descriptor->recover == 0)
    return;
  if (!next_folder(t)) {
    t->folder_failed = true;
    return;
  }
  const uint32_t ss = disk_sector_size(t->disk);
  // Counted from the partition, while the message's second number counts from the disk's start.
  // With the partition at byte 1048576, a header at 1050624 and 512-byte sectors, they are 4 and
  // 2052.
  const uint64_t sector = (rec->location.start - t->part->part_offset) / ss;
  char name[64];
  carved_file_name(name, sizeof(name), t->status, sector,
                   rec->extension != nullptr && rec->extension[0] != '\0' ? rec->extension : "");
  // A format without an extension gives "f<sector>" without the dot.
  if (rec->extension == nullptr || rec->extension[0] == '\0')
    name[strlen(name) - 1] = '\0';
  const std::string path = t->base + "." + std::to_string(t->folder) + "/" + name;
  sink_printf(t->messages, LOG_LEVEL_INFO, "%s header found at sector %lu\nfile_recovery.location.start=%lu\n",
              rec->extension != nullptr ? rec->extension : "", (unsigned long)sector,
              (unsigned long)(rec->location.start / ss));
  if (write_carved(t, head, rec, path)) {
    t->in_folder++;
    t->result->files_written++;
    // Called once the file is closed and complete, so the hook may open it by its path.
    if (rec->rename_hook != nullptr)
      rec->rename_hook(path.c_str());
  } else {
    t->result->write_errors++;
  }
}

bool is_brute_force(int status) { return status == STATUS_EXT2_ON_BF || status == STATUS_EXT2_OFF_BF; }

// Keeps a file for joining when its format has a final check, it ended with size 0 and an error
// offset was noted. The answer is 0 in every case, so the pass goes on.
int remember_rejected(void *user, file_recovery *rec)
{
  text_pass *t = static_cast<text_pass *>(user);
  if (is_brute_force(t->status) && rec->file_size == 0 && rec->final_check != nullptr && rec->offset_error != 0 &&
      rec->header_extent != nullptr) {
    t->rejected.emplace_back();
    copy_file_recovery(&t->rejected.back(), rec);
    // join_rejected searches from this offset, not from the extent pointer, since the space keeps
    // changing after this.
    t->rejected.back().location.start = rec->header_extent->start;
  }
  return 0;
}

// Joins each file the pass rejected with a second fragment found after it,
// writes it, and takes both fragments out of the space.
void join_rejected(text_pass *t, search_space *space, uint32_t block_size, uint32_t *file_count)
{
  for (file_recovery &rec : t->rejected) {
    brute_force_join join;
    // A failed folder skips the costly search, but the loop goes on to the clean-up below.
    if (t->folder_failed ||
        !brute_force_find(t->disk, space, &rec, rec.location.start, block_size, BRUTE_FORCE_BUDGET, &join))
      continue;
    if (!next_folder(t)) {
      t->folder_failed = true;
      continue;
    }
    const uint32_t ss = disk_sector_size(t->disk);
    // A rejected file may carry no extension of its own; its format's then names it.
    const char *extension = rec.extension != nullptr ? rec.extension : rec.stats->descriptor->extension;
    char name[64];
    carved_file_name(name, sizeof(name), t->status, (join.header - t->part->part_offset) / ss, extension);
    const std::string path = t->base + "." + std::to_string(t->folder) + "/" + name;
    sink_printf(t->messages, LOG_LEVEL_INFO, "%s multiple fragment %llu -> %llu\n", path.c_str(),
                (unsigned long long)((join.header + join.first_length) / ss),
                (unsigned long long)(join.second_start / ss));
    if (brute_force_write(t->disk, &join, block_size, path.c_str(), t->messages) != 0) {
      t->result->write_errors++;
      continue;
    }
    t->in_folder++;
    t->result->files_written++;
    (*file_count)++;
    const uint64_t second = join.file_size - join.first_length;
    // The second fragment leaves the space in whole blocks. With a file size of 10000, a first
    // length of 8192 and blocks of 4096, 1808 bytes remain and one full block is removed. Both
    // removals follow a successful write, so a later rejected file cannot claim the same blocks,
    // and a failed one leaves them in place.
    const uint64_t second_blocks = (second + block_size - 1) / block_size;
    search_space_remove(space, join.header, join.header + join.first_length - 1);
    search_space_remove(space, join.second_start, join.second_start + second_blocks * block_size - 1);
  }
  for (file_recovery &rec : t->rejected)
    reset_file_recovery(&rec);
  t->rejected.clear();
}

}  // namespace

int carve_text_pass(disk_desc *disk, const part_desc *part, carve_run *run, search_space *space,
                    uint32_t block_size, const carve_text_options *options, const char *output_base,
                    carve_text_result *result)
{
  memset(result, 0, sizeof(*result));
  text_pass t = {&run->messages, disk, part, output_base, 0, 0, 0, false, false, result, {}};
  // The block size is the caller's: the run starts after settling it.
  int status =
      carve_next_status(STATUS_FIND_OFFSET, options->paranoid, options->keep_corrupted, options->mode_ext2);
  const time_t started = time(nullptr);
  for (unsigned int pass = 0;; pass++) {
    // Logged before the quit test, so the last such line names STATUS_QUIT and has no pass behind
    // it.
    sink_printf(t.messages, LOG_LEVEL_INFO, "Pass %u (blocksize=%u) %s\n", pass, block_size, status_names[status]);
    if (status == STATUS_QUIT)
      break;
    t.status = status;
    uint32_t file_count = 0;
    // Zero starts each pass at the beginning of the space.
    uint64_t resume = 0;
    const carve_pass_args args = {run,    disk,     space, part->part_offset, block_size, status, options->paranoid,
                                  &resume, &file_count};
    // Without a cancel hook carve_pass has no reason to answer 1, so its answer is not looked at
    // below.
    const carve_pass_hooks hooks = {&t, nullptr, nullptr, collect, remember_rejected, nullptr};
    carve_pass(&args, &hooks);
    // Comes before the headers are counted, so that a joined file's header has left the space and
    // is not taken for an unrecovered one.
    join_rejected(&t, space, block_size, &file_count);
    const long elapsed = (long)(time(nullptr) - started);
    // Time since the first pass began, not this one's alone: 3725 seconds print as 1h02m05s.
    sink_printf(t.messages, LOG_LEVEL_INFO, "Elapsed time %uh%02um%02us\nPass %u +%u file%s\n",
                (unsigned int)(elapsed / 3600), (unsigned int)(elapsed / 60 % 60), (unsigned int)(elapsed % 60), pass,
                file_count, file_count > 1 ? "s" : "");
    // The headers still marked are the files this pass could not make.
    if (run->stats != nullptr)
      count_unrecovered_headers(run->stats, space);
    log_format_stats(run->stats, t.messages);
    status = carve_next_status(status, options->paranoid, options->keep_corrupted, options->mode_ext2);
  }
  log_unknown_data(space, nullptr, disk_sector_size(disk), options->keep_corrupted, 1, t.messages);
  log_format_stats_sorted(run->stats, t.messages);
  // Single write errors show in the result's counter and do not change this answer.
  return t.folder_failed ? -1 : 0;
}
