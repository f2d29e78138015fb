#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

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
