#include "disk/io/disk_log.h"

#include <cstdio>
#include <string>

#include "base/alloc.h"
#include "disk/tables/part_desc.h"
#include "disk/text/screen.h"

static const message_sink *log_of(const disk_desc *disk)
{
  return disk != nullptr ? disk->messages.log : nullptr;
}

// disk is dereferenced only after sink_active accepts the sink, so this relies on sink_active
// rejecting the null that log_of gives for a null disk. A disk with a screen but no active log
// reports 0, whatever its verbose field holds.
int disk_verbosity(const disk_desc *disk)
{
  return sink_active(log_of(disk)) ? disk->messages.verbose : 0;
}

bool disk_dumps(const disk_desc *disk)
{
  return sink_active(log_of(disk)) && disk->messages.dump != 0;
}

void disk_log(const disk_desc *disk, uint32_t level, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  sink_vprintf(log_of(disk), level, format, ap);
  va_end(ap);
}

// Each level needs a full variadic body, since the arguments after the format cannot be passed on
// to disk_log's own "..." and have to travel as a va_list.
#define DISK_LOG_AT(name, level)                       \
  void name(const disk_desc *disk, const char *format, ...) \
  {                                                    \
    va_list ap;                                        \
    va_start(ap, format);                              \
    sink_vprintf(log_of(disk), level, format, ap);     \
    va_end(ap);                                        \
  }

DISK_LOG_AT(disk_info, LOG_LEVEL_INFO)
DISK_LOG_AT(disk_warning, LOG_LEVEL_WARNING)
DISK_LOG_AT(disk_error, LOG_LEVEL_ERROR)

static text_screen *screen_of(const disk_desc *disk)
{
  return disk != nullptr ? disk->messages.screen : nullptr;
}

static void screen_text(const disk_desc *disk, const char *text)
{
  // A nonzero result from screen_printf means the screen is full. The notice goes to the log
  // alone: sending it to the screen again would come straight back here. Text is passed through
  // "%s" so that a percent sign in it is not read as a format.
  text_screen *screen = screen_of(disk);
  if (screen != nullptr && screen_printf(screen, "%s", text) != 0)
    disk_warning(disk, "Buffer can't store more than %d lines.\n", SCREEN_LINES);
}

// To the screen, and to the log at `level` when `logged`.
static void show(const disk_desc *disk, bool logged, uint32_t level, const char *format, va_list ap)
    __attribute__((format(printf, 4, 0)));
static void show(const disk_desc *disk, bool logged, uint32_t level, const char *format, va_list ap)
{
  // From here on, logged also means that the sink is active, so text is formatted only if at least
  // one side will take it.
  logged = logged && sink_active(log_of(disk));
  if (screen_of(disk) == nullptr && !logged)
    return;
  char text[SCREEN_LINE_SIZE];
  // Formatting happens once because vsnprintf uses up ap, and a second pass would need a va_copy.
  // Both outputs therefore carry the same text, cut at SCREEN_LINE_SIZE - 1 characters.
  vsnprintf(text, sizeof(text), format, ap);
  screen_text(disk, text);
  if (logged)
    disk_log(disk, level, "%s", text);
}

void disk_screen(const disk_desc *disk, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  show(disk, false, 0, format, ap);
  va_end(ap);
}

void disk_screen_line(const disk_desc *disk, int flags, const part_desc *part)
{
  if (screen_of(disk) == nullptr)
    return;
  char line[PARTITION_LINE_SIZE];
  disk_screen(disk, "%s\n", partition_line(line, flags, disk, part));
}

void disk_show(const disk_desc *disk, uint32_t level, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  show(disk, true, level, format, ap);
  va_end(ap);
}

void disk_log_partition(const disk_desc *disk, const part_desc *part)
{
  if (!sink_active(log_of(disk)))
    return;
  char line[PARTITION_LINE_SIZE];
  partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, part);
  // Without information text the partition takes one log line, and its size is not added.
  // Otherwise a second line follows, where the precision of %.*s stops the read at the end of info
  // even if no terminator is there.
  if (part->info[0] == '\0') {
    disk_info(disk, "%s\n", line);
    return;
  }
  char size_text[100];
  disk_info(disk, "%s\n     %.*s, %s\n", line, (int)sizeof(part->info), part->info,
            size_to_unit_text(part->part_size, size_text));
}

// `columns` bytes from `offset`, hex then characters; blanks past `length`.
static void hex_columns(std::string *line, const unsigned char *data, unsigned int offset, unsigned int length,
                        unsigned int columns)
{
  char hex[4];
  for (unsigned int j = 0; j < columns; j++) {
    if (offset + j < length) {
      snprintf(hex, sizeof(hex), "%02x", data[offset + j]);
      line->append(hex);
    } else {
      // Two blanks take the place of the missing digits, so the character column of a short last
      // line stays aligned. With 16 columns, the characters start after 32 digits, 4 group spaces
      // and 2 separators.
      line->append("  ");
    }
    if (j % 4 == 3)
      line->append(" ");
  }
  line->append("  ");
  for (unsigned int j = 0; j < columns; j++) {
    const unsigned char c = offset + j < length ? data[offset + j] : ' ';
    // Bytes outside printable ASCII become dots, so a newline or control byte in the data cannot
    // break the line.
    line->push_back(c >= 32 && c <= 126 ? (char)c : '.');
  }
}

static std::string dump_line_start(unsigned int offset)
{
  char start[16];
  // Four digits are a minimum, not a limit: offset 0x10000 prints as 10000 and shifts its line by
  // one column.
  snprintf(start, sizeof(start), "%04X ", offset);
  return start;
}

void disk_dump_hex(const disk_desc *disk, const void *buffer, unsigned int length)
{
  if (!sink_active(log_of(disk)))
    return;
  const unsigned char *data = static_cast<const unsigned char *>(buffer);
  // A length of 20 gives two lines, at 0000 and 0010, the second with 4 bytes and 12 blank places.
  for (unsigned int i = 0; i < length; i += 0x10) {
    std::string line = dump_line_start(i);
    hex_columns(&line, data, i, length, 16);
    disk_info(disk, "%s\n", line.c_str());
  }
}

// Both buffers must hold length bytes, as the one length bounds the two sides.
void disk_dump_hex_pair(const disk_desc *disk, const void *first, const void *second, unsigned int length)
{
  if (!sink_active(log_of(disk)))
    return;
  const unsigned char *a = static_cast<const unsigned char *>(first);
  const unsigned char *b = static_cast<const unsigned char *>(second);
  for (unsigned int i = 0; i < length; i += 8) {
    std::string line = dump_line_start(i);
    hex_columns(&line, a, i, length, 8);
    line.append("  ");
    hex_columns(&line, b, i, length, 8);
    disk_info(disk, "%s\n", line.c_str());
  }
}

// A view's private_data is the real disk, not a disk_private record, so helpers that expect a file
// handle there must not be given a view.
static disk_desc *loud_of(disk_desc *view) { return static_cast<disk_desc *>(view->private_data); }

// The disk itself is passed on, not the view, so its own pread finds its private data. Messages
// raised inside that read go to the disk's log, not to the view's silent one.
static int quiet_read(disk_desc *view, void *buffer, unsigned int count, uint64_t offset)
{
  disk_desc *disk = loud_of(view);
  return disk->pread(disk, buffer, count, offset);
}

static int quiet_write(disk_desc *, const void *, unsigned int, uint64_t) { return -1; }

static const char *quiet_description(disk_desc *view)
{
  disk_desc *disk = loud_of(view);
  return disk->description(disk);
}

static const char *quiet_description_short(disk_desc *view)
{
  disk_desc *disk = loud_of(view);
  return disk->description_short(disk);
}

disk_desc disk_quiet_view(disk_desc *disk)
{
  // The shape only: the disk's read counts may be moving on another thread,
  // and the view has no use for them.
  disk_desc view{};
  disk_desc_take_shape(&view, disk);
  view.access_mode = disk->access_mode & ~DISK_RW;
  // A missing description stays null, so a test for null gives the same answer on the view as on
  // the disk.
  view.description = disk->description != nullptr ? quiet_description : nullptr;
  view.description_short = disk->description_short != nullptr ? quiet_description_short : nullptr;
  view.pread = quiet_read;
  view.pwrite = quiet_write;
  view.private_data = disk;
  // This has to follow disk_desc_take_shape, which brings over the disk's log along with its
  // screen.
  view.messages.log = nullptr;
  return view;
}
