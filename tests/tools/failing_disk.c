/* Test fixture helper: serves an image as the one file "disk" of a FUSE
 * mount, the way a failing disk answers it.
 *   failing_disk IMAGE MOUNTPOINT [bad=FIRST+COUNT]... [slow=FIRST+COUNT+MS]...
 * FIRST and COUNT are 512-byte sectors. A read that touches a bad sector
 * fails whole with EIO, as a disk's large read does; a read that touches a
 * slow range answers after MS milliseconds. Runs in the foreground until the
 * mount is taken away (fusermount3 -u). The file is served with direct I/O,
 * so every read of the tests reaches this program as it was made. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MAX_RANGES = 64, SECTOR = 512 };

struct range {
  uint64_t first, count; /* in sectors */
  unsigned int delay_ms;
};

static int image_fd = -1;
static off_t image_size;
static struct range bad[MAX_RANGES], slow[MAX_RANGES];
static int bad_count, slow_count;

static int touches(const struct range *r, off_t offset, size_t size)
{
  const uint64_t first = (uint64_t)offset / SECTOR;
  const uint64_t last = ((uint64_t)offset + size - 1) / SECTOR;
  return size != 0 && first < r->first + r->count && r->first <= last;
}

static int disk_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/disk") != 0)
    return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = image_size;
  return 0;
}

static int disk_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0)
    return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "disk", NULL, 0, 0);
  return 0;
}

static int disk_open(const char *path, struct fuse_file_info *fi)
{
  if (strcmp(path, "/disk") != 0)
    return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return -EROFS;
  fi->direct_io = 1;
  return 0;
}

static int disk_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
  (void)path;
  (void)fi;
  if (offset >= image_size)
    return 0;
  if ((off_t)size > image_size - offset)
    size = (size_t)(image_size - offset);
  for (int i = 0; i < slow_count; i++) {
    if (touches(&slow[i], offset, size)) {
      struct timespec wait = {slow[i].delay_ms / 1000, (long)(slow[i].delay_ms % 1000) * 1000000L};
      nanosleep(&wait, NULL);
      break;
    }
  }
  for (int i = 0; i < bad_count; i++) {
    if (touches(&bad[i], offset, size))
      return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += (size_t)n;
  }
  return (int)done;
}

static const struct fuse_operations operations = {
    .getattr = disk_getattr,
    .open = disk_open,
    .read = disk_read,
    .readdir = disk_readdir,
};

static int parse_range(const char *text, struct range *r, int with_delay)
{
  unsigned long long first, count;
  unsigned int delay = 0;
  int n = with_delay ? sscanf(text, "%llu+%llu+%u", &first, &count, &delay)
                     : sscanf(text, "%llu+%llu", &first, &count);
  if (n != (with_delay ? 3 : 2))
    return -1;
  r->first = first;
  r->count = count;
  r->delay_ms = delay;
  return 0;
}

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [bad=FIRST+COUNT]... [slow=FIRST+COUNT+MS]...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; i++) {
    int failed;
    if (strncmp(argv[i], "bad=", 4) == 0 && bad_count < MAX_RANGES)
      failed = parse_range(argv[i] + 4, &bad[bad_count++], 0);
    else if (strncmp(argv[i], "slow=", 5) == 0 && slow_count < MAX_RANGES)
      failed = parse_range(argv[i] + 5, &slow[slow_count++], 1);
    else
      failed = 1;
    if (failed) {
      fprintf(stderr, "%s: bad argument %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  image_fd = open(argv[1], O_RDONLY);
  if (image_fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct stat st;
  if (fstat(image_fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  image_size = st.st_size;
  /* Foreground, one thread: reads are answered in the order they come. */
  char *fuse_argv[] = {argv[0], argv[2], "-f", "-s", "-o", "ro,default_permissions", NULL};
  return fuse_main(6, fuse_argv, &operations, NULL);
}
