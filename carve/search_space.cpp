/*
 * Keeps the byte ranges left to carve in a ring of allocated extents around a head node that the
 * caller owns. Ranges are appended, then cut, aligned or split as headers and file data are
 * recorded in them. Walks end on reaching the head, so search_space_init must run before the list
 * is used. The header marks left by search_space_mark_header feed both the block size guess and
 * the look-back.
 */
#include "carve/search_space.h"

#include <cstdlib>

#include "base/alloc.h"
#include "carve/catalogue.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

void search_space_init(search_space *head)
{
  head->next = head;
  head->prev = head;
  head->start = 0;
  head->end = 0;
  head->header = nullptr;
  head->data = 0;
}

bool search_space_empty(const search_space *head)
{
  return head->next == head;
}

static disk_extent *new_extent(uint64_t start, uint64_t end, format_stats *header, uint32_t data)
{
  disk_extent *extent = (disk_extent *)checked_malloc(sizeof(disk_extent));
  if (extent == nullptr)
    return nullptr;
  extent->start = start;
  extent->end = end;
  extent->header = header;
  extent->data = data;
  return extent;
}

static void link_after(disk_extent *position, disk_extent *extent)
{
  extent->prev = position;
  extent->next = position->next;
  position->next->prev = extent;
  position->next = extent;
}

// The links are gone after this call, so a walk that removes extents must read its next or
// previous one first.
void disk_extent_unlink_free(disk_extent *extent)
{
  extent->prev->next = extent->next;
  extent->next->prev = extent->prev;
  extent->next = DISK_EXTENT_POISON_NEXT;
  extent->prev = DISK_EXTENT_POISON_PREV;
  free(extent);
}

// Ranges must be appended in ascending order without overlap, because search_space_cut stops at
// the first extent that ends before its range.
disk_extent *search_space_append(search_space *head, uint64_t start, uint64_t end)
{
  disk_extent *extent = new_extent(start, end, nullptr, 0);
  if (extent != nullptr)
    link_after(head->prev, extent);
  return extent;
}

void search_space_free(search_space *head)
{
  while (head->next != head)
    disk_extent_unlink_free(head->next);
}

void search_space_from_partition(search_space *head, const disk_desc *disk, const part_desc *partition)
{
  const uint64_t disk_bytes = min_u64(disk->disk_size, disk->real_size);
  // A size-0 partition would otherwise end at offset - 1, which wraps to the
  // whole disk when the partition starts at 0.
  if (partition->part_size == 0 || disk_bytes == 0 || partition->part_offset > disk_bytes - 1)
    return;
  // The 1 comes off before the sum because ends are inclusive. Offset 1000 and size 500 give 1499,
  // which a disk of 1200 bytes cuts to 1199. The first test below catches a sum that wraps past 64
  // bits.
  uint64_t end = partition->part_offset + (partition->part_size - 1);
  if (end < partition->part_offset || end > disk_bytes - 1)
    end = disk_bytes - 1;
  search_space_append(head, partition->part_offset, end);
}

// Walks from the last extent so that removals in ascending order (the
// used-space removal) stay cheap on a long list.
void search_space_cut(search_space *head, uint64_t start, uint64_t end, disk_extent **cursor_extent,
                      uint64_t *cursor_offset)
{
  if (start > end)
    return;
  disk_extent *extent = head->prev;
  while (extent != head && extent->end >= start) {
    disk_extent *prev = extent->prev;
    if (extent->start > end) {
      extent = prev;
      continue;
    }
    const bool has_cursor = cursor_extent != nullptr && cursor_offset != nullptr && *cursor_extent == extent;
    if (extent->start >= start && extent->end <= end) {
      // Read before the free. When no extent follows, this is the head, and the cursor lands on it
      // with the head's own start.
      disk_extent *next = extent->next;
      disk_extent_unlink_free(extent);
      if (has_cursor) {
        *cursor_extent = next;
        *cursor_offset = next->start;
      }
    } else if (extent->start < start && extent->end > end) {
      // Without memory for the tail the bytes stay in the space: carved
      // twice at worst, never lost.
      disk_extent *tail = new_extent(end + 1, extent->end, nullptr, extent->data);
      if (tail == nullptr)
        break;
      // Cutting 200 to 299 out of 100 to 499 leaves 100 to 199 here and 300 to 499 in the tail.
      // The tail is allocated first, so a failure leaves the extent whole. It inherits the data
      // flag but no header mark, since no header was found at its start.
      extent->end = start - 1;
      link_after(extent, tail);
      if (has_cursor && *cursor_offset >= start) {
        *cursor_extent = tail;
        if (*cursor_offset <= end)
          *cursor_offset = end + 1;
      }
    } else if (extent->start < start) {
      // Only the end of this extent goes. The walk runs backward, so the extents after it have
      // already been cut, and a cursor moved to the next one lands on a byte that remains.
      extent->end = start - 1;
      if (has_cursor && *cursor_offset >= start) {
        *cursor_extent = extent->next;
        *cursor_offset = extent->next->start;
      }
    } else {
      // Only the front goes; the branches above leave just this case, where the extent ends past
      // the cut, so end + 1 is still inside it.
      extent->start = end + 1;
      if (has_cursor && *cursor_offset <= end)
        *cursor_offset = end + 1;
    }
    extent = prev;
  }
}

void search_space_remove(search_space *head, uint64_t start, uint64_t end)
{
  search_space_cut(head, start, end, nullptr, nullptr);
}

// Splits `extent` at `offset` (strictly inside it); the new second part is returned.
static disk_extent *split_extent(disk_extent *extent, uint64_t offset, format_stats *header, uint32_t data)
{
  disk_extent *second = new_extent(offset, extent->end, header, data);
  if (second == nullptr)
    return nullptr;
  // The offset lies past the start, so the first part keeps at least one byte. Shortening waits
  // until the second part exists, so no bytes are lost when memory runs out.
  extent->end = offset - 1;
  link_after(extent, second);
  return second;
}

disk_extent *search_space_mark_header(disk_extent *extent, uint64_t offset, format_stats *stats)
{
  // A null extent is handed back, so the result of a failed split can be passed in again.
  if (extent == nullptr)
    return extent;
  if (offset == extent->start) {
    extent->header = stats;
    return extent;
  }
  if (offset < extent->start || offset > extent->end)
    return extent;
  // The new part takes the mark and inherits the data flag; the first part keeps the mark it had.
  return split_extent(extent, offset, stats, extent->data);
}

disk_extent *file_add_data(disk_extent *extent, uint64_t offset, uint32_t flag)
{
  // An offset outside the extent is the caller's slip: the extent stays as it is.
  if (offset < extent->start || offset > extent->end)
    return extent;
  if (offset == extent->start) {
    extent->data = flag;
    return extent;
  }
  // The bytes carry the flag already, so no split is made, and the extent returned starts before
  // the offset.
  if (extent->data == flag)
    return extent;
  // Flag 1 at offset 400 of an unflagged extent 0 to 999 leaves 0 to 399 unflagged and 400 to 999
  // flagged.
  return split_extent(extent, offset, nullptr, flag);
}

void search_space_align(uint32_t block_size, search_space *head, uint64_t offset)
{
  if (block_size == 0)
    return;
  const uint64_t r = offset % block_size;
  disk_extent *extent = head->next;
  while (extent != head) {
    disk_extent *next = extent->next;
    uint64_t aligned;
    // Block starts begin at r, so a start at or below it moves there; this also keeps the
    // subtraction below from going under zero.
    if (extent->start <= r) {
      aligned = r;
    } else {
      // With 4096-byte blocks and r = 512, a start of 5000 is 392 past a block start and moves up
      // 3704 to 8704, which is 2 * 4096 + 512.
      const uint64_t misalign = (extent->start - r) % block_size;
      aligned = misalign == 0 ? extent->start : extent->start + (block_size - misalign);
    }
    // An extent that holds no block start is dropped. The first test catches a rounding up that
    // wrapped.
    if (aligned < extent->start || aligned > extent->end)
      disk_extent_unlink_free(extent);
    else
      extent->start = aligned;
    extent = next;
  }
}

uint32_t guess_blocksize_from_headers(const search_space *head, uint32_t sector_size, uint64_t *offset)
{
  if (search_space_empty(head)) {
    *offset = 0;
    return sector_size;
  }
  uint32_t block_size = 65536;
  uint64_t block_offset = head->next->start % block_size;
  bool changed;
  // A halving also changes the offset, so extents that agreed earlier in the pass may no longer do
  // so. Passes repeat until one changes nothing.
  do {
    changed = false;
    for (const disk_extent *extent = head->next; extent != head; extent = extent->next) {
      if (extent->header == nullptr || extent->start % block_size == block_offset)
        continue;
      // With 512-byte sectors and marks at 65536 and 69632, the size falls from 65536 to 4096, the
      // first at which both leave the same remainder, 0.
      if (block_size > sector_size && block_size > 1) {
        block_size /= 2;
        block_offset = extent->start % block_size;
        changed = true;
      }
    }
  } while (changed);
  *offset = block_offset;
  // Halving can step below a sector size that is not a power of two: from 1024 to 512 with sectors
  // of 520.
  return block_size < sector_size ? sector_size : block_size;
}

void search_space_trim_history(search_space *head, disk_extent *cursor)
{
  disk_extent *keep = cursor;
  for (unsigned int i = 0; i < 10000 && keep->prev != head; i++)
    keep = keep->prev;
  // The cursor must belong to this list, because the loop ends only when the extent to keep comes
  // first.
  while (head->next != keep)
    disk_extent_unlink_free(head->next);
}

void reset_look_back_guard(look_back_guard *guard)
{
  guard->answered = false;
  guard->start = 0;
  guard->neighbour_end = 0;
}

int prev_header_extent(search_space *head, disk_extent **cursor, uint64_t *offset, look_back_guard *guard)
{
  disk_extent *extent = (*cursor)->prev;
  if (extent == head)
    return -1;
  // The end of the extent just before the cursor goes into the guard with the answer. A cut that
  // changes it lets the same header be answered again.
  const uint64_t neighbour_end = extent->end;
  for (unsigned int i = 0; i < 10 && extent != head; i++, extent = extent->prev) {
    if (extent->header == nullptr)
      continue;
    // A repeated answer ends the search at once; headers further back are not tried in its place.
    if (guard->answered && extent->start == guard->start && neighbour_end == guard->neighbour_end)
      return -1;
    guard->answered = true;
    guard->start = extent->start;
    guard->neighbour_end = neighbour_end;
    *cursor = extent;
    *offset = extent->start;
    return 0;
  }
  return -1;
}
