/*
 * Renders a partition as one text line and keeps a fixed-size screen of lines in memory.
 * partition_line builds its text in steps, each line_append adding at the current end of the
 * caller's buffer. screen_printf fills the screen from the top, with index as the line being
 * written, and the two readers after it give the lines back. Once index reaches SCREEN_LINES, no
 * more text is taken until screen_buffer_reset.
 */
#include "disk/text/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "disk/io/disk_desc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/part_desc.h"

// Indexed directly by part->status, so the letters must follow the order of the status constants
// up to STATUS_EXT_IN_EXT.
static const char status_letters[] = "DP*LEX";

// Appends to the partition line; the buffer stays terminated when full.
static void line_append(char *line, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void line_append(char *line, const char *format, ...)
{
  // A terminated buffer leaves a size of at least 1 here; with 199 characters used, only the
  // terminator fits and the new text is dropped.
  const size_t used = strlen(line);
  va_list ap;
  va_start(ap, format);
  vsnprintf(line + used, PARTITION_LINE_SIZE - used, format, ap);
  va_end(ap);
}

const char *partition_line(char *line, int flags, const disk_desc *disk, const part_desc *part)
{
  // line_append finds the end with strlen, so the buffer has to start as an empty string.
  line[0] = '\0';
  const arch_ops *arch = part->arch;
  // The disk's arch may be null as well, which is why the uses below test it again.
  if (arch == nullptr) {
    disk_error(disk, "BUG: No arch for a partition\n");
    arch = disk->arch;
  }
  if (flags & PART_LINE_ORDER) {
    if (part->status == STATUS_EXT_IN_EXT || part->order == 255)
      line_append(line, "   ");
    else
      line_append(line, "%2u ", (unsigned int)part->order);
  }
  char letter = ' ';
  // The range check guards the index into status_letters. A deleted partition with order 255 gets
  // no letter when the order is asked for, just as its number is left blank.
  if ((flags & PART_LINE_STATUS) && part->status >= 0 && part->status <= STATUS_EXT_IN_EXT &&
      !((flags & PART_LINE_ORDER) && part->status == STATUS_DELETED && part->order == 255))
    letter = status_letters[part->status];
  line_append(line, "%c", letter);
  const char *name = (arch != nullptr && arch->type_name != nullptr) ? arch->type_name(part) : nullptr;
  if (name != nullptr)
    line_append(line, " %-20s ", name);
  else if (arch != nullptr && arch->get_type_id != nullptr)
    line_append(line, " Sys=%02X               ", arch->get_type_id(part));
  else
    line_append(line, " Unknown              ");
  const uint64_t sector_size = disk_sector_size(disk);
  // Inclusive end: offset 1048576 with size 512 ends at byte 1049087, so both sector columns show
  // 2048. A zero size is kept apart because the -1 would land before the start, or wrap at offset
  // 0.
  const uint64_t last_byte = part->part_size != 0 ? part->part_offset + part->part_size - 1 : part->part_offset;
  if (disk->unit == UNIT_SECTOR) {
    line_append(line, " %10llu %10llu ", (unsigned long long)(part->part_offset / sector_size),
                (unsigned long long)(last_byte / sector_size));
  } else {
    line_append(line, "%5u %3u %2u %5u %3u %2u ", offset_to_cylinder(disk, part->part_offset),
                offset_to_head(disk, part->part_offset), offset_to_sector(disk, part->part_offset),
                offset_to_cylinder(disk, last_byte), offset_to_head(disk, last_byte), offset_to_sector(disk, last_byte));
  }
  line_append(line, "%10llu", (unsigned long long)(part->part_size / sector_size));
  // The precision caps the read at the array's size, so a name that fills its field needs no
  // terminator.
  if (part->entry_name[0] != '\0')
    line_append(line, " [%.*s]", (int)sizeof(part->entry_name), part->entry_name);
  if (part->label[0] != '\0')
    line_append(line, " [%.*s]", (int)sizeof(part->label), part->label);
  return line;
}

int screen_printf(text_screen *screen, const char *format, ...)
{
  if (screen == nullptr)
    return -1;
  char text[SCREEN_LINE_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  for (const char *p = text; *p != '\0'; p++) {
    if (screen->index >= SCREEN_LINES)
      return -1;
    if (*p == '\n') {
      screen->index++;
      continue;
    }
    char *line = screen->lines[screen->index];
    const size_t length = strlen(line);
    // One byte stays reserved for the terminator; after 255 characters the rest is dropped until a
    // newline moves to the next line.
    if (length + 1 < SCREEN_LINE_SIZE) {
      line[length] = *p;
      line[length + 1] = '\0';
    }
  }
  return 0;
}

void screen_buffer_reset(text_screen *screen)
{
  if (screen != nullptr)
    memset(screen, 0, sizeof(text_screen));
}

int screen_lines_used(const text_screen *screen)
{
  if (screen == nullptr)
    return 0;
  if (screen->index < SCREEN_LINES && screen->lines[screen->index][0] != '\0')
    return screen->index + 1;
  return screen->index;
}

const char *screen_line_text(const text_screen *screen, int index)
{
  if (screen == nullptr || index < 0 || index >= SCREEN_LINES)
    return "";
  // Points into the screen itself, so a later print or reset changes the text behind it.
  return screen->lines[index];
}

void header_log_partition(const disk_desc *disk, const part_desc *part)
{
  FILE *file = fopen("header.log", "a");
  if (file == nullptr)
    return;
  char line[PARTITION_LINE_SIZE];
  fprintf(file, "%s\n", partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, part));
  fclose(file);
}
