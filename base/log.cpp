/*
 * Writes printf-style messages and hex dumps to one log file, filtered by a level mask and a
 * per-thread mute. The level functions and log_redirect all end in log_vwrite, and the dumps go
 * through log_info, so the same filter governs everything. The file handle, mask and error flag
 * are shared by all threads. Messages sent before a log is opened or after it is closed are
 * dropped.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

// Bits 1 to 9 are set and bit 0 is clear, so LOG_LEVEL_DEBUG messages are dropped until
// log_set_levels lets them in.
uint32_t log_levels = 0x3fe;

static FILE *log_handle = nullptr;
// Stays set once a write or a close has failed; log_close returns it.
static int log_handle_error = 0;
// A step that probes quietly mutes its own thread only.
static thread_local int log_muted = 0;

int log_mute(int mute)
{
  // The old value goes back to the caller, who can restore it, so muted steps can nest.
  const int previous = log_muted;
  log_muted = mute;
  return previous;
}

static int log_vwrite(uint32_t level, const char *format, va_list ap)
{
  // A dropped message returns 0 and is never formatted; a negative result means the write failed.
  if (log_muted != 0 || (level & log_levels) == 0 || log_handle == nullptr)
    return 0;
  const int res = vfprintf(log_handle, format, ap);
  if (res < 0)
    log_handle_error = 1;
  return res;
}

int log_redirect(uint32_t level, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  const int res = log_vwrite(level, format, ap);
  va_end(ap);
  return res;
}

// A variadic function can't pass its arguments on directly, so each wrapper starts its own va_list
// and differs only in the level.
#define LOG_WRAPPER(name, level)                  \
  int name(const char *format, ...)               \
  {                                               \
    va_list ap;                                   \
    va_start(ap, format);                         \
    const int res = log_vwrite(level, format, ap); \
    va_end(ap);                                   \
    return res;                                   \
  }

LOG_WRAPPER(log_debug, LOG_LEVEL_DEBUG)
LOG_WRAPPER(log_trace, LOG_LEVEL_TRACE)
LOG_WRAPPER(log_quiet, LOG_LEVEL_QUIET)
LOG_WRAPPER(log_info, LOG_LEVEL_INFO)
LOG_WRAPPER(log_verbose, LOG_LEVEL_VERBOSE)
LOG_WRAPPER(log_progress, LOG_LEVEL_PROGRESS)
LOG_WRAPPER(log_warning, LOG_LEVEL_WARNING)
LOG_WRAPPER(log_error, LOG_LEVEL_ERROR)
LOG_WRAPPER(log_perror, LOG_LEVEL_PERROR)
LOG_WRAPPER(log_critical, LOG_LEVEL_CRITICAL)

int log_info_text(const char *text) { return log_redirect(LOG_LEVEL_INFO, "%s", text); }

uint32_t log_set_levels(uint32_t mask)
{
  const uint32_t old = log_levels;
  log_levels = mask;
  return old;
}

FILE *log_open(const char *path, int mode)
{
  // Mode 1 empties an existing file, any other value appends. If the open fails, the handle is
  // null and messages are dropped.
  log_handle = fopen(path, mode == 1 ? "w" : "a");
  return log_handle;
}

FILE *log_open_default(const char *name, int mode)
{
  const char *folder = getenv("USERPROFILE");
  if (folder == nullptr)
    folder = getenv("HOMEPATH");
  // With neither variable set, the current log handle is left as it was.
  if (folder == nullptr)
    return nullptr;
  const std::string path = std::string(folder) + "/" + name;
  return log_open(path.c_str(), mode);
}

void log_flush(void)
{
  if (log_handle != nullptr)
    fflush(log_handle);
}

int log_close(void)
{
  if (log_handle != nullptr) {
    // Closing writes out buffered text, so a full disk may show up only here.
    if (fclose(log_handle) != 0)
      log_handle_error = 1;
    log_handle = nullptr;
  }
  return log_handle_error;
}

// One dump line: `columns` bytes of each buffer, hex then characters.
static void dump_hex_columns(const unsigned char *data, unsigned int offset, unsigned int length, unsigned int columns)
{
  for (unsigned int j = 0; j < columns; j++) {
    // Columns past the end are padded with blanks to keep the character part aligned: for 20
    // bytes, the second line of 16 columns has 4 values and 12 blanks.
    if (offset + j < length)
      log_info("%02x", data[offset + j]);
    else
      log_info("  ");
    if (j % 4 == 3)
      log_info(" ");
  }
  log_info("  ");
  for (unsigned int j = 0; j < columns; j++) {
    if (offset + j < length) {
      const unsigned char c = data[offset + j];
      // Bytes outside printable ASCII become dots, so a newline in the data can't break the line.
      log_info("%c", (c >= 32 && c <= 126) ? c : '.');
    } else {
      log_info(" ");
    }
  }
}

void dump_hex(const void *buffer, unsigned int length)
{
  const unsigned char *data = static_cast<const unsigned char *>(buffer);
  for (unsigned int i = 0; i < length; i += 0x10) {
    log_info("%04X ", i);
    dump_hex_columns(data, i, length, 16);
    log_info("\n");
  }
}

void dump_hex_pair(const void *first, const void *second, unsigned int length)
{
  const unsigned char *a = static_cast<const unsigned char *>(first);
  const unsigned char *b = static_cast<const unsigned char *>(second);
  // Both buffers must hold `length` bytes. Each line shows 8 bytes of either one at the same
  // offset.
  for (unsigned int i = 0; i < length; i += 8) {
    log_info("%04X ", i);
    dump_hex_columns(a, i, length, 8);
    log_info("  ");
    dump_hex_columns(b, i, length, 8);
    log_info("\n");
  }
}
