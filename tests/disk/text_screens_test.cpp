// The text-mode listing and copy of a partition's files, the boot-sector
// screens, the advanced menu and the small text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/text/dir_text.h"
#include "disk/fat/fat_dir.h"
#include "disk/fat/fat_repair.h"
#include "disk/kinds/fs_checks.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_repair.h"
#include "disk/tables/partition.h"
#include "disk/text/screen.h"
#include "disk/text/text_io.h"
#include "disk/text/text_screens.h"
#include "tests/disk/fat_volume.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/disk/memory_screen.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// A whole image file opened as one partition of the given kind.
struct OpenVolume {
  // The struct owns this handle and the destructor releases it, so an OpenVolume must not be
  // copied: both copies would release the same disk.
  disk_desc *disk;
  part_desc part;
  OpenVolume(const std::string &path, int upart_type, int flags = 0)
  {
    disk = file_test_availability(path.c_str(), get_arch_none(), flags);
    // The reset comes before the assignments below, which then describe one partition covering the
    // image from its first byte to its last.
    part_desc_reset(&part, get_arch_none());
    part.part_offset = 0;
    // A failed open leaves the disk null, and the size then falls back to 0 instead of reading
    // through the pointer. The tests check the disk themselves right after construction.
    part.part_size = disk != nullptr ? disk->disk_size : 0;
    part.upart_type = upart_type;
  }
  ~OpenVolume() { disk_desc_release(disk); }
};

// Callback for a message_sink: the user pointer must be the address of a std::string that outlives
// the sink. Texts are appended in order of arrival, and the number passed with each is ignored.
void hear(void *user, uint32_t, const char *text) { *static_cast<std::string *>(user) += text; }

void must_run(const std::string &command)
{
  // A failed ASSERT returns from this helper alone. The failure is recorded, but the calling test
  // carries on with its next statement.
  ASSERT_EQ(testsupport::run(command), 0) << command;
}

std::vector<uint8_t> bytes_at(const std::string &path, uint64_t offset, size_t length)
{
  std::vector<uint8_t> bytes = testsupport::read_file(path);
  // An offset at or past the end gives an empty result, and a range that runs over the end is cut
  // short: offset 900 and length 512 in a 1000-byte file give 100 bytes.
  if (offset >= bytes.size())
    return {};
  return std::vector<uint8_t>(bytes.begin() + (long)offset,
                              bytes.begin() + (long)std::min<uint64_t>(bytes.size(), offset + length));
}

void put_bytes(const std::string &path, uint64_t offset, const std::vector<uint8_t> &data)
{
  // The mode "r+b" overwrites in place and needs an existing file; "wb" would empty the image
  // first and lose all the bytes around the patch.
  FILE *f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fseek(f, (long)offset, SEEK_SET);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

const file_entry *find_entry(const file_entry *list, const char *name)
{
  // Returns the first exact, case-sensitive match, or null for an empty list. The result points
  // into the list, so it dies with file_list_free.
  for (; list != nullptr; list = list->next)
    if (strcmp(list->name, name) == 0)
      return list;
  return nullptr;
}

// A FAT16 volume: /ROOT.TXT, /A/B/F.TXT.
struct FatTree {
  fatvolume::FatVolume volume{16, 16384, 1};
  std::vector<uint8_t> deep = testsupport::random_bytes(5000, 3);
  FatTree()
  {
    // Parents come before children: A/B needs A, and F.TXT needs A/B.
    volume.mkdir("A");
    volume.mkdir("A/B");
    volume.put("A/B/F.TXT", deep);
    volume.put("ROOT.TXT", {'r', 'o', 'o', 't'});
  }
};

// An NTFS volume with a live file in a folder and a deleted one in the root.
struct NtfsTree {
  // Members are initialised in declaration order, and the volume path below is built from this
  // folder, so the folder has to stay first.
  TempDir dir;
  std::string volume = dir.file("ntfs.img");
  std::vector<uint8_t> live = testsupport::random_bytes(9000, 5);
  std::vector<uint8_t> gone = testsupport::random_bytes(12000, 6);
  bool ok = false;
  NtfsTree()
  {
    testsupport::write_file(dir.file("live.bin"), live);
    testsupport::write_file(dir.file("gone.bin"), gone);
    const std::string cp = "/usr/sbin/ntfscp -q " + volume + " ";
    const std::string edit = NTFS_EDIT_TOOL;
    // The chain stops at the first failing tool and leaves ok false. Its order matters: the image
    // gets its size before it is formatted, /docs exists before live.bin goes into it, and
    // gone.bin is copied in and then removed so that a deleted record is left to find.
    ok = testsupport::run("/usr/bin/truncate -s 16M " + volume) == 0 &&
         testsupport::run("/usr/sbin/mkntfs -q -F -f -s 512 -c 4096 " + volume + " >/dev/null 2>&1") == 0 &&
         testsupport::run(edit + " " + volume + " mkdir /docs") == 0 &&
         testsupport::run(cp + dir.file("live.bin") + " /docs/live.bin") == 0 &&
         testsupport::run(cp + dir.file("gone.bin") + " /gone.bin") == 0 &&
         testsupport::run(edit + " " + volume + " rm /gone.bin") == 0;
  }
};

}  // namespace

TEST(DirText, ListingWalksTheTreeWithFullPathsOnlyWhenAsked)
{
  REQUIRE_FAT_TOOLS();
  FatTree tree;
  ASSERT_TRUE(tree.volume.ok());
  OpenVolume vol(tree.volume.path(), UP_FAT16);
  ASSERT_NE(vol.disk, nullptr);
  {
    // Each listing gets a DiskLog in a block of its own, so the later check that F.TXT is absent
    // does not meet the output of this recursive run.
    DiskLog log(vol.disk, 1);
    EXPECT_EQ(dir_partition_list(nullptr, vol.disk, &vol.part, "recursive,fullpathname"), DIR_PART_OK);
    const std::string text = log.text();
    EXPECT_NE(text.find(" /A/B/F.TXT\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" /ROOT.TXT\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndir_partition inode="), std::string::npos) << text;
  }
  {
    DiskLog log(vol.disk);
    EXPECT_EQ(dir_partition_list(nullptr, vol.disk, &vol.part, ""), DIR_PART_OK);
    const std::string text = log.text();
    // The leading space and the newline pin the whole printed name: " /ROOT.TXT" from a full-path
    // listing would not match here.
    EXPECT_NE(text.find(" ROOT.TXT\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("F.TXT"), std::string::npos) << text;
  }
  // A kind without a reader says so.
  part_desc linux_part = vol.part;
  // Only the type in this copy changes while the disk still holds the same FAT16 volume, so the
  // refusal below follows from upart_type and not from the contents.
  linux_part.upart_type = UP_EXT4;
  MemoryScreen screen;
  text_io io = text_io_make("", screen.out, nullptr);
  EXPECT_EQ(dir_partition_list(&io, vol.disk, &linux_part, ""), DIR_PART_ENOSYS);
  EXPECT_NE(screen.text().find("Support for this filesystem hasn't been enable during compilation.\n"),
            std::string::npos);
}

TEST(DirText, ACopiedFileLandsUnderItsFolderInsideTheLocalFolder)
{
  REQUIRE_FAT_TOOLS();
  FatTree tree;
  ASSERT_TRUE(tree.volume.ok());
  OpenVolume vol(tree.volume.path(), UP_FAT16);
  ASSERT_NE(vol.disk, nullptr);
  dir_context context;
  ASSERT_EQ(dir_partition_init(vol.disk, &vol.part, &context), DIR_PART_OK);
  // The walk goes down one folder at a time, passing the inode of the entry found to the next
  // get_dir; 0 asks for the root of this FAT volume. The pointers a, b and f lie inside these
  // lists, which therefore stay allocated until the copies are done.
  file_entry *root = context.get_dir(vol.disk, &vol.part, &context, 0);
  const file_entry *a = find_entry(root, "A");
  ASSERT_NE(a, nullptr);
  file_entry *in_a = context.get_dir(vol.disk, &vol.part, &context, a->inode);
  const file_entry *b = find_entry(in_a, "B");
  ASSERT_NE(b, nullptr);
  file_entry *in_b = context.get_dir(vol.disk, &vol.part, &context, b->inode);
  const file_entry *f = find_entry(in_b, "F.TXT");
  ASSERT_NE(f, nullptr);

  TempDir local;
  // The copy builds its target from this field and the entry's name: "/A/B" and F.TXT become
  // A/B/F.TXT under the local folder. The local folder starts without A/B, so the copy has to
  // create it.
  snprintf(context.current_directory, sizeof context.current_directory, "/A/B");
  EXPECT_EQ(dir_copy_entry(vol.disk, &vol.part, &context, f, local.path().c_str()), 0);
  EXPECT_EQ(testsupport::read_file(local.file("A/B/F.TXT")), tree.deep);

  // Names off a disk never climb out of the local folder.
  file_entry hostile = *f;
  // The struct copy keeps the inode and size of F.TXT, so the data read is the same and only the
  // name differs. Its next pointer still belongs to in_b, so this copy is not freed as a list.
  snprintf(hostile.name, sizeof hostile.name, "..");
  snprintf(context.current_directory, sizeof context.current_directory, "/../../x");
  EXPECT_EQ(fat_copy(vol.disk, &vol.part, &context, &hostile, local.path().c_str()), 0);
  // Each ".." component gains an underscore while "x" stays: "/../../x" with the name ".." becomes
  // _../_../x/_.. below the local folder.
  EXPECT_EQ(testsupport::read_file(local.file("_../_../x/_..")), tree.deep);
  EXPECT_EQ(set_file_date(local.file("A/B/F.TXT").c_str(), 1, 2, 3), 0);

  file_list_free(in_b);
  file_list_free(in_a);
  file_list_free(root);
  context.close(&context);
}

TEST(DirText, RefusedNamesAreRewritten)
{
  // Refused characters are replaced one for one: in x[1]<2>|" the brackets, angle signs, bar and
  // quote each turn into an underscore, giving x_1__2___. Trailing dots and spaces are dropped,
  // and a name with nothing left becomes a single underscore.
  struct Case {
    const char *name, *rewritten;
  } cases[] = {{"a:b*c?.txt", "a_b_c_.txt"}, {"name. . ", "name"}, {" ", "_"},       {"", "_"},
               {"x[1]<2>|\"", "x_1__2___"},  {"tab\there", "tab_here"}, {"ok.txt", "ok.txt"}};
  for (const Case &c : cases)
    EXPECT_EQ(dir_rewrite_name(c.name), c.rewritten) << c.name;
  EXPECT_EQ(dir_safe_component(".."), "_..");
  EXPECT_EQ(dir_safe_component("."), "_.");
  // The explicit length 5 keeps the zero byte and the c after it; built from the bare literal, the
  // string would end at "a/b". The slash and the zero byte each become an underscore.
  EXPECT_EQ(dir_safe_component(std::string("a/b\0c", 5)), "a_b_c");
}

TEST(DirText, NtfsContextListsCopiesAndKeepsTheUndeleteList)
{
  NtfsTree tree;
  ASSERT_TRUE(tree.ok);
  OpenVolume vol(tree.volume, UP_NTFS);
  ASSERT_NE(vol.disk, nullptr);
  dir_context context;
  ASSERT_EQ(dir_partition_init(vol.disk, &vol.part, &context), DIR_PART_OK);
  ASSERT_NE(context.get_dir, nullptr);
  // The root number comes from the context here, since an NTFS root is not inode 0 as in the FAT
  // test.
  file_entry *root = context.get_dir(vol.disk, &vol.part, &context, context.root_inode);
  const file_entry *docs = find_entry(root, "docs");
  ASSERT_NE(docs, nullptr);
  // The mask strips the permission bits, leaving just the file type to compare.
  EXPECT_EQ(docs->stat.mode & DIR_MODE_TYPE, DIR_MODE_DIRECTORY);
  EXPECT_EQ(find_entry(root, "$MFT"), nullptr);
  EXPECT_EQ(find_entry(root, "gone.bin"), nullptr);
  file_entry *in_docs = context.get_dir(vol.disk, &vol.part, &context, docs->inode);
  const file_entry *live = find_entry(in_docs, "live.bin");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->stat.size, tree.live.size());
  // This is a lower bound in Unix seconds, September 2020: the file was written moments ago by
  // ntfscp, so its exact time cannot be known in advance.
  EXPECT_GT(live->stat.mtime, 1600000000);

  TempDir local;
  snprintf(context.current_directory, sizeof context.current_directory, "/docs");
  EXPECT_EQ(ntfs_copy(vol.disk, &vol.part, &context, live, local.path().c_str()), 0);
  EXPECT_EQ(testsupport::read_file(local.file("docs/live.bin")), tree.live);

  DiskLog said(vol.disk);
  file_entry *undelete = ntfs_undelete_list(&context);
  // Names in the undelete list carry a path from the root, hence the "./" that the ordinary
  // listing does not have. The check is an EXPECT, so the lists and the context are still released
  // when it fails.
  const file_entry *gone = find_entry(undelete, "./gone.bin");
  EXPECT_NE(gone, nullptr);
  for (const file_entry *e = undelete; e != nullptr; e = e->next)
    EXPECT_EQ(e->status, 1u);
  log_undelete_list(vol.disk, undelete);
  file_list_free(undelete);
  file_list_free(in_docs);
  file_list_free(root);
  context.close(&context);
  EXPECT_NE(said.text().find("\nFiles with potentially recoverable content: 1\n"), std::string::npos)
      << said.text();
  EXPECT_NE(said.text().find("gone.bin\n"), std::string::npos) << said.text();

  DiskLog walk(vol.disk);
  EXPECT_EQ(dir_partition_list(nullptr, vol.disk, &vol.part, "recursive,fullpathname"), DIR_PART_OK);
  EXPECT_NE(walk.text().find(" /docs/live.bin\n"), std::string::npos);
}

TEST(BootScreens, NtfsBootSectorBesideItsBackupAndTheCopyCommands)
{
  NtfsTree tree;
  ASSERT_TRUE(tree.ok);
  // Saved while the sector is still good; the last check of this test compares the restored sector
  // with it.
  const std::vector<uint8_t> boot = bytes_at(tree.volume, 0, 512);
  {
    OpenVolume vol(tree.volume, UP_NTFS);
    MemoryScreen screen;
    text_io io = text_io_make("quit", screen.out, nullptr);
    EXPECT_EQ(ntfs_boot_sector(&io, vol.disk, &vol.part), 0);
    const std::string text = screen.text();
    EXPECT_NE(text.find("Boot sector                        Backup boot sector\n"), std::string::npos);
    EXPECT_NE(text.find("Sectors are identical.\n"), std::string::npos) << text;
  }
  // Zeroes the first sector alone, after the block above has released the disk. The backup
  // elsewhere in the volume is untouched, and the commands below depend on it.
  put_bytes(tree.volume, 0, std::vector<uint8_t>(512, 0));
  {
    // DISK_RW is needed this time, because backupntfs has to write to the image.
    OpenVolume vol(tree.volume, UP_NTFS, DISK_RW);
    MemoryScreen screen;
    DiskLog repairs(vol.disk);
    // The words are taken in order. repairmft comes while the first sector is still zeroed, so it
    // must refuse, and backupntfs comes last to put the backup in its place.
    text_io io = text_io_make("dump,repairmft,rebuildbs,list,backupntfs", screen.out, nullptr);
    EXPECT_EQ(ntfs_boot_sector(&io, vol.disk, &vol.part), 0);
    const std::string text = screen.text();
    // The rebuilt sector, tried in place of the zeroed one, lists the root.
    EXPECT_NE(repairs.text().find("Potential partition:\n"), std::string::npos) << repairs.text();
    EXPECT_NE(repairs.text().find(" docs\n"), std::string::npos) << repairs.text();
    const size_t first = text.find("Sectors are not identical.\n");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("Status: Bad"), std::string::npos) << text;
    // Searching from the first mismatch proves the order: the sectors differed at the start and
    // were found identical only after a command had changed them.
    EXPECT_NE(text.find("Sectors are identical.\n", first), std::string::npos) << text;
    EXPECT_NE(repairs.text().find("Boot sector not valid, can't repair MFT.\n"), std::string::npos);
  }
  EXPECT_EQ(bytes_at(tree.volume, 0, 512), boot);
}

TEST(BootScreens, Fat32AndHfsScreensTellADamagedBackup)
{
  REQUIRE_FAT_TOOLS();
  fatvolume::FatVolume fat32(32, 40960, 1);
  ASSERT_TRUE(fat32.ok());
  // Byte 6 * 512 + 3 = 3075 lies in the OEM name of the FAT32 backup boot sector. The layout
  // fields start at byte 11 of the sector, so the two sectors differ while the backup's geometry
  // stays intact.
  put_bytes(fat32.path(), 6 * 512 + 3, {'X', 'X'});
  {
    OpenVolume vol(fat32.path(), UP_FAT32);
    MemoryScreen screen;
    DiskLog log(vol.disk);
    text_io io = text_io_make("dump,list,quit", screen.out, nullptr);
    EXPECT_EQ(fat32_boot_sector(&io, vol.disk, &vol.part), 0);
    EXPECT_NE(screen.text().find("Sectors are not identical.\n"), std::string::npos);
    EXPECT_NE(log.text().find("Directory /\n"), std::string::npos);
    // The dump puts the backup's damaged bytes beside the original's.
    EXPECT_EQ(log.text().rfind("0000 eb", 0), 0u) << log.text();
    // These are the backup's first five bytes as text: eb and 90 of the jump print as dots, 58 is
    // the letter X, and the two patched bytes follow as XX.
    EXPECT_NE(log.text().find(".X.XX"), std::string::npos) << log.text();
  }

  // An HFS+ volume header at 1 KiB and its copy 1 KiB before the end.
  TempDir dir;
  const std::string hfs = dir.file("hfs.img");
  must_run("/usr/bin/truncate -s 1M " + hfs);
  std::vector<uint8_t> header(512, 0);
  header[0] = 'H';
  header[1] = '+';
  header[3] = 4;
  // HFS+ numbers are big-endian. Bytes 40 to 43 read 00 00 10 00, which is 4096, and bytes 44 to
  // 47 read 00 00 01 00, which is 256; together they give 1 MiB, exactly the size of the image.
  header[42] = 0x10;  // 4096-byte blocks
  header[46] = 0x01;  // 256 blocks
  put_bytes(hfs, 1024, header);
  header[51] = 0x7;  // the copy differs in its free blocks, still valid
  put_bytes(hfs, (1 << 20) - 1024, header);
  OpenVolume vol(hfs, UP_HFSP, DISK_RW);
  MemoryScreen screen;
  text_io io = text_io_make("originalhfsp", screen.out, nullptr);
  EXPECT_EQ(HFS_HFSP_boot_sector(&io, vol.disk, &vol.part), 0);
  const std::string text = screen.text();
  EXPECT_NE(text.find("Superblock                        Backup superblock\n"), std::string::npos);
  const size_t differs = text.find("Sectors are not identical.\n");
  ASSERT_NE(differs, std::string::npos) << text;
  EXPECT_NE(text.find("Sectors are identical.\n", differs), std::string::npos) << text;
  EXPECT_EQ(bytes_at(hfs, (1 << 20) - 1024, 512), bytes_at(hfs, 1024, 512));
}

TEST(AdvancedMenu, CommandsActOnThePickedPartition)
{
  REQUIRE_FAT_TOOLS();
  FatTree tree;
  ASSERT_TRUE(tree.volume.ok());
  // Unlike the other tests, this one opens the disk with the i386 table kind, because the menu's
  // type command edits part_type_i386.
  disk_desc *disk = file_test_availability(tree.volume.path().c_str(), get_arch_i386(), 0);
  ASSERT_NE(disk, nullptr);
  part_desc *whole = part_desc_new(get_arch_i386());
  whole->part_size = disk->disk_size;
  whole->upart_type = UP_FAT16;
  whole->part_type_i386 = 0x06;
  whole->status = STATUS_PRIM;
  whole->order = 1;
  part_desc *second = part_desc_new(get_arch_i386());
  *second = *whole;
  // The second partition is a copy of the first with the same extent, so the order is what tells
  // them apart. Both must remain in the list, since the checks below read list->next.
  second->order = 2;
  part_list_node *list = part_list_insert(nullptr, whole, 1, nullptr);
  list = part_list_insert(list, second, 1, nullptr);

  TempDir out;
  const std::string image = out.file("copy.dd");
  {
    MemoryScreen screen;
    DiskLog told(disk);
    // Commas separate the words, so the image path must not contain one. The leading 2 picks the
    // second partition, and 0e is the hexadecimal type it receives.
    const std::string script = "2,type,0e,list,copy," + image + ",quit";
    text_io io = text_io_make(script.c_str(), screen.out, nullptr);
    interface_adv(&io, disk, list);
    const std::string text = screen.text();
    EXPECT_NE(text.find("\nInterface Advanced\n"), std::string::npos);
    EXPECT_NE(text.find("[Undelete] File undelete"), std::string::npos);
    EXPECT_EQ(list->next->part->part_type_i386, 0x0Eu);
    EXPECT_EQ(list->part->part_type_i386, 0x06u);
    EXPECT_NE(told.text().find(" /A/B/F.TXT\n"), std::string::npos) << told.text();
    EXPECT_NE(told.text().find("Image created successfully.\n"), std::string::npos) << told.text();
    // Whole files can be compared because the picked partition spans the entire disk.
    EXPECT_EQ(testsupport::read_file(image), testsupport::read_file(tree.volume.path()));
    // The parent folder does not exist, so creating the file fails. The call stays inside this
    // block so that its message reaches the same log.
    EXPECT_EQ(text_image_create(disk, whole, out.file("no/such/folder.dd").c_str()), -1);
    EXPECT_NE(told.text().find("Can't create file!\n"), std::string::npos);
  }
  {
    // The boot entry of a FAT16 partition takes the FAT repair words.
    DiskLog repairs(disk);
    // No screen output is collected here; the outcome is read from the DiskLog. The disk was
    // opened without DISK_RW, and repairfat finds nothing to change.
    text_io boot = text_io_make("1,boot,repairfat,initroot,quit", nullptr, nullptr);
    interface_adv(&boot, disk, list);
    EXPECT_NE(repairs.text().find("FATs seems Ok, nothing to do.\n"), std::string::npos) << repairs.text();
  }
  part_list_free(list);
  disk_desc_release(disk);
}

TEST(TextHelpers, OrphanFoldersGetNumberedNamesAndTheScreenIsDumped)
{
  // The second number needs more than 16 bits. A FAT32 entry stores the start cluster in two
  // halves, here 0x0001 and 0x2345; if the high half were lost, the inode would read back as
  // 0x2345.
  const uint32_t clusters[] = {7, 0x12345};
  unsigned char entries[2 * FAT_DIR_ENTRY_SIZE];
  fat32_name_orphan_dirs(clusters, 2, entries);
  file_entry *list = fat_dir_entries_to_list(entries, sizeof entries, 0, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  // The number in the name is the position in the array counted from 1, not the cluster: cluster 7
  // becomes DIR00001.
  EXPECT_STREQ(list->name, "DIR00001");
  EXPECT_EQ(list->inode, 7u);
  EXPECT_EQ(list->stat.mode & DIR_MODE_TYPE, DIR_MODE_DIRECTORY);
  EXPECT_STREQ(list->next->name, "DIR00002");
  EXPECT_EQ(list->next->inode, 0x12345u);
  file_list_free(list);

  auto lines = std::make_unique<text_screen>();
  screen_printf(lines.get(), "first\nsecond\n");
  MemoryScreen screen;
  std::string heard;
  // The sink pairs the callback with its user pointer, so messages end up in heard. The dump must
  // reach both the screen output and this sink with the same text.
  const message_sink log = {hear, &heard};
  text_io io = text_io_make("", screen.out, &log);
  screen_dump(&io, lines.get());
  EXPECT_EQ(screen.text(), "first\nsecond\n");
  EXPECT_EQ(heard, "first\nsecond\n");

  char here[4096];
  EXPECT_EQ(current_folder_text(), std::string(getcwd(here, sizeof here)));
  char small[4];
  // Four bytes hold three characters and the terminator, so a folder such as /home/x is cut to
  // "/ho".
  EXPECT_EQ(std::string(current_folder_text_into(small, sizeof small)), current_folder_text().substr(0, 3));
}
