#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

int platform_open_unnamed(const char *folder)
{
  int fd;
  do
    fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int platform_create_new(const char *path)
{
  int fd;
  do
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int platform_link_unnamed(int fd, const char *path)
{
  // Naming the descriptor itself needs privilege and no lookup; through its
  // entry in /proc it needs no privilege.
  if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
    return 0;
  if (errno == EEXIST)
    return EEXIST;
  char entry[64];
  snprintf(entry, sizeof(entry), "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, entry, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
    return 0;
  return errno;
}

int platform_rename_noreplace(const char *from, const char *to)
{
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

namespace {

// Between its making and its mark a file is empty; that takes far less.
const time_t kUnmarkedGrace = 10;
// Where nothing can be marked, a file left alone this long is no one's.
const time_t kUnmarkableAge = 3600;

}  // namespace

bool platform_mark_in_use(int fd)
{
  int result;
  do
    result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool platform_remove_abandoned(const char *path)
{
  int fd;
  do
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  struct stat info;
  bool removable = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const time_t age = time(nullptr) - info.st_mtime;
    if (platform_mark_in_use(fd))
      removable = info.st_size > 0 || age > kUnmarkedGrace;
    else
      removable = errno != EWOULDBLOCK && age > kUnmarkableAge;
  }
  // The mark is held until the name is gone, so its maker cannot be
  // writing meanwhile.
  removable = removable && unlink(path) == 0;
  close(fd);
  return removable;
}
