/*
 * Checks the reading and laying out of MBR partition tables against known answers. One test lets
 * sfdisk write a real image and compares the list read from it with fixed numbers and, where mmls
 * is installed, with its listing. Others build sectors by hand: put_entry lays entries on a
 * SparseDisk, read_part_i386 follows them, and the list, screen text or read count is compared.
 * The last two give a bare sector to the geometry function and a list of found partitions to the
 * layout function.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "disk/tables/partition.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct Expected {
  uint64_t start, length;
  unsigned int type;
  int status, order;
};

// Writes a 16-byte MBR entry at `sector_offset` + 446 + 16 x `index`.
void put_entry(SparseDisk &mem, uint64_t sector_offset, int index, uint8_t boot, unsigned int type, uint32_t first,
               uint32_t count, const uint8_t start_chs[3] = nullptr, const uint8_t end_chs[3] = nullptr)
{
  // Byte 0 is the boot flag, 1 to 3 the start CHS, 4 the type and 5 to 7 the end CHS. A CHS left
  // null stays zero.
  uint8_t e[16] = {boot, 0, 0, 0, (uint8_t)type, 0, 0, 0};
  if (start_chs != nullptr)
    memcpy(e + 1, start_chs, 3);
  if (end_chs != nullptr)
    memcpy(e + 5, end_chs, 3);
  for (int i = 0; i < 4; i++) {
    e[8 + i] = (uint8_t)(first >> (8 * i));
    e[12 + i] = (uint8_t)(count >> (8 * i));
  }
  // The index must be 0 to 3: a fifth entry would start at 446 + 64 = 510, where the sector's end
  // mark belongs.
  mem.put(sector_offset + 446 + 16 * index, e, 16);
  mem.end_mark(sector_offset);
}

int count_status(const part_list_node *list, int status)
{
  int n = 0;
  for (; list != nullptr; list = list->next)
    n += list->part->status == status;
  return n;
}

}  // namespace

TEST(I386, SfdiskPrimariesAndLogicalChainReadBack)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  testsupport::TempDir dir;
  const std::string image = dir.file("mbr.img");
  ASSERT_EQ(testsupport::run("truncate -s 64M " + image), 0);
  ASSERT_EQ(testsupport::run("printf 'label: dos\\n"
                             "start=2048, size=8192, type=83, bootable\\n"
                             "start=10240, size=8192, type=c\\n"
                             "start=18432, size=100000, type=5\\n"
                             "start=20480, size=4096, type=83\\n"
                             "start=26624, size=4096, type=82\\n"
                             "start=32768, size=4096, type=7\\n' | /usr/sbin/sfdisk -q " +
                             image + " >/dev/null"),
            0);
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
  ASSERT_NE(disk, nullptr);
  disk->unit = UNIT_SECTOR;
  text_screen screen{};
  disk->messages.screen = &screen;
  part_list_node *list = read_part_i386(disk, 0);

  // Nodes come in order of start. Each logical partition after the first follows the link that
  // leads to it, and both carry the same order number. The link at 24576 starts where 20480 + 4096
  // ends, and its 6144 sectors reach the end of its partition, 26624 + 4096 = 30720.
  const Expected expected[] = {
      {2048, 8192, 0x83, STATUS_PRIM_BOOT, 1}, {10240, 8192, 0x0C, STATUS_PRIM, 2},
      {18432, 100000, 0x05, STATUS_EXT, 3},    {20480, 4096, 0x83, STATUS_LOG, 5},
      {24576, 6144, 0x05, STATUS_EXT_IN_EXT, 6}, {26624, 4096, 0x82, STATUS_LOG, 6},
      {30720, 6144, 0x05, STATUS_EXT_IN_EXT, 7}, {32768, 4096, 0x07, STATUS_LOG, 7},
  };
  ASSERT_EQ(list_length(list), 8);
  const part_list_node *node = list;
  for (const Expected &e : expected) {
    EXPECT_EQ(node->part->part_offset, e.start * 512);
    EXPECT_EQ(node->part->part_size, e.length * 512);
    EXPECT_EQ(node->part->part_type_i386, e.type);
    EXPECT_EQ(node->part->status, e.status) << e.start;
    EXPECT_EQ(node->part->order, e.order) << e.start;
    EXPECT_EQ(node->part->errcode, 0) << e.start;
    node = node->next;
  }
  const std::string shown = screen_text(disk);
  EXPECT_EQ(shown.find("conflict"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("must"), std::string::npos) << shown;

  // The second oracle: every partition and link The Sleuth Kit lists is ours.
  if (testsupport::have_tool("/usr/bin/mmls")) {
    std::istringstream mmls(testsupport::run_output("/usr/bin/mmls " + image));
    std::string line;
    int matched = 0;
    while (std::getline(mmls, line)) {
      unsigned long long start, end, length;
      unsigned int type;
      char slot[16];
      // Partitions and links end in a type such as (0x83), while headings and unallocated areas
      // have none. The row number in front is skipped by %*s.
      const size_t paren = line.rfind("(0x");
      if (paren == std::string::npos || sscanf(line.c_str(), "%*s %15s %llu %llu %llu", slot, &start, &end, &length) != 4 ||
          sscanf(line.c_str() + paren, "(0x%x)", &type) != 1)
        continue;
      bool found = false;
      for (const part_list_node *n = list; n != nullptr; n = n->next)
        found = found || (n->part->part_offset == start * 512 && n->part->part_size == length * 512 &&
                          n->part->part_type_i386 == type);
      EXPECT_TRUE(found) << line;
      matched++;
    }
    EXPECT_EQ(matched, 8);
  }
  part_list_free(list);
  disk_desc_release(disk);
}

TEST(I386, EntryErrcodes)
{
  // The bytes are head, then sector in the low six bits under cylinder bits 8 and 9, then the low
  // cylinder byte. With 63 sectors per head, head 32 sector 33 is 32 x 63 + 32 = 2048.
  const uint8_t good_start[3] = {32, 33, 0};           // LBA 2048
  const uint8_t good_end[3] = {65, 1, 0};              // LBA 4095
  const uint8_t zero_sector[3] = {200, 0, 0xFF};       // sector 0, head and cylinder wrong too
  const uint8_t far_start[3] = {0, 0xC1, 0xFF};        // cylinder 1023, head 0, sector 1
  const uint8_t far_end[3] = {254, 0xFF, 0xFF};        // cylinder 1023, head 254, sector 63
  // 2049 disagrees with a start CHS of 2048, though 2049 + 2047 - 1 still ends at 4095. In the
  // next row 2048 + 2047 - 1 = 4094 misses the end CHS. The last row starts at cylinder 1100,
  // beyond the 1023 that CHS can hold, so the capped values are accepted.
  const struct {
    uint32_t first, count;
    const uint8_t *start, *end;
    int errcode;
  } cases[] = {
      {2048, 2048, good_start, good_end, 0},
      {2048, 2048, zero_sector, good_end, I386_ERR_START_SECTOR},
      {2049, 2047, good_start, good_end, I386_ERR_BAD_RS},
      {2048, 2047, good_start, good_end, I386_ERR_BAD_SECTOR_COUNT},
      {1100u * 255 * 63, 255 * 63, far_start, far_end, 0},
  };
  for (const auto &c : cases) {
    SparseDisk mem(10ULL << 30, get_arch_i386());
    put_entry(mem, 0, 0, 0x80, 0x83, c.first, c.count, c.start, c.end);
    part_list_node *list = read_part_i386(mem.disk(), 0);
    ASSERT_EQ(list_length(list), 1);
    EXPECT_EQ(list->part->errcode, c.errcode) << c.first;
    EXPECT_EQ(list->part->part_offset, (uint64_t)c.first * 512);
    if (c.errcode != 0) {
      EXPECT_NE(screen_text(mem.disk()).find(errmsg_i386_entry2partition(mem.disk(), c.errcode) + 1), std::string::npos);
    }
    part_list_free(list);
  }
}

TEST(I386, LoopingAndEndlessChainsStop)
{
  // An EBR whose link points back to itself, beside one logical partition.
  {
    SparseDisk mem(1ULL << 30, get_arch_i386());
    put_entry(mem, 0, 0, 0x80, 0x05, 2048, 100000);
    put_entry(mem, 2048 * 512, 0, 0, 0x83, 63, 100);
    // Links count from the start of the outer extended partition at 2048, so a first sector of 0
    // names this same EBR again.
    put_entry(mem, 2048 * 512, 1, 0, 0x05, 0, 1000);
    part_list_node *list = read_part_i386(mem.disk(), 0);
    EXPECT_EQ(count_status(list, STATUS_LOG), 1);
    // A reader that circles without adding partitions would pass the count above, but not this
    // limit.
    EXPECT_LT(mem.reads, 10);
    part_list_free(list);
  }
  // Two EBRs holding only links to each other: no logical number ever advances.
  {
    SparseDisk mem(1ULL << 30, get_arch_i386());
    put_entry(mem, 0, 0, 0x80, 0x05, 2048, 100000);
    put_entry(mem, 2048 * 512, 0, 0, 0x05, 1000, 1000);
    put_entry(mem, 3048 * 512, 0, 0, 0x05, 0, 1000);
    part_list_node *list = read_part_i386(mem.disk(), 0);
    EXPECT_EQ(count_status(list, STATUS_LOG), 0);
    EXPECT_LT(mem.reads, 10);
    part_list_free(list);
  }
  // A long forward chain keeps at most 25 logical partitions.
  {
    SparseDisk mem(1ULL << 30, get_arch_i386());
    put_entry(mem, 0, 0, 0x80, 0x05, 2048, 100000);
    for (uint32_t k = 0; k < 40; k++) {
      const uint64_t ebr = (2048 + 128 * k) * 512ULL;
      // A logical partition counts from its own EBR, a link from the outer extended partition. At
      // k = 1 the EBR is at 2176, its partition at 2177 and the next EBR at 2048 + 256 = 2304.
      put_entry(mem, ebr, 0, 0, 0x83, 1, 64);
      put_entry(mem, ebr, 1, 0, 0x05, 128 * (k + 1), 128);
    }
    part_list_node *list = read_part_i386(mem.disk(), 0);
    EXPECT_EQ(count_status(list, STATUS_LOG), 25);
    part_list_free(list);
  }
}

TEST(I386, GeometryFromMbr)
{
  // The head count is the end head plus 1, so 254 gives 255. An end head of 199 would mean 200
  // heads, which is answered with zeros and result 0. Without the end mark the result is 1 and the
  // preset 99s stay.
  const struct {
    uint8_t end_head, end_sector;
    bool signed_sector;
    int res;
    unsigned int heads, sectors;
  } cases[] = {
      {254, 63, true, 0, 255, 63},
      {199, 63, true, 0, 0, 0},
      {6, 32, true, 0, 7, 32},
      {254, 63, false, 1, 99, 99},
  };
  for (const auto &c : cases) {
    uint8_t sector[512] = {0};
    sector[446 + 4] = 0x83;
    sector[446 + 5] = c.end_head;
    sector[446 + 6] = c.end_sector;
    if (c.signed_sector) {
      sector[510] = 0x55;
      sector[511] = 0xAA;
    }
    chs_geometry_t g{99, 99, 99};
    EXPECT_EQ(get_geometry_from_i386mbr(nullptr, sector, &g), c.res);
    EXPECT_EQ(g.heads_per_cylinder, c.heads);
    EXPECT_EQ(g.sectors_per_head, c.sectors);
  }
}

TEST(I386, InitStructureLaysOutFoundPartitions)
{
  SparseDisk mem(8ULL << 30, get_arch_i386());
  const uint64_t mib = 1 << 20;
  // Five partitions exceed the four MBR slots, so three become primary and two logical. The first
  // partition is made bootable when it is NTFS, the second when the first is Linux swap.
  const struct {
    int first_upart;
    int statuses[5];
  } cases[] = {
      {UP_NTFS, {STATUS_PRIM_BOOT, STATUS_PRIM, STATUS_PRIM, STATUS_LOG, STATUS_LOG}},
      {UP_LINSWAP, {STATUS_PRIM, STATUS_PRIM_BOOT, STATUS_PRIM, STATUS_LOG, STATUS_LOG}},
  };
  for (const auto &c : cases) {
    part_list_node *list = nullptr;
    for (int i = 0; i < 5; i++) {
      part_desc *part = new_part(get_arch_i386(), (1 + 10 * i) * mib, 5 * mib, STATUS_DELETED);
      part->upart_type = i == 0 ? c.first_upart : UP_FAT32;
      part->part_type_i386 = 0x83;
      int already;
      list = part_list_insert(list, part, 0, &already);
    }
    init_structure_i386(mem.disk(), list);
    int i = 0;
    for (const part_list_node *node = list; node != nullptr; node = node->next)
      EXPECT_EQ(node->part->status, c.statuses[i++]) << i;
    EXPECT_EQ(test_structure_i386(mem.disk(), list), 0);
    // Whichever case ran, two partitions are now bootable, and the layout accepted above is
    // refused.
    list->next->part->status = STATUS_PRIM_BOOT;
    list->part->status = STATUS_PRIM_BOOT;
    EXPECT_EQ(test_structure_i386(mem.disk(), list), 1);
    part_list_free(list);
  }
}
