// The disk layer's messages. Each is about one disk and goes where whoever
// opened that disk said (disk_desc::messages): the log through its sink, the
// findings a person reads to its screen. A disk nobody listens to costs its
// steps no formatting.
#pragma once
#include <cstdint>

#include "base/message_sink.h"
#include "disk/io/disk_desc.h"

struct part_desc;

// How much the disk's steps say: 0 when nobody listens, else the opener's
// verbosity (0 errors and findings, 1 each step's decision, 2 its details).
int disk_verbosity(const disk_desc *disk);
// True when the opener asked for hex dumps and someone listens.
bool disk_dumps(const disk_desc *disk);

// To the disk's log at `level` (LOG_LEVEL_*); the others name their level.
void disk_log(const disk_desc *disk, uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void disk_info(const disk_desc *disk, const char *format, ...) __attribute__((format(printf, 2, 3)));
void disk_warning(const disk_desc *disk, const char *format, ...) __attribute__((format(printf, 2, 3)));
void disk_error(const disk_desc *disk, const char *format, ...) __attribute__((format(printf, 2, 3)));

// To the disk's screen; a full screen says so on the log once per message.
void disk_screen(const disk_desc *disk, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The partition's line (PART_LINE_* flags) on the screen.
void disk_screen_line(const disk_desc *disk, int flags, const part_desc *part);
// The same message on the screen and on the log at `level`.
void disk_show(const disk_desc *disk, uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));

// The partition's line on the log, with its information text under it.
void disk_log_partition(const disk_desc *disk, const part_desc *part);
// Hex and characters, 16 bytes a line; the pair puts 8 of each side by side.
void disk_dump_hex(const disk_desc *disk, const void *buffer, unsigned int length);
void disk_dump_hex_pair(const disk_desc *disk, const void *first, const void *second, unsigned int length);

// A view of `disk` for steps whose refusals are expected, such as trying
// every kind on it: its log is silent (its screen is the disk's), it reads
// through the disk, so the disk keeps count of failed reads and tells its
// watcher, and it writes nothing. The disk itself is left as it is: another
// thread may go on reading it, and hearing its messages, meanwhile. The view
// lives no longer than the disk.
disk_desc disk_quiet_view(disk_desc *disk);
