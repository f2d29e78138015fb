// The text-mode partition recovery driven by command scripts: prompts, the
// search on a disk whose table was wiped, the results and the write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/tables/partition.h"
#include "disk/text/screen.h"
#include "disk/text/text_io.h"
#include "disk/text/text_recovery.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/disk/memory_screen.h"
#include "tests/disk/wiped_disk.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// Appends each message to the std::string passed as the sink's user pointer and ignores the number
// beside it. That string has to outlive whatever holds the sink.
void hear(void *user, uint32_t, const char *text) { *static_cast<std::string *>(user) += text; }

// Reads the whole image and keeps its first 512 bytes, the sector a partition table write changes.
// A shorter file would be padded with zeros by resize.
std::vector<uint8_t> first_sector(const std::string &path)
{
  std::vector<uint8_t> bytes = testsupport::read_file(path);
  bytes.resize(512);
  return bytes;
}

}  // namespace

// The default is 5 and the range 2 to 9, both ends included: 2 and 9 are taken, 1 and 10 fall back
// to 5. The whole answer must be a number, so "7x" is refused rather than read as 7. An empty
// answer also gives 5, but without a complaint.
TEST(TextPrompt, AskNumberTakesOnlyAnAnswerInTheRange)
{
  struct Case {
    const char *script;
    uint64_t expected;
    // Tells a refused answer from an empty one, since both return the default of 5.
    bool invalid;
  } cases[] = {{"7", 7, false}, {"2", 2, false}, {"9", 9, false}, {"10", 5, true},
               {"1", 5, true},  {"x7", 5, true}, {"7x", 5, true}, {"", 5, false}};
  for (const Case &c : cases) {
    // The log and the screen are made anew for each case, so a refusal heard in one cannot satisfy
    // the check of another.
    std::string heard;
    const message_sink log = {hear, &heard};
    MemoryScreen screen;
    text_io io = text_io_make(c.script, screen.out, &log);
    EXPECT_EQ(ask_number(&io, 5, 2, 9, "Enter the starting sector "), c.expected) << c.script;
    // The text passed in ends before the range: ask_number adds "(2-9) :" itself from its bounds.
    EXPECT_NE(screen.text().find("Enter the starting sector (2-9) :"), std::string::npos);
    // The log hears the prompt as the screen shows it, and the refusal.
    EXPECT_NE(heard.find("Enter the starting sector (2-9) :"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("Invalid value\n") != std::string::npos, c.invalid) << c.script;
  }
}

// The blocks below share one partition and run in order: each starts from the bounds the previous
// one left, and the later expected values depend on that.
TEST(TextPrompt, PartitionBoundsAreAskedInTheDiskUnit)
{
  MemDisk mem(64ULL << 20);  // 255 heads, 63 sectors: 7 cylinders and a bit
  mem.disk.chs_geometry.cylinders = 8;
  part_desc part{};
  part.part_offset = 63 * 512;
  part.part_size = 100 * 512;

  // The unit selects the questions: six answers for cylinder, head and sector of both ends here,
  // two plain sector numbers further down.
  mem.disk.unit = UNIT_CHS;
  {
    MemoryScreen screen;
    text_io io = text_io_make("1,0,1,2,254,63", screen.out, nullptr);
    ASSERT_TRUE(ask_part_bounds(&io, &mem.disk, &part));
    const std::string text = screen.text();
    for (const char *prompt : {"Enter the starting cylinder ", "Enter the starting head ", "Enter the starting sector ",
                               "Enter the ending cylinder ", "Enter the ending head ", "Enter the ending sector "})
      EXPECT_NE(text.find(prompt), std::string::npos) << prompt;
    // Cylinder 1, head 0, sector 1 is (1 * 255 + 0) * 63 + 1 - 1 = 16065, as sectors count from 1
    // while cylinders and heads count from 0.
    EXPECT_EQ(part.part_offset, 16065ULL * 512);
    // The end is inclusive: 2/254/63 is sector 48194, and 48194 - 16065 + 1 = 32130, two full
    // cylinders.
    EXPECT_EQ(part.part_size, 2ULL * 16065 * 512);
  }
  mem.disk.unit = UNIT_SECTOR;
  {
    MemoryScreen screen;
    text_io io = text_io_make("2048,4095", screen.out, nullptr);
    ASSERT_TRUE(ask_part_bounds(&io, &mem.disk, &part));
    EXPECT_EQ(screen.text().find("cylinder"), std::string::npos);
    EXPECT_EQ(part.part_offset, 2048ULL * 512);
    // Both ends count, so 2048 to 4095 makes 2048 sectors.
    EXPECT_EQ(part.part_size, 2048ULL * 512);
  }
  {
    // An answer out of range keeps the old value.
    text_io io = text_io_make("1000,99999999", nullptr, nullptr);
    ASSERT_TRUE(ask_part_bounds(&io, &mem.disk, &part));
    EXPECT_EQ(part.part_offset, 1000ULL * 512);
    // What is kept is the old end, sector 4095, not the old size: 4095 - 1000 + 1 = 3096.
    EXPECT_EQ(part.part_size, 3096ULL * 512);
  }
  {
    // An end before the start changes nothing.
    text_io io = text_io_make("5000,4000", nullptr, nullptr);
    EXPECT_FALSE(ask_part_bounds(&io, &mem.disk, &part));
    // The start of 5000 had already been answered when the end was refused, so the old offset
    // shows that nothing is stored before both ends are known.
    EXPECT_EQ(part.part_offset, 1000ULL * 512);
  }
}

// The search finds the two partitions; the write choices end as the script says.
TEST(TextRecovery, CommandScriptsDriveTheSearchOnADiskWithoutTable)
{
  REQUIRE_WIPED_DISK_TOOLS();
  TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(wipeddisk::make(dir, image));
  // Reference for the cases that must not write: their copy has to keep this sector byte for byte.
  const std::vector<uint8_t> wiped = first_sector(image);
  struct Case {
    const char *script;
    bool writable;
    const char *shown;  // a text the screen must hold
    // The result alone does not prove a write: a simulated one on a read-only disk also ends as
    // TEXT_RECOVERY_DONE. That is why written is a separate field.
    int result;
    bool written;
  } cases[] = {
      {"write,Y", false, "simulate write!\n", TEXT_RECOVERY_DONE, false},
      {"write,N", true, "Don't write, no confirmation\n", TEXT_RECOVERY_NOT_WRITTEN, false},
      {"search,noconfirm,write", false, "simulate write!\n", TEXT_RECOVERY_DONE, false},
      {"quit", true, "\nResults\n", TEXT_RECOVERY_NOT_WRITTEN, false},
      {"noconfirm,write", true, "You will have to reboot for the change to take effect.\n", TEXT_RECOVERY_DONE, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    // The same file name is overwritten in every turn, so the table written by one case never
    // reaches the next.
    const std::string copy = dir.file("copy.img");
    ASSERT_EQ(testsupport::run("/bin/cp " + image + " " + copy), 0);
    disk_desc *disk = file_test_availability(copy.c_str(), get_arch_i386(), c.writable ? DISK_RW : 0);
    ASSERT_NE(disk, nullptr);
    MemoryScreen screen;
    text_io io = text_io_make(c.script, screen.out, nullptr);
    EXPECT_EQ(text_partition_recovery(&io, disk), c.result);
    disk_desc_release(disk);
    const std::string text = screen.text();
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    // A script that searches again shows two result lists. The last one is checked, and looking
    // from its heading on keeps partitions named earlier from satisfying the checks.
    const size_t results = text.rfind("\nResults\n");
    ASSERT_NE(results, std::string::npos) << text;
    EXPECT_NE(text.find("FAT32", results), std::string::npos) << text;
    EXPECT_NE(text.find("NTFS", results), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid partition structure."), std::string::npos) << text;
    if (std::string(c.script).rfind("search", 0) == 0) {
      // The first heading differs from the last only if there are at least two.
      EXPECT_NE(text.find("\nResults\n"), results) << "two searches, two results";
    }
    if (std::string(c.shown) == "simulate write!\n") {
      // The table it would write: both partitions, after the announcement.
      const size_t simulated = text.find("simulate write!\n");
      EXPECT_NE(text.find("FAT32", simulated), std::string::npos) << text;
      EXPECT_NE(text.find("NTFS", simulated), std::string::npos) << text;
    }
    if (!c.written) {
      EXPECT_EQ(first_sector(copy), wiped);
      continue;
    }
    // The copy is opened again with a new descriptor, so the table comes from the image and not
    // from what the recovery held in memory.
    disk = file_test_availability(copy.c_str(), get_arch_i386(), 0);
    ASSERT_NE(disk, nullptr);
    part_list_node *table = read_part_i386(disk, 0);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->next, nullptr);
    EXPECT_EQ(table->part->part_offset, wipeddisk::kFatStart * 512);
    EXPECT_EQ(table->part->upart_type, UP_FAT32);
    EXPECT_EQ(table->next->part->part_offset, wipeddisk::kNtfsStart * 512);
    EXPECT_EQ(table->next->part->upart_type, UP_NTFS);
    // Exactly two entries, the FAT32 one first: nothing else the search met may end up in the
    // table.
    EXPECT_EQ(table->next->next, nullptr);
    part_list_free(table);
    disk_desc_release(disk);
  }
}

// Both refusals are provoked with "noconfirm" and, for the image, a writable disk, so neither a
// missing confirmation nor read-only access can be the reason.
TEST(TextRecovery, WriteIsRefusedWithoutPartitionOrForATableKindWithoutWriter)
{
  REQUIRE_WIPED_DISK_TOOLS();
  TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(wipeddisk::make(dir, image));
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_none(), DISK_RW);
  ASSERT_NE(disk, nullptr);
  MemoryScreen screen;
  text_io io = text_io_make("noconfirm,write", screen.out, nullptr);
  EXPECT_EQ(text_partition_recovery(&io, disk), TEXT_RECOVERY_NOT_WRITTEN);
  EXPECT_NE(screen.text().find("Write isn't available because the partition table type \"None\" has been selected."),
            std::string::npos);

  MemDisk blank(8ULL << 20);
  blank.disk.arch = get_arch_i386();
  blank.disk.unit = UNIT_SECTOR;
  MemoryScreen empty;
  io = text_io_make("noconfirm,write", empty.out, nullptr);
  int no_confirm = 0;
  // The null list stands for a search without results. interface_write is called directly here, so
  // its own return value is checked instead of the recovery's.
  EXPECT_EQ(interface_write(&io, &blank.disk, nullptr, 0, &no_confirm), TEXT_QUIT);
  EXPECT_NE(empty.text().find("No partition found or selected for recovery"), std::string::npos);
  disk_desc_release(disk);
}

TEST(TextRecovery, ListCommandListsTheFilesOfTheFoundPartitionsWithFullPaths)
{
  REQUIRE_WIPED_DISK_TOOLS();
  TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(wipeddisk::make(dir, image));
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
  ASSERT_NE(disk, nullptr);
  std::string text;
  {
    // Without a screen the flow is still heard, by whoever listens to the disk.
    DiskLog log(disk);
    // The disk's log is read after DiskLog has been set up on that disk, and the null screen
    // leaves it as the place where the text can be heard.
    text_io io = text_io_make("list,quit", nullptr, disk->messages.log);
    EXPECT_EQ(text_partition_recovery(&io, disk), TEXT_RECOVERY_NOT_WRITTEN);
    // The text is copied out because the log ends with this block, before the disk it listens to
    // is released.
    text = log.text();
  }
  disk_desc_release(disk);
  EXPECT_NE(text.find("\nAnalyse "), std::string::npos);
  EXPECT_NE(text.find("     Partition\t\t\tStart        End    Size in sectors\n"), std::string::npos);
  EXPECT_NE(text.find(" /DOCS/TABLE.TXT\n"), std::string::npos) << text;
}

// The NTFS boot sector is zeroed: only its backup at the partition's end
// finds it. The repeat search is the deeper one, so it still finds it, and
// either write puts the backup back and keeps the partition in the table.
TEST(TextRecovery, AWriteOfAPartitionFoundByItsBackupPutsTheBackupBootSectorBack)
{
  REQUIRE_WIPED_DISK_TOOLS();
  TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(wipeddisk::make(dir, image));
  const uint64_t ntfs = wipeddisk::kNtfsStart * 512;
  const std::vector<uint8_t> all = testsupport::read_file(image);
  // The intact boot sector is saved before it is zeroed, to be compared with what the write puts
  // back.
  const std::vector<uint8_t> boot(all.begin() + (long)ntfs, all.begin() + (long)ntfs + 512);
  FILE *f = fopen(image.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fseek(f, (long)ntfs, SEEK_SET);
  const std::vector<uint8_t> zeros(512, 0);
  fwrite(zeros.data(), 1, zeros.size(), f);
  // Closing flushes the buffered zeros to the file, which the copies below depend on.
  fclose(f);

  for (const char *script : {"noconfirm,write", "search,noconfirm,write"}) {
    SCOPED_TRACE(script);
    const std::string copy = dir.file("copy.img");
    ASSERT_EQ(testsupport::run("/bin/cp " + image + " " + copy), 0);
    disk_desc *disk = file_test_availability(copy.c_str(), get_arch_i386(), DISK_RW);
    ASSERT_NE(disk, nullptr);
    MemoryScreen screen;
    {
      DiskLog log(disk, 2);
      text_io io = text_io_make(script, screen.out, nullptr);
      EXPECT_EQ(text_partition_recovery(&io, disk), TEXT_RECOVERY_DONE);
      // These lines show that the write took the backup path, which a correct partition table
      // alone would not prove.
      for (const char *line : {"\ninterface_write()\n", "use_backup\n", "Need to fix\n"})
        EXPECT_NE(log.text().find(line), std::string::npos) << line;
    }
    disk_desc_release(disk);
    // Every search's results hold both partitions.
    const std::string text = screen.text();
    int searches = 0;
    // Cuts the screen text into one piece per search, from a heading to the next or to the end, so
    // a partition missing from one list is not hidden by the other. Searching from at + 1 steps
    // past the current heading.
    for (size_t at = text.find("\nResults\n"); at != std::string::npos; at = text.find("\nResults\n", at + 1)) {
      searches++;
      const size_t end = text.find("\nResults\n", at + 1);
      const std::string results = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      EXPECT_NE(results.find("FAT32"), std::string::npos) << text;
      EXPECT_NE(results.find("NTFS"), std::string::npos) << text;
    }
    EXPECT_EQ(searches, strncmp(script, "search", 6) == 0 ? 2 : 1);

    disk = file_test_availability(copy.c_str(), get_arch_i386(), 0);
    ASSERT_NE(disk, nullptr);
    part_list_node *table = read_part_i386(disk, 0);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->next, nullptr);
    EXPECT_EQ(table->part->upart_type, UP_FAT32);
    // Although the partition was found by a sector at its end, the entry must begin at its real
    // start.
    EXPECT_EQ(table->next->part->part_offset, ntfs);
    EXPECT_EQ(table->next->part->upart_type, UP_NTFS);
    part_list_free(table);
    disk_desc_release(disk);
    const std::vector<uint8_t> after = testsupport::read_file(copy);
    // The sector must equal the original byte for byte, not merely be recognised as NTFS.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + (long)ntfs, after.begin() + (long)ntfs + 512), boot);
  }
}
