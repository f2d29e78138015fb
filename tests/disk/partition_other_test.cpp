/*
 * Tests the GPT, Sun, Mac and XBox table readers, the kind without a table, and the detection that
 * chooses among them. Most tests write bytes at fixed offsets of a SparseDisk, run one reader and
 * compare the returned list and the text left on the disk's screen. The GPT fault tests start from
 * the head of an image made by sgdisk, patch one field or entry and repair the CRCs where the
 * check under test lies beyond them. Detection is run on one disk of each kind, on random noise
 * and on two threads at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <atomic>
#include <thread>
#include <string>

#include "base/crc32.h"
#include "disk/tables/partition.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

const uint64_t MiB = 1 << 20;

// A 64 MiB GPT image made by sgdisk: basic data, Linux filesystem, Linux swap.
std::string make_gpt_image(const testsupport::TempDir &dir)
{
  const std::string image = dir.file("gpt.img");
  // A start of 0 lets sgdisk take the next free aligned sector, so the partitions begin at 2048,
  // 18432 and 51200. A failed command gives an empty name, which the caller has to check.
  if (testsupport::run("truncate -s 64M " + image) != 0 ||
      testsupport::run("/usr/sbin/sgdisk -n 1:2048:+8M -t 1:0700 -c 1:'Basic data' -n 2:0:+16M -t 2:8300 "
                       "-c 2:'linux root' -n 3:0:+4M -t 3:8200 " +
                       image + " >/dev/null 2>&1") != 0)
    return "";
  return image;
}

// The first 34 sectors of an image: its MBR, GPT header and entry array.
std::vector<uint8_t> image_head(const std::string &image)
{
  // One sector of MBR, one of header and 32 of entries (128 x 128 bytes). A short read gives an
  // empty vector.
  std::vector<uint8_t> head(34 * 512);
  FILE *file = fopen(image.c_str(), "rb");
  if (file != nullptr) {
    if (fread(head.data(), 1, head.size(), file) != head.size())
      head.clear();
    fclose(file);
  }
  return head;
}

// crc32_update carries the raw register from call to call, so the start value and the final
// inversion are supplied here.
uint32_t crc_of(const std::vector<uint8_t> &bytes)
{
  return crc32_update(bytes.data(), bytes.size(), 0xFFFFFFFFU) ^ 0xFFFFFFFFU;
}

// Recomputes the entry-array and header CRCs of the primary GPT, the latter
// over as many bytes as its size field gives (at most the sector).
void fix_gpt_crcs(SparseDisk &mem, bool array = true)
{
  // The array CRC lies inside the header, so it has to be stored before the header is summed.
  if (array)
    mem.put_le32(512 + 88, crc_of(mem.get(1024, 128 * 128)));
  const std::vector<uint8_t> size_field = mem.get(512 + 12, 4);
  const uint32_t size = size_field[0] | size_field[1] << 8 | size_field[2] << 16 | (uint32_t)size_field[3] << 24;
  // A size outside 92 to 512 is replaced by 92, so the rows that store 91 or 513 still get a sum
  // and depend on the size check. The header's own CRC field counts as zero while summing.
  std::vector<uint8_t> header = mem.get(512, size >= 92 && size <= 512 ? size : 92);
  memset(header.data() + 16, 0, 4);
  mem.put_le32(512 + 16, crc_of(header));
}

}  // namespace

TEST(Gpt, SgdiskTableReadsBack)
{
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  testsupport::TempDir dir;
  const std::string image = make_gpt_image(dir);
  ASSERT_FALSE(image.empty());
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_gpt(), 0);
  ASSERT_NE(disk, nullptr);
  part_list_node *list = read_part_gpt(disk, 0);
  ASSERT_EQ(list_length(list), 3);
  // Lengths are the sgdisk sizes in sectors: 8 MiB is 16384. A null type means that type_name has
  // no name for it, and the third partition was created without a name.
  const struct {
    uint64_t start, length;
    const char *name, *type;
  } expected[] = {
      {2048, 16384, "Basic data", "MS Data"},
      {18432, 32768, "linux root", nullptr},
      {51200, 8192, "", "Linux Swap"},
  };
  const part_list_node *node = list;
  for (int i = 0; i < 3; i++, node = node->next) {
    EXPECT_EQ(node->part->part_offset, expected[i].start * 512);
    EXPECT_EQ(node->part->part_size, expected[i].length * 512);
    EXPECT_STREQ(node->part->entry_name, expected[i].name);
    EXPECT_EQ(node->part->order, i + 1);
    EXPECT_EQ(node->part->status, STATUS_PRIM);
    const char *type = get_arch_gpt()->type_name(node->part);
    EXPECT_STREQ(type != nullptr ? type : "(none)", expected[i].type != nullptr ? expected[i].type : "(none)");
  }
  if (testsupport::have_tool("/usr/bin/mmls")) {
    std::istringstream mmls(testsupport::run_output("/usr/bin/mmls " + image));
    std::string line;
    int matched = 0;
    while (std::getline(mmls, line)) {
      unsigned int slot;
      unsigned long long start, end, length;
      // Table and gap rows have a word or dashes where a partition has its slot number, so %u
      // fails on them. A line without a colon gives npos, which is above 4, and is skipped too.
      if (sscanf(line.c_str(), "%*s %u %llu %llu %llu", &slot, &start, &end, &length) != 4 || line.find(':') > 4 ||
          line.find("Meta") != std::string::npos || line.find("---") != std::string::npos)
        continue;
      bool found = false;
      for (const part_list_node *n = list; n != nullptr; n = n->next)
        found = found || (n->part->part_offset == start * 512 && n->part->part_size == length * 512);
      EXPECT_TRUE(found) << line;
      matched++;
    }
    EXPECT_EQ(matched, 3);
  }
  part_list_free(list);

  // The protective MBR alone reads as one type-0xEE partition, yet the disk is GPT.
  list = read_part_i386(disk, 0);
  ASSERT_EQ(list_length(list), 1);
  EXPECT_EQ(list->part->part_type_i386, 0xEEu);
  part_list_free(list);
  // Cleared so that the answer has to come from detection. The MBR reader and the GPT reader both
  // accept this disk, and GPT must win.
  disk->arch = nullptr;
  autodetect_arch(disk);
  EXPECT_EQ(disk->arch, get_arch_gpt());
  disk_desc_release(disk);
}

TEST(Gpt, HeaderAndArrayFaults)
{
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  testsupport::TempDir dir;
  const std::string image = make_gpt_image(dir);
  ASSERT_FALSE(image.empty());
  const std::vector<uint8_t> head = image_head(image);
  // Offsets from 512 patch the header, those from 1024 the entries, and 0 patches nothing. The two
  // rows with a fault and no repair test the checksums; the others are repaired so that a wrong
  // checksum cannot hide the check they aim at. First usable 200000 lies beyond the disk's 131072
  // sectors, 64 entries x 128 make 8192 bytes instead of 16384, and an array at sector 10 needs 32
  // sectors and would end past the first usable one.
  const struct {
    const char *what;
    uint64_t offset;  // of a little-endian u32 to overwrite
    uint32_t value;
    bool fix_header, fix_array;
    int partitions;
    const char *text;
  } cases[] = {
      {"intact", 0, 0, false, false, 3, nullptr},
      {"header byte", 512 + 56, 0x1234, false, false, 0, "Bad GPT partition, invalid header checksum.\n"},
      {"revision 2.0", 512 + 8, 0x00020000, true, false, 3, "GPT: Warning - not revision 1.0\n"},
      {"reserved", 512 + 20, 1, true, false, 3, "GPT: Warning - __reserved!=0\n"},
      {"header size", 512 + 12, 91, true, false, 0, "GPT: invalid header size.\n"},
      {"header past the sector", 512 + 12, 513, true, false, 0, "GPT: invalid header size.\n"},
      {"whole-sector header", 512 + 12, 512, true, false, 3, nullptr},
      {"self lba", 512 + 24, 2, true, false, 0, "Bad GPT partition, invalid LBA self location.\n"},
      {"first usable", 512 + 40, 200000, true, false, 0, "Bad GPT partition, invalid LBA start/end location.\n"},
      {"no entries", 512 + 80, 0, true, false, 0, "GPT: invalid number (0) of partition entries.\n"},
      {"too many entries", 512 + 80, 4097, true, false, 0, "GPT: invalid number (4097) of partition entries.\n"},
      {"entry size", 512 + 84, 120, true, false, 0, "GPT: invalid partition entry size.\n"},
      {"small array", 512 + 80, 64, true, false, 0,
       "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n"},
      {"array on header", 512 + 72, 1, true, false, 0,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
       "Header and end before the FirstUsableLBA.\n"},
      {"array past first usable", 512 + 72, 10, true, false, 0,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
       "Header and end before the FirstUsableLBA.\n"},
      {"entry byte", 1024 + 32, 4096, false, false, 0, "Bad GPT partition entries, invalid checksum.\n"},
      {"empty entry", 1024 + 128 + 40, 18432, true, true, 2, nullptr},  // last LBA = first LBA
  };
  for (const auto &c : cases) {
    SparseDisk mem(64 * MiB, get_arch_gpt());
    mem.put(0, head);
    if (c.offset != 0)
      mem.put_le32(c.offset, c.value);
    // Repairing the array always repairs the header too, because the array CRC is stored there.
    if (c.fix_array || c.fix_header)
      fix_gpt_crcs(mem, c.fix_array);
    part_list_node *list = read_part_gpt(mem.disk(), 0);
    EXPECT_EQ(list_length(list), c.partitions) << c.what;
    if (c.text != nullptr) {
      EXPECT_NE(screen_text(mem.disk()).find(c.text), std::string::npos) << c.what << "\n" << screen_text(mem.disk());
    }
    part_list_free(list);
  }
}

TEST(Gpt, EntryWhoseEndPassesSixtyFourBitsIsLeftOut)
{
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  testsupport::TempDir dir;
  const std::string image = make_gpt_image(dir);
  ASSERT_FALSE(image.empty());
  SparseDisk mem(64 * MiB, get_arch_gpt());
  mem.put(0, image_head(image));
  // Start and length each fit 64 bits in bytes; their sum does not.
  mem.put_le64(1024 + 128 + 32, 1ULL << 54);
  // The start of 2^54 sectors is 2^63 bytes, and the length from there to 2^55 - 1 is 2^63 bytes
  // as well. Their sum is 2^64, which wraps to 0.
  mem.put_le64(1024 + 128 + 40, (1ULL << 55) - 1);
  fix_gpt_crcs(mem);
  part_list_node *list = read_part_gpt(mem.disk(), 0);
  ASSERT_EQ(list_length(list), 2);
  for (const part_list_node *node = list; node != nullptr; node = node->next)
    EXPECT_GE(node->part->part_offset + node->part->part_size, node->part->part_offset);
  part_list_free(list);
}

TEST(Gpt, NameUnitsAboveLatin1BecomeQuestionMarks)
{
  // Five little-endian units: a, 0x263A, 0xE9, a terminator and an x that must not be reached.
  // 0x263A does not fit one byte and becomes a question mark, while 0xE9 is kept.
  const uint8_t name[] = {'a', 0, 0x3A, 0x26, 0xE9, 0, 0, 0, 'x', 0};
  char out[8];
  memset(out, 'z', sizeof(out));
  EXPECT_EQ(utf16_to_latin1(out, name, 5), 3);
  EXPECT_STREQ(out, "a?\xE9");
  // Here the length ends the name and not a terminator, so just the two converted bytes are
  // compared.
  EXPECT_EQ(utf16_to_latin1(out, name, 2), 2);
  EXPECT_EQ(memcmp(out, "a?", 2), 0);
}

TEST(Sun, LabelReadsWith64BitOffsets)
{
  SparseDisk mem(1ULL << 40, get_arch_sun());
  mem.put_be16(436, 255);
  mem.put_be16(438, 63);
  mem.put_be16(508, 0xDABE);
  // Tags lie 4 bytes apart from 142, cylinder and sector counts 8 bytes apart from 444. A cylinder
  // has 255 x 63 = 16065 sectors, so cylinder 70000 starts near byte 576 billion, which 32-bit
  // arithmetic would cut.
  const struct {
    int slot;
    uint16_t tag;
    uint32_t cylinder, sectors;
  } slots[] = {
      {0, 0x02, 70000, 1000},  // beyond 4 GiB
      {1, 0x00, 10, 100},      // empty tag
      {2, 0x05, 0, 2000},      // whole disk
      {3, 0x82, 1, 2000},
      {4, 0x83, 5, 0},         // no sectors
  };
  for (const auto &s : slots) {
    mem.put_be16(142 + 4 * s.slot, s.tag);
    mem.put_be32(444 + 8 * s.slot, s.cylinder);
    mem.put_be32(444 + 8 * s.slot + 4, s.sectors);
  }
  // The empty tag, the whole-disk slot and the slot without sectors are left out. The list goes by
  // start, so slot 3 at cylinder 1 comes before slot 0, and order holds the slot number.
  part_list_node *list = read_part_sun(mem.disk(), 0);
  ASSERT_EQ(list_length(list), 2);
  EXPECT_EQ(list->part->part_offset, 255ULL * 63 * 512);
  EXPECT_EQ(list->part->order, 3);
  EXPECT_EQ(list->part->part_type_sun, 0x82u);
  EXPECT_EQ(list->next->part->part_offset, 70000ULL * 255 * 63 * 512);
  EXPECT_EQ(list->next->part->part_size, 1000ULL * 512);
  EXPECT_EQ(list->next->part->order, 0);

  // The result replaces the list because the new whole-disk node becomes its head. That node takes
  // number 2, and the others are renumbered 0 and 1 by start, so the former slot 3 becomes 0.
  list = init_part_order_sun(mem.disk(), list);
  ASSERT_EQ(list_length(list), 3);
  EXPECT_EQ(list->part->order, 2);  // the whole disk
  EXPECT_EQ(list->part->part_type_sun, 5u);
  EXPECT_EQ(list->next->part->order, 0);
  EXPECT_EQ(list->next->next->part->order, 1);
  part_list_free(list);

  const std::vector<uint8_t> label = mem.get(0, 512);
  chs_geometry_t g{9, 9, 9};
  EXPECT_EQ(get_geometry_from_sunmbr(nullptr, label.data(), &g), 0);
  EXPECT_EQ(g.cylinders, 0u);
  EXPECT_EQ(g.heads_per_cylinder, 255u);
  EXPECT_EQ(g.sectors_per_head, 63u);

  // One changed bit in the magic is enough to refuse the label. The whole screen text is compared,
  // so no other line may be left there.
  mem.put_be16(508, 0xDABF);
  EXPECT_EQ(read_part_sun(mem.disk(), 0), nullptr);
  EXPECT_EQ(screen_text(mem.disk()), "Bad SUN partition\n");
}

TEST(Sun, SlotWhoseEndPassesSixtyFourBitsIsLeftOut)
{
  SparseDisk mem(1ULL << 40, get_arch_sun());
  mem.put_be16(436, 65535);
  mem.put_be16(438, 65535);
  mem.put_be16(508, 0xDABE);
  const uint64_t cylinder_bytes = 65535ULL * 65535 * 512;
  // The start fits 64 bits in bytes; start plus length does not.
  mem.put_be16(142, 0x83);
  // The quotient is 8388864, which fits the 32-bit field. About 13 billion bytes then remain below
  // 2^64, far less than the 2.2 trillion bytes of 0xFFFFFFFF sectors, so the end wraps.
  mem.put_be32(444, (uint32_t)(UINT64_MAX / cylinder_bytes));
  mem.put_be32(444 + 4, 0xFFFFFFFF);
  mem.put_be16(142 + 4, 0x83);
  mem.put_be32(444 + 8, 1);
  mem.put_be32(444 + 8 + 4, 2000);
  part_list_node *list = read_part_sun(mem.disk(), 0);
  ASSERT_EQ(list_length(list), 1);
  // This slot starts beyond the end of the 1 TiB disk, yet it is listed.
  EXPECT_EQ(list->part->part_offset, cylinder_bytes);
  part_list_free(list);
}

namespace {

// A map entry fills one block, counted from block 1, and each repeats the number of entries. The
// name has the 32 bytes from 16 to 48, terminator included; the type, written after it, would
// overwrite the rest of a longer one.
void put_mac_entry(SparseDisk &mem, uint32_t index, uint32_t count, uint32_t start, uint32_t blocks, const char *name,
                   const char *type)
{
  const uint64_t o = 512ULL * index;
  mem.put(o, "PM", 2);
  mem.put_be32(o + 4, count);
  mem.put_be32(o + 8, start);
  mem.put_be32(o + 12, blocks);
  mem.put(o + 16, name, strlen(name) + 1);
  mem.put(o + 48, type, strlen(type) + 1);
}

}  // namespace

TEST(Mac, MapWithoutBlock0SignatureStillReads)
{
  SparseDisk mem(8 * MiB, get_arch_mac());
  put_mac_entry(mem, 1, 4, 1, 63, "Apple", "Apple_partition_map");
  put_mac_entry(mem, 2, 4, 64, 2048, "Macintosh HD", "Apple_HFS");
  put_mac_entry(mem, 3, 4, 2112, 1024, "swap", "Apple_UNIX_SVR2");
  put_mac_entry(mem, 4, 4, 3136, 1024, "other", "Apple_Something");
  // The count of 4 ends the map, so this well-formed fifth entry must not be listed.
  put_mac_entry(mem, 5, 4, 4160, 1024, "past the map", "Apple_HFS");
  part_list_node *list = read_part_mac(mem.disk(), 0);
  EXPECT_NE(screen_text(mem.disk()).find("Bad MAC partition, invalid block0 signature\n"), std::string::npos);
  const struct {
    uint64_t start, blocks;
    unsigned int type;
    const char *name;
  } expected[] = {{1, 63, 6, "Apple"}, {64, 2048, 0xAF, "Macintosh HD"}, {2112, 1024, 0x82, "swap"}, {3136, 1024, 8, "other"}};
  ASSERT_EQ(list_length(list), 4);
  const part_list_node *node = list;
  for (int i = 0; i < 4; i++, node = node->next) {
    EXPECT_EQ(node->part->part_offset, expected[i].start * 512);
    EXPECT_EQ(node->part->part_size, expected[i].blocks * 512);
    EXPECT_EQ(node->part->part_type_mac, expected[i].type);
    EXPECT_STREQ(node->part->entry_name, expected[i].name);
    EXPECT_EQ(node->part->order, i + 1);
  }
  part_list_free(list);

  // The Sleuth Kit reads the same map from an image file.
  if (testsupport::have_tool("/usr/bin/mmls")) {
    testsupport::TempDir dir;
    const std::string image = dir.file("mac.img");
    // The reader went on without this signature; it is added before the image is written for mmls.
    mem.put(0, "ER", 2);
    testsupport::write_file(image, mem.get(0, 8 * MiB));
    const std::string out = testsupport::run_output("/usr/bin/mmls -t mac " + image);
    // mmls prints the last sector and not the one after it: 64 + 2048 - 1 = 2111.
    EXPECT_NE(out.find("0000000064   0000002111   0000002048   Apple_HFS"), std::string::npos) << out;
    EXPECT_NE(out.find("0000002112   0000003135   0000001024   Apple_UNIX_SVR2"), std::string::npos) << out;
  }
}

TEST(Mac, HugeMapCountIsBounded)
{
  SparseDisk mem(8 * MiB, get_arch_mac());
  mem.put(0, "ER", 2);
  // All 600 entries are well formed and start at different blocks, so neither a bad entry nor a
  // duplicate explains a list that stops at 256.
  for (uint32_t i = 1; i <= 600; i++)
    put_mac_entry(mem, i, 0xFFFFFFFFU, 8000 + i, 1, "p", "Apple_Free");
  part_list_node *list = read_part_mac(mem.disk(), 0);
  EXPECT_EQ(list_length(list), 256);
  part_list_free(list);
}

TEST(XBox, FixedPartitionsUpToTheDiskEnd)
{
  SparseDisk mem(0x60000000ULL, get_arch_xbox());
  mem.put(1536, "BRFR", 4);
  part_list_node *list = read_part_xbox(mem.disk(), 0);
  // Each partition starts where the one before ends: 0x80000 + 0x2EE00000 = 0x2EE80000. The third
  // stops at the end of this disk, which leaves it 0x2380000 bytes.
  const uint64_t expected[][2] = {{0x80000, 0x2EE00000}, {0x2EE80000, 0x2EE00000}, {0x5DC80000, 0x60000000 - 0x5DC80000}};
  ASSERT_EQ(list_length(list), 3);
  const part_list_node *node = list;
  for (int i = 0; i < 3; i++, node = node->next) {
    EXPECT_EQ(node->part->part_offset, expected[i][0]);
    EXPECT_EQ(node->part->part_size, expected[i][1]);
    EXPECT_EQ(node->part->order, i + 1);
    EXPECT_EQ(node->part->part_type_xbox, 1u);
  }
  part_list_free(list);
  mem.put(1536, "BRFX", 4);
  EXPECT_EQ(read_part_xbox(mem.disk(), 0), nullptr);
  EXPECT_EQ(screen_text(mem.disk()), "\nBad XBOX partition, invalid signature\n");
}

TEST(Autodetect, PicksEachKindAndKeepsTheOldOneOnABlankDisk)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  testsupport::TempDir dir;
  const std::string mbr = dir.file("mbr.img");
  ASSERT_EQ(testsupport::run("truncate -s 16M " + mbr + " && echo 'start=2048, type=83' | /usr/sbin/sfdisk -q " + mbr +
                             " >/dev/null"),
            0);
  SparseDisk intel(16 * MiB, nullptr);
  intel.put(0, image_head(mbr));
  SparseDisk xbox(0x60000000ULL);
  xbox.put(1536, "BRFR", 4);
  SparseDisk sun(16 * MiB);
  sun.put_be16(436, 16);
  sun.put_be16(438, 63);
  sun.put_be16(508, 0xDABE);
  sun.put_be16(142, 0x83);
  sun.put_be32(448, 1000);
  SparseDisk mac(16 * MiB);
  put_mac_entry(mac, 1, 1, 64, 100, "x", "Apple_HFS");
  // This disk starts out as XBox and holds nothing that a reader accepts, so detection has to
  // leave that kind in place. The first disk starts with no kind at all.
  SparseDisk blank(16 * MiB, get_arch_xbox());
  const struct {
    SparseDisk *mem;
    const arch_ops *expected;
  } cases[] = {
      {&intel, get_arch_i386()}, {&xbox, get_arch_xbox()}, {&sun, get_arch_sun()},
      {&mac, get_arch_mac()},    {&blank, get_arch_xbox()},
  };
  for (const auto &c : cases) {
    // The kinds tried and refused say nothing; the listener hears the one kept.
    DiskLog log(c.mem->disk(), 2);
    // Taken once DiskLog is in place, to check that detection leaves the same listener on the disk
    // when it returns.
    const message_sink *listener = c.mem->disk()->messages.log;
    autodetect_arch(c.mem->disk());
    EXPECT_EQ(c.mem->disk()->arch, c.expected) << c.expected->name;
    EXPECT_EQ(c.mem->disk()->messages.log, listener);
    // The log must hold this line once and nothing else, also for the blank disk, where it names
    // the kind that was kept.
    EXPECT_EQ(log.text(), std::string("Partition table type (auto): ") + c.expected->name + "\n");
  }
  EXPECT_EQ(partition_table_kind(get_arch_mac()), PT_MAC);
  EXPECT_EQ(arch_of_table_kind(PT_SUN), get_arch_sun());
  EXPECT_EQ(arch_of_table_kind(42), get_arch_none());
}

TEST(Autodetect, RandomTablesEndQuickly)
{
  // The seed selects the noise and the patterns, so a failure can be repeated from the number it
  // prints. End marks go on every sector, every second or every third one. They and the signatures
  // are written over the noise, so that readers get beyond their first check and into random
  // fields.
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SparseDisk mem(64 * MiB, get_arch_i386());
    const std::vector<uint8_t> noise = testsupport::random_bytes(256 * 1024, seed);
    mem.put(0, noise);
    for (uint64_t sector = 0; sector < 512; sector += 1 + seed % 3)
      mem.end_mark(sector * 512);
    if (seed % 2 == 0)
      mem.put(446 + 4, "\x05", 1);  // an extended entry to follow
    if (seed % 5 == 0)
      mem.put(512, "EFI PART", 8);
    if (seed % 7 == 0)
      mem.put(1536, "BRFR", 4);
    // At seeds 15 and 30 this also replaces the first two letters of the GPT signature.
    if (seed % 3 == 0) {
      mem.put(512, "PM", 2);
      mem.put(1024, "PM", 2);
    }
    {
      // The detailed traces format what the noise holds.
      DiskLog log(mem.disk(), 2);
      for (const arch_ops *arch : {get_arch_i386(), get_arch_none(), get_arch_xbox(), get_arch_sun(), get_arch_mac(),
                                   get_arch_gpt()}) {
        mem.disk()->arch = arch;
        part_list_free(arch->read_part(mem.disk(), 0));
      }
    }
    autodetect_arch(mem.disk());
    EXPECT_NE(mem.disk()->arch, nullptr);
    // The limit covers the six readers and the detection together, so random links followed
    // without end would exceed it.
    EXPECT_LT(mem.reads, 2000) << seed;
  }
}

TEST(CommonStructure, OverlapsAreLeftOutAndTheRestArePrimary)
{
  SparseDisk mem(64 * MiB, get_arch_gpt());
  part_list_node *list = nullptr;
  int already;
  // The first two cover 1 to 5 MiB and 4 to 8 MiB and share one MiB, so neither is chosen and both
  // stay deleted. The third, 10 to 14 MiB, touches no other.
  list = part_list_insert(list, new_part(get_arch_gpt(), 1 * MiB, 4 * MiB, STATUS_DELETED), 0, &already);
  list = part_list_insert(list, new_part(get_arch_gpt(), 4 * MiB, 4 * MiB, STATUS_DELETED), 0, &already);
  list = part_list_insert(list, new_part(get_arch_gpt(), 10 * MiB, 4 * MiB, STATUS_DELETED), 0, &already);
  get_arch_gpt()->init_structure(mem.disk(), list);
  EXPECT_EQ(list->part->status, STATUS_DELETED);
  EXPECT_EQ(list->next->part->status, STATUS_DELETED);
  EXPECT_EQ(list->next->next->part->status, STATUS_PRIM);
  EXPECT_EQ(get_arch_gpt()->test_structure(mem.disk(), list), 0);
  // Both overlapping partitions are now chosen by hand, and the check that gave 0 has to give 1.
  list->part->status = STATUS_PRIM;
  list->next->part->status = STATUS_PRIM;
  EXPECT_EQ(get_arch_gpt()->test_structure(mem.disk(), list), 1);
  part_list_free(list);
}

TEST(NoneKind, GeometryFromABootSector)
{
  // The first row is accepted. The others have one fault each: 0 sectors, 256 heads, 64 sectors or
  // no end mark. They leave the geometry at its preset 7, and the result is 0 all the same.
  const struct {
    uint16_t sectors, heads;
    bool signed_sector;
    unsigned int expected_heads;
  } cases[] = {{63, 255, true, 255}, {0, 255, true, 7}, {63, 256, true, 7}, {64, 16, true, 7}, {63, 16, false, 7}};
  for (const auto &c : cases) {
    uint8_t sector[512] = {0};
    sector[24] = (uint8_t)c.sectors;
    sector[26] = (uint8_t)c.heads;
    sector[27] = (uint8_t)(c.heads >> 8);
    if (c.signed_sector) {
      sector[510] = 0x55;
      sector[511] = 0xAA;
    }
    chs_geometry_t g{7, 7, 7};
    EXPECT_EQ(get_geometry_from_none(nullptr, sector, &g), 0);
    EXPECT_EQ(g.heads_per_cylinder, c.expected_heads) << c.sectors << "/" << c.heads;
  }
}

// The volume listing on the GUI thread and a scan on the worker detect
// their disks' tables at the same time: each gets its own answer, its own
// screen lines and its own log back, with its own lines in it.
TEST(Autodetect, TwoThreadsDetectAtOnceAsEachAlone)
{
  SparseDisk xbox(0x60000000ULL);
  xbox.put(1536, "BRFR", 4);
  SparseDisk mac(16 * MiB);
  put_mac_entry(mac, 1, 1, 64, 100, "x", "Apple_HFS");
  std::atomic<int> wrong{0};
  // Runs on both threads, each with its own disk, log and screen. Mismatches go into an atomic
  // counter, since both threads may add to it, and are asserted once at the end.
  auto detect = [&wrong](SparseDisk *mem, const arch_ops *expected, const char *mark) {
    DiskLog log(mem->disk());
    const message_sink *listener = mem->disk()->messages.log;
    for (int i = 0; i < 100; i++) {
      // Reset in each round, so that the answer of the round before cannot pass for a new one.
      mem->disk()->arch = get_arch_none();
      autodetect_arch(mem->disk());
      text_screen *screen = mem->disk()->messages.screen;
      screen_buffer_reset(screen);
      screen_printf(screen, "%s %d\n", mark, i);
      if (mem->disk()->arch != expected || mem->disk()->messages.log != listener || screen_lines_used(screen) != 1 ||
          std::string(screen_line_text(screen, 0)) != std::string(mark) + " " + std::to_string(i))
        wrong++;
    }
    std::string heard;
    for (int i = 0; i < 100; i++)
      heard += std::string("Partition table type (auto): ") + expected->name + "\n";
    if (log.text() != heard)
      wrong++;
  };
  std::thread gui(detect, &xbox, get_arch_xbox(), "listing");
  std::thread worker(detect, &mac, get_arch_mac(), "scan");
  // The lambda holds the counter by reference, so both threads must have ended before it is read
  // and goes out of scope.
  gui.join();
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
}
