#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/crc32.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/text/screen.h"
#include "tests/disk/partition_fixture.h"

static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...)
{
  char buffer[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buffer, sizeof(buffer), fmt, ap);
  va_end(ap);
  return buffer;
}

TEST(Crc32, CheckValueAndContinuation)
{
  const char text[] = "123456789";
  EXPECT_EQ(crc32_update(text, 9, 0xFFFFFFFFU) ^ 0xFFFFFFFFU, 0xCBF43926U);
  const uint32_t half = crc32_update(text, 4, 0xFFFFFFFFU);
  EXPECT_EQ(crc32_update(text + 4, 5, half) ^ 0xFFFFFFFFU, 0xCBF43926U);
}

// Long buffers are folded several bytes at a time: any start, length and
// split gives what the bit-by-bit definition gives.
TEST(Crc32, MatchesBitwiseDefinitionAtEverySplit)
{
  unsigned char bytes[80];
  for (size_t i = 0; i < sizeof(bytes); i++)
    bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  const auto bitwise = [](const unsigned char *data, size_t length) {
    uint32_t crc = 0xFFFFFFFFU;
    for (size_t i = 0; i < length; i++) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; bit++)
        crc = (crc & 1) ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
    }
    return crc;
  };
  for (size_t start = 0; start < 4; start++) {
    const size_t length = sizeof(bytes) - start;
    for (size_t split = 0; split <= length; split++) {
      const uint32_t head = crc32_update(bytes + start, split, 0xFFFFFFFFU);
      ASSERT_EQ(crc32_update(bytes + start + split, length - split, head), bitwise(bytes + start, length))
          << "start " << start << " split " << split;
    }
  }
}

TEST(StoredForm, FieldsAtTheirOffsetsAndRoundTrip)
{
  part_desc *part = part_desc_new(get_arch_gpt());
  part->part_offset = 0x0102030405060708ULL;
  part->part_size = 0x1112131415161718ULL;
  part->superblock_offset = 1024;
  part->found_superblock_offset = 3072;
  part->superblock_size = 0xA1A2A3A4;
  part->blocksize = 4096;
  part->part_type_i386 = 0x83;
  part->part_type_sun = 0x82;
  part->part_type_mac = 0xAF;
  part->part_type_xbox = 1;
  for (int i = 0; i < 16; i++) {
    part->part_type_gpt[i] = (uint8_t)(0x40 + i);
    part->part_uuid[i] = (uint8_t)(0x60 + i);
  }
  part->upart_type = UP_NTFS;
  part->status = STATUS_LOG;
  part->order = 7;
  part->errcode = -2;
  // What lies past a text's end (a longer text written before) is no part
  // of the record: two equal partitions store equal bytes.
  memset(part->label, 'g', sizeof(part->label));
  memset(part->entry_name, 'g', sizeof(part->entry_name));
  memset(part->info, 'g', sizeof(part->info));
  set_part_label(part, "LABEL", 80);
  strcpy(part->entry_name, "entry");
  strcpy(part->info, "info text");

  uint8_t stored[PART_DESC_STORED_SIZE];
  part_desc_to_stored(part, stored);
  EXPECT_EQ(stored[0], 0x08);
  EXPECT_EQ(stored[7], 0x01);
  EXPECT_EQ(stored[8], 0x18);
  EXPECT_EQ(stored[32], 0xA4);
  EXPECT_EQ(stored[40], 0x83);
  EXPECT_EQ(stored[48], 0xAF);
  EXPECT_EQ(stored[56], 0x40);
  EXPECT_EQ(stored[72], 0x60);
  EXPECT_EQ(stored[88], UP_NTFS);
  EXPECT_EQ(stored[92], STATUS_LOG);
  EXPECT_EQ(stored[96], 7);
  EXPECT_EQ(stored[100], 0xFE);
  EXPECT_EQ(stored[103], 0xFF);
  EXPECT_EQ(memcmp(stored + 104, "LABEL", 6), 0);
  EXPECT_EQ(memcmp(stored + 184, "entry", 6), 0);
  EXPECT_EQ(memcmp(stored + 264, "info text", 10), 0);
  EXPECT_EQ(std::count(stored + 104, stored + 344, 'g'), 0);

  part_desc *back = part_desc_new(nullptr);
  part_desc_from_stored(stored, back, get_arch_i386());
  EXPECT_EQ(back->arch, get_arch_i386());
  back->arch = part->arch;
  uint8_t again[PART_DESC_STORED_SIZE];
  part_desc_to_stored(back, again);
  EXPECT_EQ(memcmp(stored, again, sizeof(stored)), 0);
  EXPECT_EQ(back->errcode, -2);

  // Texts without a terminator in a damaged file still end inside the record.
  memset(stored + 104, 'x', 240);
  part_desc_from_stored(stored, back, get_arch_i386());
  EXPECT_EQ(strlen(back->label), 79u);
  EXPECT_EQ(strlen(back->entry_name), 79u);
  EXPECT_EQ(strlen(back->info), 79u);
  free(part);
  free(back);
}

TEST(PartitionLine, Pieces)
{
  SparseDisk mem(1ULL << 30);
  disk_desc *disk = mem.disk();
  char line[PARTITION_LINE_SIZE];

  part_desc *part = new_part(get_arch_i386(), 2048 * 512, 4096 * 512, STATUS_DELETED);
  part->part_type_i386 = 0x83;
  part->order = 255;
  EXPECT_EQ(std::string(partition_line(line, 3, disk, part)),
            "   " + std::string(" ") + format(" %-20s ", "Linux") + format(" %10llu %10llu ", 2048ULL, 6143ULL) +
                format("%10llu", 4096ULL));

  part->part_type_i386 = 0x99;  // no name
  part->status = STATUS_LOG;
  part->order = 5;
  const std::string unnamed = " 5 L" + format(" Sys=%02X               ", 0x99);
  EXPECT_EQ(std::string(partition_line(line, 3, disk, part)).substr(0, unnamed.size()), unnamed);
  EXPECT_EQ(std::string(partition_line(line, 0, disk, part)).substr(0, 2), "  ");

  // A GPT type outside the list has neither a name nor an id.
  part_desc *gpt = new_part(get_arch_gpt(), 0, 512);
  gpt->part_type_gpt[0] = 1;
  EXPECT_NE(std::string(partition_line(line, 2, disk, gpt)).find("P Unknown              "), std::string::npos);

  // CHS on a disk shown in cylinders, and the bracketed names.
  disk->unit = UNIT_CHS;
  part->part_type_i386 = 0x07;
  part->part_offset = 63 * 512;
  part->part_size = (255ULL * 63 * 2 - 63) * 512;
  strcpy(part->entry_name, "ENTRY");
  set_part_label(part, "VOL", 80);
  EXPECT_EQ(std::string(partition_line(line, 3, disk, part)),
            " 5 L" + format(" %-20s ", "HPFS - NTFS") + format("%5u %3u %2u %5u %3u %2u ", 0, 1, 1, 1, 254, 63) +
                format("%10llu", 255ULL * 63 * 2 - 63) + " [ENTRY] [VOL]");

  // Long names never run past the 200-byte buffer.
  memset(part->entry_name, 'e', 79);
  memset(part->label, 'l', 79);
  EXPECT_EQ(strlen(partition_line(line, 3, disk, part)), PARTITION_LINE_SIZE - 1u);
  free(part);
  free(gpt);
}

TEST(Screen, KeepsTwoHundredLinesOf255Bytes)
{
  auto owned = std::make_unique<text_screen>();
  text_screen *screen = owned.get();
  screen_printf(screen, "%s", std::string(300, 'a').c_str());
  screen_printf(screen, "\n");
  EXPECT_EQ(strlen(screen_line_text(screen, 0)), 255u);
  for (int i = 1; i < SCREEN_LINES; i++)
    EXPECT_EQ(screen_printf(screen, "line %d\n", i), 0);
  EXPECT_EQ(screen_lines_used(screen), SCREEN_LINES);
  EXPECT_EQ(screen_printf(screen, "dropped\n"), -1);
  EXPECT_EQ(screen_lines_used(screen), SCREEN_LINES);
  EXPECT_STREQ(screen_line_text(screen, SCREEN_LINES - 1), "line 199");
  screen_buffer_reset(screen);
  EXPECT_EQ(screen_lines_used(screen), 0);
  screen_printf(screen, "part");
  screen_printf(screen, "ial\nnext");
  EXPECT_EQ(screen_text(screen), "partial\nnext\n");
  // Nobody shows a disk without a screen: its lines are dropped.
  EXPECT_EQ(screen_printf(nullptr, "lost\n"), -1);
  EXPECT_EQ(screen_lines_used(nullptr), 0);
}

namespace {

void hear(void *user, uint32_t, const char *text) { static_cast<std::string *>(user)->append(text); }

}  // namespace

// What the steps on a disk say reaches that disk's listener and screen only,
// is not even formatted when nobody listens, and keeps its line layout.
TEST(DiskMessages, ReachTheDisksOwnSinkAndScreen)
{
  SparseDisk mem(8ull << 20);
  disk_desc *disk = mem.disk();
  disk->messages.verbose = 2;
  disk->messages.dump = 1;
  // No listener: nothing is verbose, nothing is dumped, the screen still shows.
  EXPECT_EQ(disk_verbosity(disk), 0);
  EXPECT_FALSE(disk_dumps(disk));
  disk_show(disk, LOG_LEVEL_ERROR, "refused %d\n", 1);
  EXPECT_EQ(screen_text(disk), "refused 1\n");

  std::string heard;
  const message_sink sink = {hear, &heard};
  disk->messages.log = &sink;
  EXPECT_EQ(disk_verbosity(disk), 2);
  EXPECT_TRUE(disk_dumps(disk));
  disk_show(disk, LOG_LEVEL_ERROR, "refused %d\n", 2);
  EXPECT_EQ(heard, "refused 2\n");
  EXPECT_EQ(screen_text(disk), "refused 1\nrefused 2\n");

  heard.clear();
  const unsigned char bytes[20] = {'A', 'B', 0, 0x7f, 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'q', 'r', 's', 't'};
  disk_dump_hex(disk, bytes, sizeof(bytes));
  EXPECT_EQ(heard, "0000 4142007f 7a010203 04050607 08090a0b   AB..z...........\n"
                   "0010 71727374                              qrst            \n");
  heard.clear();
  disk_dump_hex_pair(disk, bytes, bytes + 8, 8);
  EXPECT_EQ(heard, "0000 4142007f 7a010203   AB..z...  04050607 08090a0b   ........\n");

  // A quiet view says nothing on the log; what it shows still reaches the screen.
  heard.clear();
  disk_desc quiet = disk_quiet_view(disk);
  disk_show(&quiet, LOG_LEVEL_ERROR, "expected refusal\n");
  EXPECT_EQ(disk_verbosity(&quiet), 0);
  disk_error(disk, "heard again\n");
  EXPECT_EQ(heard, "heard again\n");
  EXPECT_EQ(screen_line_text(disk->messages.screen, 2), std::string("expected refusal"));

  // A full screen says so on the log instead of dropping lines unseen.
  heard.clear();
  for (int i = 3; i < SCREEN_LINES; i++)
    disk_screen(disk, "line %d\n", i);
  EXPECT_EQ(heard, "");
  disk_screen(disk, "one too many\n");
  EXPECT_EQ(heard, "Buffer can't store more than 200 lines.\n");
}
