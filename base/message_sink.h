// Where the disk and carving layers say what they found or why they gave up.
// Whoever starts the work hands its sink down in the context the calls
// already take and decides where the messages land (a text screen, a log
// file, a test's list); a null sink, or one without a function, discards
// them unformatted. Nothing of it is process-wide, so two scans on two
// threads each keep their own messages.
#pragma once
#include <cstdarg>
#include <cstdint>

// The levels a sink hears with each message.
enum {
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_TRACE = 2,
  LOG_LEVEL_INFO = 8,
  LOG_LEVEL_VERBOSE = 16,
  LOG_LEVEL_WARNING = 64,
  LOG_LEVEL_ERROR = 128,
  LOG_LEVEL_CRITICAL = 512,
};

// Zero-filled, a sink discards.
struct message_sink {
  void (*write)(void *user, uint32_t level, const char *text);
  void *user;
};

// True when messages sent to `sink` land somewhere.
bool sink_active(const message_sink *sink);
// Formats and hands one message at `level` (LOG_LEVEL_*) to the sink.
void sink_printf(const message_sink *sink, uint32_t level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void sink_vprintf(const message_sink *sink, uint32_t level, const char *format, va_list ap)
    __attribute__((format(printf, 3, 0)));
