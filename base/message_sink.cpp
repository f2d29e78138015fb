/*
 * Formats a message and hands the finished text to the sink's function, once per message. Short
 * texts use a stack buffer and longer ones a heap buffer, both gone after the call, so a sink must
 * copy what it wants to keep.
 */
#include "base/message_sink.h"

#include <cstdio>
#include <vector>

bool sink_active(const message_sink *sink)
{
  return sink != nullptr && sink->write != nullptr;
}

void sink_vprintf(const message_sink *sink, uint32_t level, const char *format, va_list ap)
{
  if (!sink_active(sink))
    return;
  char text[512];
  va_list again;
  // The first vsnprintf uses up `ap`, so a second pass needs its own copy.
  va_copy(again, ap);
  const int length = vsnprintf(text, sizeof(text), format, ap);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The terminator needs a byte: 511 characters fit, 512 take the second pass.
  if ((size_t)length < sizeof(text)) {
    va_end(again);
    sink->write(sink->user, level, text);
    return;
  }
  // A long message (a path, a list of sectors) is given whole, never cut.
  std::vector<char> whole((size_t)length + 1);
  vsnprintf(whole.data(), whole.size(), format, again);
  va_end(again);
  sink->write(sink->user, level, whole.data());
}

void sink_printf(const message_sink *sink, uint32_t level, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  sink_vprintf(sink, level, format, ap);
  va_end(ap);
}
