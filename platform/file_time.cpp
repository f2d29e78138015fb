/*
 * Sets both timestamps of a path, in whole seconds, through a single utimensat call.
 */
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

bool set_file_modification_time(const char *path, int64_t seconds)
{
  struct timespec times[2];
  times[0].tv_sec = (time_t)seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}
