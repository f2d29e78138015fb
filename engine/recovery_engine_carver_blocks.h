// The block walk shared by the block-size detection scan and the carving
// pass: one buffer holds the previous block followed by the block being
// probed and the rest of what was read from the disk, so consecutive blocks
// are served from memory, block checks see two blocks side by side, and no
// byte is read twice while the walk goes straight on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/formats/formats.h"
#include "disk/alloc.h"
#include "disk/disk_desc.h"

namespace carver {

const uint32_t kDiskRead = 0x80000;       // 512 KiB per disk read
const uint32_t kMinimumReadSize = 65536;  // what a header check may look at
// Reads into a destination a few bytes past a page boundary copy out of the
// page cache several times slower than into a page-aligned one; the buffer
// starts on a page so that the usual refill lands on one.
const uintptr_t kPage = 4096;

// What a header check may read from the probed block.
inline uint32_t headerReadSize(uint32_t blockSize)
{
  return blockSize > kMinimumReadSize ? blockSize : kMinimumReadSize;
}

// How much one disk read brings.
inline uint32_t readChunk(uint32_t blockSize)
{
  const uint32_t readSize = headerReadSize(blockSize);
  return readSize > kDiskRead ? readSize : kDiskRead;
}

// The buffer of a block walk and the two carving records it fills.
struct BlockBuffer {
  explicit BlockBuffer(uint32_t blockSize)
      : blockSize(blockSize),
        readSize(headerReadSize(blockSize)),
        chunk(readChunk(blockSize)),
        memory(static_cast<unsigned char *>(checked_malloc(blockSize + readSize + chunk + kPage))),
        start(memory + (kPage - reinterpret_cast<uintptr_t>(memory) % kPage) % kPage),
        previous(start),
        block(start + blockSize),
        filled(block),
        open(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery)))),
        fresh(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery))))
  {
    reset_file_recovery(open);
    reset_file_recovery(fresh);
  }
  ~BlockBuffer()
  {
    free(fresh);
    free(open);
    free(memory);
  }
  BlockBuffer(const BlockBuffer &) = delete;
  BlockBuffer &operator=(const BlockBuffer &) = delete;

  // Steps to the next block in memory; true when it is there with a full read size after it.
  bool step()
  {
    previous += blockSize;
    block += blockSize;
    return filled >= block && static_cast<uint64_t>(filled - block) >= readSize;
  }

  // The disk offset of the first byte not read yet, for a block at `offset`.
  uint64_t filledOffset(uint64_t offset) const { return offset + static_cast<uint64_t>(filled - block); }

  // Keeps the previous block, the block and what was read after it, at the
  // head of the buffer, so the next read goes on after them.
  void keep()
  {
    const size_t kept = static_cast<size_t>(filled - previous);
    memmove(start, previous, kept);
    previous = start;
    block = start + blockSize;
    filled = start + kept;
  }

  // Starts a new run of blocks: the previous block moves to the head of the
  // buffer, or zeros stand for it after a jump.
  void restart(bool keepPrevious)
  {
    if (keepPrevious)
      memmove(start, previous, blockSize);
    else
      memset(start, 0, blockSize);
    previous = start;
    block = start + blockSize;
    filled = block;
  }

  // Makes room for the next disk read and answers where it starts: going
  // straight on, after what is already in memory; else at the block's `offset`.
  uint64_t makeRoom(bool straightOn, bool keepPrevious, uint64_t offset)
  {
    if (!straightOn) {
      restart(keepPrevious);
      return offset;
    }
    const uint64_t next = filledOffset(offset);
    keep();
    return next;
  }

  // Reads the next chunk at `offset` (the disk offset of `filled`), or the
  // whole sectors left before the end of the disk; what is not asked of the
  // disk reads as zeros, so no stale bytes are probed. Sets *asked to what
  // was asked of the disk and answers what it gave.
  int fill(disk_desc *disk, uint64_t offset, uint32_t *asked)
  {
    const uint32_t sectorSize = disk->sector_size != 0 ? disk->sector_size : 512;
    uint64_t length = chunk;
    if (offset >= disk->real_size) {
      length = 0;
    } else if (disk->real_size - offset < chunk) {
      const uint64_t left = disk->real_size - offset;
      length = left >= sectorSize ? left - left % sectorSize : left;
    }
    unsigned char *area = filled;
    filled += chunk;
    *asked = static_cast<uint32_t>(length);
    if (length < chunk)
      memset(area + length, 0, chunk - length);
    if (length == 0)
      return 0;
    return disk->pread(disk, area, static_cast<unsigned int>(length), offset);
  }

  // Zeroes what the last fill asked of the disk.
  void forgetLastFill(uint32_t asked) { memset(filled - chunk, 0, asked); }

  const uint32_t blockSize;
  const uint32_t readSize;
  const uint32_t chunk;
  unsigned char *const memory;
  unsigned char *const start;
  unsigned char *previous;
  unsigned char *block;
  unsigned char *filled;  // end of the bytes read so far
  file_recovery *const open;
  file_recovery *const fresh;
};

// True when the block is content of the open file rather than a place to
// look for headers: too close to its header for its format, or the first
// block after a tar member header.
inline bool insideOpenFile(const file_recovery &open, const unsigned char *previousBlock, uint32_t blockSize)
{
  if (open.stats == nullptr)
    return false;
  const format_descriptor *descriptor = open.stats->descriptor;
  if (descriptor->min_header_distance > 0 && open.file_size <= descriptor->min_header_distance)
    return true;
  return descriptor == get_tar_format() && tar_continues(previousBlock, blockSize);
}

}  // namespace carver
