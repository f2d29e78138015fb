/*
 * Renders a partition as one line of text and keeps a per-thread screen of such lines and other
 * messages. partition_line builds its text in the caller's buffer through line_append;
 * log_partition, screen_line and header_log_partition pass the result to the log, the screen or a
 * file. screen_printf fills the screen character by character until its lines run out, and
 * screen_buffer_reset empties it again. To read it back, take the count from screen_lines_used and
 * then the lines from screen_line_text, as screen_to_log does.
 */
#include "disk/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/alloc.h"
#include "base/log.h"
#include "disk/disk_desc.h"
#include "disk/part_desc.h"

// Zeroed memory is a valid empty screen: each line is an empty string and index, the line being
// written, is 0. An index of SCREEN_LINES means full.
struct text_screen {
  char lines[SCREEN_LINES][SCREEN_LINE_SIZE];
  int index;
};

// Each thread's own screen, made on its first use and freed when the thread ends.
static text_screen *thread_screen(void)
{
  static thread_local std::unique_ptr<text_screen> screen;
  if (!screen) {
    screen.reset(new text_screen);
    memset(screen.get(), 0, sizeof(text_screen));
  }
  return screen.get();
}

// Indexed by part_status_t, so the letters must stay in the order of that enum.
static const char status_letters[] = "DP*LEX";

// Appends to the partition line; the buffer stays terminated when full.
static void line_append(char *line, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void line_append(char *line, const char *format, ...)
{
  // Needs a terminated line, which is why partition_line starts by storing a zero byte. With 190
  // bytes used, 10 remain and at most 9 characters are added.
  const size_t used = strlen(line);
  va_list ap;
  va_start(ap, format);
  vsnprintf(line + used, PARTITION_LINE_SIZE - used, format, ap);
  va_end(ap);
}

const char *partition_line(char *line, int flags, const disk_desc *disk, const part_desc *part)
{
  line[0] = '\0';
  const arch_ops *arch = part->arch;
  if (arch == nullptr) {
    log_error("BUG: No arch for a partition\n");
    arch = disk->arch;
  }
  if (flags & PART_LINE_ORDER) {
    // Order 255 is what part_desc_reset gives a record without a number; three blanks keep the
    // columns aligned with "%2u ".
    if (part->status == STATUS_EXT_IN_EXT || part->order == 255)
      line_append(line, "   ");
    else
      line_append(line, "%2u ", (unsigned int)part->order);
  }
  char letter = ' ';
  // The range test guards the array index. A deleted partition without an order number keeps the
  // blank when the order is shown too.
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
  // The end is inclusive, and an empty partition ends where it starts, so the subtraction cannot
  // wrap. With 512-byte sectors, offset 1048576 and size 1048576 give sectors 2048 to 4095.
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
  if (part->entry_name[0] != '\0')
    line_append(line, " [%.*s]", (int)sizeof(part->entry_name), part->entry_name);
  if (part->label[0] != '\0')
    line_append(line, " [%.*s]", (int)sizeof(part->label), part->label);
  return line;
}

void log_partition(const disk_desc *disk, const part_desc *part)
{
  char line[PARTITION_LINE_SIZE];
  log_info("%s", partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, part));
  if (part->info[0] != '\0') {
    char size_text[100];
    log_info("\n     %.*s, %s", (int)sizeof(part->info), part->info, size_to_unit_text(part->part_size, size_text));
  }
  log_info("\n");
}

void log_chs_of_sector(const disk_desc *disk, uint64_t sector)
{
  const uint64_t offset = sector * disk_sector_size(disk);
  log_info("%lu/%lu/%lu", (unsigned long)offset_to_cylinder(disk, offset), (unsigned long)offset_to_head(disk, offset),
           (unsigned long)offset_to_sector(disk, offset));
}

int screen_printf(const char *format, ...)
{
  char text[SCREEN_LINE_SIZE];
  va_list ap;
  va_start(ap, format);
  // One call contributes at most 255 characters; the rest of a longer text is cut, including a
  // newline at its end.
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  text_screen *screen = thread_screen();
  for (const char *p = text; *p != '\0'; p++) {
    // Tested before each character, so a newline that ends the last line still succeeds and the
    // next non-empty text gets -1.
    if (screen->index >= SCREEN_LINES) {
      log_warning("Buffer can't store more than %d lines.\n", SCREEN_LINES);
      return -1;
    }
    if (*p == '\n') {
      screen->index++;
      continue;
    }
    char *line = screen->lines[screen->index];
    const size_t length = strlen(line);
    // Characters past the 255th of a line are dropped until a newline starts the next one.
    if (length + 1 < SCREEN_LINE_SIZE) {
      line[length] = *p;
      line[length + 1] = '\0';
    }
  }
  return 0;
}

void screen_line(int flags, const disk_desc *disk, const part_desc *part)
{
  char line[PARTITION_LINE_SIZE];
  screen_printf("%s\n", partition_line(line, flags, disk, part));
}

void screen_buffer_reset(void)
{
  memset(thread_screen(), 0, sizeof(text_screen));
}

int screen_lines_used(void)
{
  const text_screen *screen = thread_screen();
  if (screen->index < SCREEN_LINES && screen->lines[screen->index][0] != '\0')
    return screen->index + 1;
  return screen->index;
}

const char *screen_line_text(int index)
{
  if (index < 0 || index >= SCREEN_LINES)
    return "";
  // The pointer leads into the calling thread's screen, so a later print or reset can change the
  // text behind it.
  return thread_screen()->lines[index];
}

void screen_to_log(void)
{
  const int used = screen_lines_used();
  for (int i = 0; i < used; i++)
    log_info("%s\n", screen_line_text(i));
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
