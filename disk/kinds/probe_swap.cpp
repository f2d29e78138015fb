// Linux swap areas, the old bitmap format and version 2. The signature ends
// the first page, whose size is the one of the machine that made the area.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const size_t SWAP_VERSION = 1024;
const size_t SWAP_LAST_PAGE = 1028;
const size_t SWAP_VOLUME_NAME = 1052;
const size_t SWAP_MAGIC_LENGTH = 10;
const uint32_t SWAP_MIN_PAGE = 4096;
const uint32_t SWAP_MAX_PAGE = 65536;

// The page size whose last bytes hold a signature, 0 for none.
uint32_t swap_page_size(fs_bytes b)
{
  for (uint32_t page = SWAP_MIN_PAGE; page <= SWAP_MAX_PAGE && page <= b.size; page *= 2) {
    if (fs_match(b, page - SWAP_MAGIC_LENGTH, "SWAP-SPACE", SWAP_MAGIC_LENGTH) ||
        fs_match(b, page - SWAP_MAGIC_LENGTH, "SWAPSPACE2", SWAP_MAGIC_LENGTH))
      return page;
  }
  return 0;
}

probe_result swap_test(fs_bytes b, part_desc *part)
{
  const uint32_t page = swap_page_size(b);
  if (page == 0)
    return probe_result::no_match;
  if (fs_match(b, page - SWAP_MAGIC_LENGTH, "SWAP-SPACE", SWAP_MAGIC_LENGTH)) {
    part->upart_type = UP_LINSWAP;
    return probe_result::match;
  }
  if (fs_le32(b, SWAP_LAST_PAGE) == 0)
    return probe_result::no_match;
  part->upart_type = UP_LINSWAP2;
  return probe_result::match;
}

void set_swap_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, part->upart_type == UP_LINSWAP ? "SWAP version %u" : "SWAP2 version %u",
              fs_le32(b, SWAP_VERSION));
  part->label[0] = '\0';
  if (part->upart_type == UP_LINSWAP2)
    fs_set_label(part, b, SWAP_VOLUME_NAME, 16);
}

// Pages covered by the old format's bitmap, which fills the first page up to
// the signature: up to its highest set bit.
uint64_t swap_v1_pages(fs_bytes b, uint32_t page)
{
  for (size_t i = page - SWAP_MAGIC_LENGTH; i-- > 0;) {
    const uint8_t bits = fs_u8(b, i);
    if (bits == 0)
      continue;
    unsigned int bit = 7;
    while ((bits & (1u << bit)) == 0)
      bit--;
    return (uint64_t)i * 8 + bit + 1;
  }
  return 0;
}

probe_result swap_recover(fs_bytes b, part_desc *part)
{
  const probe_result tested = swap_test(b, part);
  if (tested != probe_result::match)
    return tested;
  const uint32_t page = swap_page_size(b);
  set_swap_info(b, part);
  part->part_type_i386 = 0x82;
  part->part_type_sun = 0x82;
  part->part_type_mac = 0x82;
  fs_set_gpt_type(part, GPT_LINUX_SWAP);
  if (part->upart_type == UP_LINSWAP2)
    part->part_size = ((uint64_t)fs_le32(b, SWAP_LAST_PAGE) - 1) * page;
  else
    part->part_size = swap_v1_pages(b, page) * page;
  return probe_result::match;
}

// Reads the first page of the area at `offset`, however large it is: a match
// leaves it in `*page` and the buffer the caller frees in `*buffer`; no match
// when no signature ends a page; a read error when not even the smallest
// page reads.
probe_result swap_read_page(disk_desc *disk, uint64_t offset, unsigned char **read, fs_bytes *page)
{
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(SWAP_MAX_PAGE));
  if (buffer == nullptr)
    return probe_result::read_error;
  probe_result answer = probe_result::read_error;
  // A medium shorter than the largest page still holds a smaller one.
  for (uint32_t count = SWAP_MAX_PAGE; count >= SWAP_MIN_PAGE; count /= 2) {
    if (!fs_read(disk, buffer, count, offset))
      continue;
    *page = fs_view(buffer, count);
    if (swap_page_size(*page) != 0) {
      *read = buffer;
      return probe_result::match;
    }
    answer = probe_result::no_match;
    break;
  }
  free(buffer);
  return answer;
}

probe_result check_swap(disk_desc *disk, part_desc *part)
{
  unsigned char *buffer = nullptr;
  fs_bytes page;
  const probe_result read = swap_read_page(disk, part->part_offset, &buffer, &page);
  if (read != probe_result::match)
    return read;
  const probe_result found = swap_test(page, part);
  if (found == probe_result::match)
    set_swap_info(page, part);
  free(buffer);
  return found;
}

// The search offers the first 4 KiB; an area of larger pages is told by its
// version word there and read whole.
probe_result recover_swap_at(disk_desc *disk, const unsigned char *sb, part_desc *part, uint32_t place)
{
  if (recover_Linux_SWAP(disk, sb, part) == probe_result::match)
    return probe_result::match;
  unsigned char *buffer = nullptr;
  fs_bytes page;
  const probe_result read = swap_read_page(disk, part->part_offset + place, &buffer, &page);
  if (read != probe_result::match)
    return read;
  const probe_result result = swap_recover(page, part);
  free(buffer);
  return result;
}

}  // namespace

probe_result test_Linux_SWAP(const disk_desc *, const unsigned char *page, part_desc *part)
{
  return swap_test(fs_view(page, SWAP_BUFFER_SIZE), part);
}

probe_result recover_Linux_SWAP(disk_desc * /*disk*/, const unsigned char *page, part_desc *part)
{
  return swap_recover(fs_view(page, SWAP_BUFFER_SIZE), part);
}

const fs_kind fs_kind_swap = {
    .name = "swap",
    .types = {{UP_LINSWAP, "Linux SWAP"}, {UP_LINSWAP2, "Linux SWAP 2"}},
    .magics = {{"SWAP-SPACE", 10, SWAP_BUFFER_SIZE - 10},
               {"SWAPSPACE2", 10, SWAP_BUFFER_SIZE - 10},
               {"\x01\0\0\0", 4, SWAP_VERSION}},
    .buffer_size = SWAP_BUFFER_SIZE,
    .test = test_Linux_SWAP,
    .read_label = set_swap_info,
    .check = check_swap,
    .recover = recover_Linux_SWAP,
    .recover_at = recover_swap_at,
};
