// Linux swap areas, the old bitmap format and version 2.
#include "disk/fs_checks.h"
#include "disk/fs_kind.h"
#include "disk/probe_util.h"

namespace {

// These are byte offsets into the first 4096-byte page. The ten-byte magic at 4086 fills the end
// of that page, and the version 2 header fields start at 1024, behind the space left for boot
// code.
const size_t SWAP_VERSION = 1024;
const size_t SWAP_LAST_PAGE = 1028;
const size_t SWAP_MAGIC = 4086;

// verbose is unused but needed to fit the slot in fs_kind_swap. upart_type must already be set, as
// it selects the wording.
void set_swap_info(fs_bytes b, part_desc *part, int verbose)
{
  (void)verbose;
  fs_set_info(part, part->upart_type == UP_LINSWAP ? "SWAP version %u" : "SWAP2 version %u",
              fs_le32(b, SWAP_VERSION));
}

// Pages covered by the old format's bitmap: up to its highest set bit.
uint64_t swap_v1_pages(fs_bytes b)
{
  // Walks down from byte 4085, just before the magic. Testing before decrementing lets byte 0 be
  // examined without the unsigned index wrapping. If the last non-zero byte is number 10 with
  // value 0x05, its highest bit is 2 and the result is 10 * 8 + 2 + 1 = 83 pages. An empty bitmap
  // gives 0.
  for (size_t i = SWAP_MAGIC; i-- > 0;) {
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

}  // namespace

int test_Linux_SWAP(const unsigned char *page, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  const fs_bytes b = fs_view(page, SWAP_BUFFER_SIZE);
  if (fs_match(b, SWAP_MAGIC, "SWAP-SPACE", 10)) {
    part->upart_type = UP_LINSWAP;
    return 0;
  }
  // A last page of 0 is refused here, which also keeps the subtraction in recover_Linux_SWAP from
  // wrapping.
  if (fs_match(b, SWAP_MAGIC, "SWAPSPACE2", 10) && fs_le32(b, SWAP_LAST_PAGE) != 0) {
    part->upart_type = UP_LINSWAP2;
    return 0;
  }
  return 1;
}

int recover_Linux_SWAP(disk_desc *disk, const unsigned char *page, part_desc *part, int verbose, int dump)
{
  if (test_Linux_SWAP(page, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(page, SWAP_BUFFER_SIZE);
  set_swap_info(b, part, verbose);
  part->part_type_i386 = 0x82;
  part->part_type_sun = 0x82;
  part->part_type_mac = 0x82;
  fs_set_gpt_type(part, GPT_LINUX_SWAP);
  if (part->upart_type == UP_LINSWAP2)
    part->part_size = ((uint64_t)fs_le32(b, SWAP_LAST_PAGE) - 1) * 4096;
  else
    part->part_size = swap_v1_pages(b) * 4096;
  return 0;
}

// Both magics sit at the same offset, so one page-sized buffer serves either format and
// test_Linux_SWAP decides which it is.
const fs_kind fs_kind_swap = {
    "swap", {UP_LINSWAP, UP_LINSWAP2}, {{"SWAP-SPACE", 10, SWAP_MAGIC}, {"SWAPSPACE2", 10, SWAP_MAGIC}}, {0},
    SWAP_BUFFER_SIZE, test_Linux_SWAP, set_swap_info, nullptr, recover_Linux_SWAP, nullptr,
};
