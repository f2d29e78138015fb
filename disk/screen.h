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
void log_partition(const disk_desc *disk, const part_desc *part);
void log_chs_of_sector(const disk_desc *disk, uint64_t sector);

// The text screen the table readers and checks write to belongs to the
// calling thread: a detection on one thread never writes into, or wipes,
// what another thread's detection wrote.
int screen_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void screen_line(int flags, const disk_desc *disk, const part_desc *part);
void screen_buffer_reset(void);
void screen_to_log(void);
// Lines written so far (a started last line counts) and the text of one.
int screen_lines_used(void);
const char *screen_line_text(int index);

// Appends a partition the checks could not confirm to "header.log".
void header_log_partition(const disk_desc *disk, const part_desc *part);
