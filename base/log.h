// The levelled log sink of the disk and carving layers. It shares its level
// bits with libntfs-3g and writes only while a log file is open; no road of
// the application opens one, so messages are formatted by callers and dropped.
#pragma once
#include <cstdint>
#include <cstdio>

enum {
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_TRACE = 2,
  LOG_LEVEL_QUIET = 4,
  LOG_LEVEL_INFO = 8,
  LOG_LEVEL_VERBOSE = 16,
  LOG_LEVEL_PROGRESS = 32,
  LOG_LEVEL_WARNING = 64,
  LOG_LEVEL_ERROR = 128,
  LOG_LEVEL_PERROR = 256,
  LOG_LEVEL_CRITICAL = 512,
};

extern uint32_t log_levels;

int log_redirect(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_quiet(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_info(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_verbose(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_progress(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_perror(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_critical(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_info_text(const char *text);

// The process's log levels: set once by whoever opens the log, not to mute
// a step (that is log_mute, which touches only the calling thread).
uint32_t log_set_levels(uint32_t mask);
// Mutes (1) or unmutes (0) the calling thread's messages; answers the
// previous setting, for the caller to put back. Other threads keep logging.
int log_mute(int mute);
FILE *log_open(const char *path, int mode);
FILE *log_open_default(const char *name, int mode);
void log_flush(void);
int log_close(void);

void dump_hex(const void *buffer, unsigned int length);
void dump_hex_pair(const void *first, const void *second, unsigned int length);
