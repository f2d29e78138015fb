#include "disk/io/image_create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"

static bool write_all(int handle, const unsigned char *data, size_t length)
{
  while (length > 0) {
    const ssize_t written = write(handle, data, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    length -= (size_t)written;
  }
  return true;
}

// The sectors of a block that could not be read: those the disk counted as
// failing, or, from a disk that does not count them, every sector from the
// first byte it did not give on.
static uint64_t unread_sectors(const disk_desc *disk, unsigned int length, int got, uint64_t failed)
{
  if (failed != 0 || got >= (int)length)
    return failed;
  const uint32_t sector = disk_sector_size(disk);
  const unsigned int missing = length - (got > 0 ? (unsigned int)got : 0);
  return (missing + sector - 1) / sector;
}

int disk_image_create(disk_desc *disk, const part_desc *part, const char *path, image_report_fn report,
                      const read_gate *gate, void *user)
{
  // No image file is left behind when there is no memory to copy through.
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc_pages(IMAGE_COPY_BLOCK));
  const int handle = buffer != nullptr ? open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  if (handle < 0) {
    disk_error(disk, "Can't create file %s.\n", path);
    report("Can't create file!", 0, IMAGE_CREATE_FAILED, 0, 0, user);
    free(buffer);
    return -1;
  }
  const uint64_t total = part->part_size;
  uint64_t errors = 0;
  int answer = 0;
  bool write_failed = false;
  for (uint64_t done = 0; done < total && answer == 0;) {
    const unsigned int length = total - done < IMAGE_COPY_BLOCK ? (unsigned int)(total - done) : (unsigned int)IMAGE_COPY_BLOCK;
    read_gate_enter(gate);
    // A failed read must leave zeros in the image, never the previous block;
    // zeroing the whole block before every read would cost a pass over it.
    const uint64_t failures_before = disk->read_failures;
    const int got = disk_pread_or_zero(disk, buffer, length, part->part_offset + done);
    write_failed = !write_all(handle, buffer, length);
    read_gate_leave(gate);
    errors += unread_sectors(disk, length, got, disk->read_failures - failures_before);
    done += IMAGE_COPY_BLOCK;
    answer = report(nullptr, errors, write_failed ? IMAGE_WRITE_FAILED : 0, done, total, user);
    // A target that took no more bytes ends the copy, whatever the report said.
    if (write_failed)
      answer = 2;
  }
  // Only a file this copy made may be removed; a device given as the target is not one.
  struct stat status;
  const bool regular = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
  // Some file systems report a full target only when the file is closed.
  if (close(handle) != 0 && answer == 0)
    answer = 2;
  free(buffer);

  if (answer == 2) {
    // A cut image under the name of a whole one would later be opened as the whole disk.
    const bool removed = regular && unlink(path) == 0;
    report(removed ? "No space left for the file image.\nThe incomplete image was removed."
                   : "No space left for the file image.\nThe image is incomplete.",
           errors, IMAGE_WRITE_FAILED, 0, 0, user);
    return -2;
  }
  const char *text;
  if (answer != 0)
    text = errors != 0 ? "Incomplete image created:\nread errors have occured." : "Incomplete image created.";
  else
    text = errors != 0 ? "Image created successfully,\nbut read errors have occured." : "Image created successfully.";
  report(text, errors, answer, 0, 0, user);
  return 0;
}
