/*
 * Makes disk images with the mkfs, sfdisk and sgdisk programs, reads them through a
 * partition-table reader, and checks the entries that come back. The cases run from a file system
 * filling the whole disk, through a disk with no table, to file systems inside MBR and GPT
 * partitions. Each image is built by a shell command in a temporary directory, opened by
 * read_image with the chosen table kind, and the returned list is freed by the test. List lengths
 * are asserted before any entry is followed, so a null or short list ends the test instead of
 * being dereferenced.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk/tables/partition.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Overwrites one byte of a file.
void patch_byte(const std::string &path, long offset, uint8_t value)
{
  // Mode r+b updates the file in place; a w mode would empty the image first.
  FILE *file = fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  fseek(file, offset, SEEK_SET);
  fputc(value, file);
  fclose(file);
}

// The table's partitions; what the reader shows goes to `screen` when given.
part_list_node *read_image(const std::string &image, const arch_ops *arch, text_screen *screen = nullptr)
{
  // A null return here reaches the tests as an empty list, which list_length counts as 0.
  disk_desc *disk = file_test_availability(image.c_str(), arch, 0);
  if (disk == nullptr)
    return nullptr;
  disk->messages.screen = screen;
  part_list_node *list = arch->read_part(disk, 0);
  // The disk is released before the list is handed back, so callers inspect and free the entries
  // without it.
  disk_desc_release(disk);
  return list;
}

}  // namespace

TEST(WholeDisk, BootSectorAtSectorZeroIsOnePartition)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  testsupport::TempDir dir;
  const std::string fat = dir.file("fat32.img");
  // The commands are joined with &&, so a result of 0 means both succeeded. The -s 8 option fixes
  // the sectors per cluster, the value that is damaged further down.
  ASSERT_EQ(testsupport::run("truncate -s 4G " + fat + " && /usr/sbin/mkfs.fat -F 32 -s 8 -n WHOLE " + fat +
                             " >/dev/null"),
            0);
  part_list_node *list = read_image(fat, get_arch_i386());
  ASSERT_EQ(list_length(list), 1);
  EXPECT_EQ(list->part->part_type_i386, 0x0Bu);
  EXPECT_EQ(list->part->status, STATUS_PRIM_BOOT);
  EXPECT_EQ(list->part->order, 1);
  // 4ULL << 30 is 4294967296, one more than 32 bits can hold, so the size has to be carried in 64
  // bits.
  EXPECT_EQ(list->part->part_size, 4ULL << 30);
  EXPECT_EQ(list->part->errcode, 0);
  EXPECT_EQ(list->part->upart_type, UP_FAT32);
  part_list_free(list);

  // Three sectors per cluster cannot be: the copy tested holds 8 for a disk of 4 GiB.
  patch_byte(fat, 13, 3);
  list = read_image(fat, get_arch_i386());
  ASSERT_EQ(list_length(list), 1);
  // The count must be a power of two, and 3 is not. The damaged sector still yields an entry of
  // the same type, with the problem reported in errcode.
  EXPECT_EQ(list->part->errcode, I386_ERR_BAD_SECTOR_COUNT);
  EXPECT_EQ(list->part->part_type_i386, 0x0Bu);
  part_list_free(list);

  const std::string ntfs = dir.file("ntfs.img");
  // -F makes mkntfs accept a plain file in place of a block device.
  ASSERT_EQ(testsupport::run("truncate -s 32M " + ntfs + " && /usr/sbin/mkntfs -F -Q -q " + ntfs + " >/dev/null 2>&1"),
            0);
  list = read_image(ntfs, get_arch_i386());
  ASSERT_EQ(list_length(list), 1);
  EXPECT_EQ(list->part->part_type_i386, 0x07u);
  EXPECT_EQ(list->part->upart_type, UP_NTFS);
  EXPECT_EQ(list->part->errcode, 0);
  part_list_free(list);
}

TEST(NoneKind, WholeDiskFileSystemOrNothing)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  testsupport::TempDir dir;
  const std::string fat = dir.file("fat16.img");
  ASSERT_EQ(testsupport::run("truncate -s 32M " + fat + " && /usr/sbin/mkfs.fat -F 16 " + fat + " >/dev/null"), 0);
  part_list_node *list = read_image(fat, get_arch_none());
  ASSERT_EQ(list_length(list), 1);
  EXPECT_EQ(list->part->upart_type, UP_FAT16);
  EXPECT_EQ(list->part->part_offset, 0u);
  EXPECT_EQ(list->part->part_size, 32ULL << 20);
  // This reader marks its entry with order 255 and STATUS_PRIM, where the i386 reader gave 1 and
  // STATUS_PRIM_BOOT for a whole-disk file system.
  EXPECT_EQ(list->part->order, 255);
  EXPECT_EQ(list->part->status, STATUS_PRIM);
  part_list_free(list);

  // Nothing is put on this disk, so every read gives zeros. The reader must still return one entry
  // spanning the disk, with its type unknown.
  SparseDisk blank(32ULL << 20, get_arch_none());
  list = read_part_none(blank.disk(), 0);
  ASSERT_EQ(list_length(list), 1);
  EXPECT_EQ(list->part->upart_type, UP_UNK);
  EXPECT_EQ(list->part->part_size, 32ULL << 20);
  part_list_free(list);
}

TEST(TableChecks, FileSystemsInsidePartitionsAreRecognised)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  testsupport::TempDir dir;
  const std::string ntfs = dir.file("ntfs.img");
  // The volume is 16 MiB, or 32768 sectors, exactly the size of the second partition below. -p
  // gives the start sector it will be copied to, and -H and -S the geometry, since a plain file
  // offers none of these.
  ASSERT_EQ(testsupport::run("truncate -s 16M " + ntfs + " && /usr/sbin/mkntfs -F -Q -q -p 34816 -H 255 -S 63 " +
                             ntfs + " >/dev/null 2>&1"),
            0);
  const std::string mbr = dir.file("mbr.img");
  // The partitions adjoin: 2048 + 32768 = 34816, and 34816 + 32768 = 67584. mkfs.fat takes its
  // offset in sectors but its size in 1 KiB blocks, so 16384 fills the first partition.
  // conv=notrunc keeps dd from cutting the image off after the NTFS copy.
  ASSERT_EQ(testsupport::run("truncate -s 64M " + mbr +
                             " && printf 'start=2048, size=32768, type=6\\nstart=34816, size=32768, type=7\\n"
                             "start=67584, size=8192, type=c\\n' | /usr/sbin/sfdisk -q " +
                             mbr + " >/dev/null && /usr/sbin/mkfs.fat -F 16 -n FATVOL --offset 2048 " + mbr +
                             " 16384 >/dev/null && dd if=" + ntfs + " of=" + mbr +
                             " bs=512 seek=34816 conv=notrunc status=none"),
            0);
  text_screen screen{};
  part_list_node *list = read_image(mbr, get_arch_i386(), &screen);
  ASSERT_EQ(list_length(list), 3);
  EXPECT_EQ(list->part->upart_type, UP_FAT16);
  EXPECT_STREQ(list->part->label, "FATVOL");
  EXPECT_EQ(list->next->part->upart_type, UP_NTFS);
  // The third partition has FAT type c but was never formatted, so its entry stays in the list as
  // unknown and the FAT message appears on the screen.
  EXPECT_EQ(list->next->next->part->upart_type, UP_UNK);
  EXPECT_NE(screen_text(&screen).find("Invalid FAT boot sector\n"), std::string::npos);
  part_list_free(list);

  const std::string gpt = dir.file("gpt.img");
  // A start of 0 lets sgdisk pick the next free place. Both partitions get type 0700, which
  // doesn't tell FAT from NTFS, so the file system has to be found from the contents.
  ASSERT_EQ(testsupport::run("truncate -s 64M " + gpt + " && /usr/sbin/sgdisk -n 1:2048:+16M -t 1:0700 -n 2:0:+8M -t 2:0700 " +
                             gpt + " >/dev/null 2>&1 && /usr/sbin/mkfs.fat -F 16 -n GPTFAT --offset 2048 " + gpt +
                             " 16384 >/dev/null"),
            0);
  list = read_image(gpt, get_arch_gpt(), &screen);
  ASSERT_EQ(list_length(list), 2);
  EXPECT_EQ(list->part->upart_type, UP_FAT16);
  EXPECT_STREQ(list->part->label, "GPTFAT");
  EXPECT_EQ(list->next->part->upart_type, UP_UNK);
  // Only the first partition was formatted; the empty second one accounts for this message, which
  // names several file systems instead of FAT alone.
  EXPECT_NE(screen_text(&screen).find("No FAT, NTFS, EXT2, JFS, Reiser, cramfs or XFS marker\n"), std::string::npos);
  part_list_free(list);
}
