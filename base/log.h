// The levels of the disk and carving layers' messages: a sink hears one with
// each message.
#pragma once

enum {
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_TRACE = 2,
  LOG_LEVEL_INFO = 8,
  LOG_LEVEL_VERBOSE = 16,
  LOG_LEVEL_WARNING = 64,
  LOG_LEVEL_ERROR = 128,
  LOG_LEVEL_CRITICAL = 512,
};
