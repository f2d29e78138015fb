// The text screen that table readers and checks write their findings to, and
// the one-line rendering of a partition shared by the screen and the log.
#pragma once
#include <cstdint>

struct disk_desc;
struct part_desc;

enum { SCREEN_LINES = 200, SCREEN_LINE_SIZE = 256, PARTITION_LINE_SIZE = 200 };

// Flags of partition_line: show the order number, show the status letter.
enum { PART_LINE_ORDER = 1, PART_LINE_STATUS = 2 };

// Renders `part` into the caller's `line` (PARTITION_LINE_SIZE bytes); answers `line`.
const char *partition_line(char *line, int flags, const disk_desc *disk, const part_desc *part);

// The lines a table reader or check wrote for a person to read, kept by
// whoever shows them (disk_messages::screen); zero-filled, it is empty.
struct text_screen {
  char lines[SCREEN_LINES][SCREEN_LINE_SIZE];
  int index;
};

// Appends to the screen, a new line at each "\n"; a line longer than the
// screen is wide is cut. -1 once the screen is full (what did not fit is
// lost), or when there is no screen.
int screen_printf(text_screen *screen, const char *format, ...) __attribute__((format(printf, 2, 3)));
void screen_buffer_reset(text_screen *screen);
// Lines written so far (a started last line counts) and the text of one.
int screen_lines_used(const text_screen *screen);
const char *screen_line_text(const text_screen *screen, int index);

// Appends a partition the checks could not confirm to "header.log".
void header_log_partition(const disk_desc *disk, const part_desc *part);
