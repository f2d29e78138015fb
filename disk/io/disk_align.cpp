/*
 * Turns requests of any offset and length into whole-sector transfers for the raw access methods.
 * Offsets come in relative to the disk and are made absolute here by adding disk->offset. A
 * request that already fits goes straight through; others pass through a bounce buffer kept in the
 * disk record, one for reads and one for writes, which is reused by later calls.
 */
#include "disk/io/disk_desc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"

// Bounce buffers start at 64 KiB and only grow, doubling, so unaligned
// requests allocate at most once per size class.
static unsigned char *grow_bounce(unsigned char *buffer, uint32_t *size, uint64_t needed)
{
  // Old contents are not carried over when the buffer grows, so callers must fill it anew. A need
  // of 200000 bytes goes 65536, 131072, 262144. Callers refuse spans above 0x7fffffff, so the size
  // stops at 2^31 at most and fits its 32-bit field.
  if (buffer != nullptr && *size >= needed)
    return buffer;
  uint64_t new_size = *size != 0 ? *size : 64 * 1024;
  while (new_size < needed)
    new_size *= 2;
  free(buffer);
  buffer = static_cast<unsigned char *>(checked_malloc_pages(new_size));
  *size = buffer != nullptr ? (uint32_t)new_size : 0;
  return buffer;
}

static bool buffer_is_aligned(const disk_desc *disk, const void *buffer)
{
  return ((uintptr_t)buffer % disk_sector_size(disk)) == 0;
}

// The whole sectors covering `count` bytes at the absolute `offset`; `head`
// gets how far into the first of them the request starts.
static uint64_t sector_span(const disk_desc *disk, unsigned int count, uint64_t offset, uint32_t *head)
{
  // For 100 bytes at offset 1000 and 512-byte sectors, the head is 488 and the span (488 + 100 +
  // 511) / 512 * 512 = 1024.
  const uint32_t sector_size = disk_sector_size(disk);
  *head = (uint32_t)(offset % sector_size);
  return ((uint64_t)*head + count + sector_size - 1) / sector_size * sector_size;
}

int align_pread(disk_desc *disk, raw_read_fn raw_read, void *buffer, unsigned int count, uint64_t offset)
{
  offset += disk->offset;
  uint32_t head;
  const uint64_t span = sector_span(disk, count, offset, &head);
  // The count equals the span only when the head is 0 as well, so no separate test of the offset
  // is needed. The last case lets a caller pass the read bounce buffer itself without it being
  // copied onto itself.
  if (count == span &&
      ((disk->access_mode & DISK_ALIGNED_IO) == 0 || buffer_is_aligned(disk, buffer) ||
       (buffer == disk->read_bounce && disk->read_bounce_size >= span)))
    return raw_read(disk, buffer, count, offset);
  // Raw reads return an int, so a longer span could not be reported.
  if (span > 0x7fffffffULL) {
    memset(buffer, 0, count);
    return -1;
  }
  disk->read_bounce = grow_bounce(disk->read_bounce, &disk->read_bounce_size, span);
  if (disk->read_bounce == nullptr) {
    memset(buffer, 0, count);
    return -1;
  }
  const int res = raw_read(disk, disk->read_bounce, (unsigned int)span, offset - head);
  // Copied before the result is looked at, so good sectors that follow a failed one still reach
  // the caller.
  memcpy(buffer, disk->read_bounce + head, count);
  if (res <= 0)
    return res;
  // Bytes read before `head` are not the caller's: only what lies past it counts.
  const int64_t useful = (int64_t)res - head;
  // With head 488 and count 100, a result of 512 leaves 24 useful bytes; a result of 488 or less
  // leaves none.
  if (useful <= 0)
    return 0;
  return useful < (int64_t)count ? (int)useful : (int)count;
}

int align_pwrite(disk_desc *disk, raw_read_fn raw_read, raw_write_fn raw_write, const void *buffer,
                 unsigned int count, uint64_t offset)
{
  offset += disk->offset;
  uint32_t head;
  const uint64_t span = sector_span(disk, count, offset, &head);
  if (count == span && ((disk->access_mode & DISK_ALIGNED_IO) == 0 || buffer_is_aligned(disk, buffer)))
    return raw_write(disk, buffer, count, offset);
  if (span > 0x7fffffffULL)
    return -1;
  disk->write_bounce = grow_bounce(disk->write_bounce, &disk->write_bounce_size, span);
  if (disk->write_bounce == nullptr)
    return -1;
  // The span is read first so that the bytes around the request go back as they were read.
  if (raw_read(disk, disk->write_bounce, (unsigned int)span, offset - head) < (int)span) {
    disk_error(disk, "read failed but try to write anyway\n");
    memset(disk->write_bounce, 0, span);
  }
  memcpy(disk->write_bounce + head, buffer, count);
  return raw_write(disk, disk->write_bounce, (unsigned int)span, offset - head);
}
