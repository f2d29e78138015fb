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
#include "carve/signature.h"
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

// The format's non-zero maximum size is reached.
inline bool reachedMaximum(const file_recovery &open)
{
  const uint64_t maximum = open.stats->descriptor->max_filesize;
  return maximum > 0 && open.file_size >= maximum;
}

// The buffer of a block walk and the two carving records it fills.
struct BlockBuffer {
  BlockBuffer(uint32_t blockSize, const signature_index *index)
      : index(index),
        blockSize(blockSize),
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

  // Reads the next chunk at `offset` (the disk offset of `filled`), or the
  // whole sectors left before the end of the disk; what is not asked of the
  // disk reads as zeros, so no stale bytes are probed. `gate`, when given, is
  // held around the read. Notes whether the disk gave less than was asked.
  void fill(disk_desc *disk, uint64_t offset, void (*gate)(int))
  {
    const uint32_t sectorSize = disk_sector_size(disk);
    uint64_t length = chunk;
    if (offset >= disk->real_size) {
      length = 0;
    } else if (disk->real_size - offset < chunk) {
      const uint64_t left = disk->real_size - offset;
      length = left >= sectorSize ? left - left % sectorSize : left;
    }
    unsigned char *area = filled;
    filled += chunk;
    lastAsked = static_cast<uint32_t>(length);
    if (length < chunk)
      memset(area + length, 0, chunk - length);
    int got = 0;
    if (length != 0) {
      if (gate != nullptr)
        gate(1);
      got = disk->pread(disk, area, static_cast<unsigned int>(length), offset);
      if (gate != nullptr)
        gate(0);
    }
    lastReadShort = got != static_cast<int>(lastAsked);
  }

  // Moves on to the next block, at `to`, from the block at `from`. Going
  // straight on (`keepPrevious` and `to` right after `from`) with a full read
  // size of the block in memory, nothing is read and false is answered.
  // Otherwise the previous block (or zeros for it after a jump) moves to the
  // head of the buffer, the next chunk is read and true is answered.
  bool moveOn(disk_desc *disk, uint64_t from, uint64_t to, bool keepPrevious, void (*gate)(int))
  {
    previous += blockSize;
    block += blockSize;
    const bool inMemory = filled >= block && static_cast<uint64_t>(filled - block) >= readSize;
    const bool straightOn = keepPrevious && to == from + blockSize;
    if (inMemory && straightOn)
      return false;
    uint64_t readAt = to;
    if (straightOn) {
      // The previous block, the block and what was read after it stay, and
      // the read goes on after them.
      readAt = to + static_cast<uint64_t>(filled - block);
      const size_t kept = static_cast<size_t>(filled - previous);
      memmove(start, previous, kept);
      filled = start + kept;
    } else {
      if (keepPrevious)
        memmove(start, previous, blockSize);
      else
        memset(start, 0, blockSize);
      filled = start + blockSize;
    }
    previous = start;
    block = start + blockSize;
    fill(disk, readAt, gate);
    return true;
  }

  // Zeroes what the last fill asked of the disk.
  void forgetLastFill() { memset(filled - chunk, 0, lastAsked); }

  // The header at the probed block, or null; none is looked for inside the
  // open file. `safeHeadersOnly` is the probe's flag.
  format_stats *probeHeader(int safeHeadersOnly)
  {
    if (insideOpenFile())
      return nullptr;
    format_stats *found = probe_signatures(index, block, readSize, safeHeadersOnly, open, fresh);
    return found != nullptr && found->descriptor != nullptr ? found : nullptr;
  }

  // Runs the open file's block check over the previous and the probed block,
  // inside `gate` when one is given, and adds the block to the file. True
  // when the file ends with it: by its block check or at its format's
  // maximum size.
  bool followOpenFile(void (*gate)(int))
  {
    int answer = BLOCK_CONTINUE;
    if (open->block_check != nullptr) {
      if (gate != nullptr)
        gate(1);
      answer = open->block_check(previous, 2 * blockSize, open);
      if (gate != nullptr)
        gate(0);
    }
    open->file_size += blockSize;
    open->bytes_spanned += blockSize;
    return answer == BLOCK_END || reachedMaximum(*open);
  }

  const signature_index *const index;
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
  uint32_t lastAsked = 0;      // what the last fill asked of the disk
  bool lastReadShort = false;  // and whether the disk gave less

private:
  // True when the probed block is content of the open file rather than a
  // place to look for headers: too close to its header for its format, or
  // the first block after a tar member header.
  bool insideOpenFile() const
  {
    if (open->stats == nullptr)
      return false;
    const format_descriptor *descriptor = open->stats->descriptor;
    if (descriptor->min_header_distance > 0 && open->file_size <= descriptor->min_header_distance)
      return true;
    return descriptor == get_tar_format() && tar_continues(previous, blockSize);
  }
};

// Steps `offset` one block on inside `extent`, or to the next extent's start
// when the block would leave it; answers the extent of the new offset (the
// head when the space ends).
inline disk_extent *nextBlock(disk_extent *extent, uint64_t *offset, uint32_t blockSize)
{
  if (extent->end - *offset >= blockSize) {
    *offset += blockSize;
    return extent;
  }
  extent = extent->next;
  *offset = extent->start;
  return extent;
}

}  // namespace carver
