// Lists of listed entries: building, releasing and logging them.
#include <cstdlib>
#include <ctime>

#include "base/alloc.h"
#include "disk/dir/dir_listing.h"
#include "disk/io/disk_log.h"

namespace {

const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The ten characters of a directory listing's mode column.
void mode_text(unsigned int mode, char text[11])
{
  // The masked type is compared as a whole value, because types share bits: 0x6000 contains
  // 0x2000.
  switch (mode & DIR_MODE_TYPE) {
  case DIR_MODE_DIRECTORY: text[0] = 'd'; break;
  case DIR_MODE_REGULAR: text[0] = '-'; break;
  case 0xA000: text[0] = 'l'; break;
  case 0x2000: text[0] = 'c'; break;
  case 0x6000: text[0] = 'b'; break;
  case 0x1000: text[0] = 'p'; break;
  case 0xC000: text[0] = 's'; break;
  default: text[0] = '?'; break;
  }
  const char *const rwx = "rwxrwxrwx";
  // Shifting octal 0400 right walks from owner read (i = 0) to others' execute (i = 8).
  for (int i = 0; i < 9; i++)
    text[1 + i] = (mode & (0400 >> i)) ? rwx[i] : '-';
  // These three bits have no column of their own, so they overwrite an execute letter and must
  // come after the loop. Capitals mean the execute bit is off: 04755 gives rwsr-xr-x, 04644 gives
  // rwSr--r--.
  if (mode & 04000)
    text[3] = (mode & 0100) ? 's' : 'S';
  if (mode & 02000)
    text[6] = (mode & 010) ? 's' : 'S';
  if (mode & 01000)
    text[9] = (mode & 01) ? 't' : 'T';
  text[10] = '\0';
}

}  // namespace

// Links a new entry at the tail and leaves its other fields to the caller. An empty list must come
// with *last null, since only then is *first set. When allocation fails, the answer is null and
// the list is unchanged.
file_entry *file_entry_append(file_entry **first, file_entry **last)
{
  auto *entry = static_cast<file_entry *>(checked_malloc(sizeof(file_entry)));
  if (entry == nullptr)
    return nullptr;
  entry->prev = *last;
  if (*last != nullptr)
    (*last)->next = entry;
  else
    *first = entry;
  *last = entry;
  return entry;
}

// Answers how many entries were freed, 0 for a null list.
unsigned int file_list_free(file_entry *list)
{
  unsigned int count = 0;
  while (list != nullptr) {
    file_entry *next = list->next;
    free(list);
    list = next;
    count++;
  }
  return count;
}

// Answers 1 when at least one entry has a non-zero modification time whose local year is 2000 to
// 2012, otherwise 0.
int log_dir_listing(const disk_desc *disk, const dir_context *context, const file_entry *list)
{
  int recent = 0;
  if (context != nullptr)
    disk_info(disk, "Directory %s\n", context->current_directory);
  for (const file_entry *entry = list; entry != nullptr; entry = entry->next) {
    // Seventeen spaces, as wide as a formatted date, keep the columns aligned when the time is
    // zero or cannot be converted.
    char when[32] = "                 ";
    const time_t mtime = (time_t)entry->stat.mtime;
    struct tm local;
    if (entry->stat.mtime != 0 && localtime_r(&mtime, &local) != nullptr) {
      const int year = local.tm_year + 1900;
      if (year >= 2000 && year <= 2012)
        recent = 1;
      snprintf(when, sizeof(when), "%2d-%s-%4d %02d:%02d", local.tm_mday, month_names[local.tm_mon % 12], year,
               local.tm_hour, local.tm_min);
    }
    char mode[11];
    mode_text(entry->stat.mode, mode);
    disk_info(disk, "%s", entry->status == 1 ? "X" : " ");
    disk_info(disk, "%7lu %s %5u  %5u   %7llu %s ", (unsigned long)entry->inode, mode, (unsigned int)entry->stat.uid,
              (unsigned int)entry->stat.gid, (unsigned long long)entry->stat.size, when);
    if (context != nullptr && (context->flags & FLAG_FULLPATHNAME) != 0) {
      // The root already ends in a slash, so appending another would log "//name".
      if (context->current_directory[0] == '/' && context->current_directory[1] == '\0')
        disk_info(disk, "/");
      else
        disk_info(disk, "%s/", context->current_directory);
    }
    disk_info(disk, "%s\n", entry->name);
  }
  return recent;
}
