/*
 * Checks the tolerant file system opens, the directory walk with hooks and the MFT scan against
 * small disk images made by outside tools. The boot sector repairs are first tried on bytes in
 * memory, then on real FAT and NTFS images that are damaged after they were built. The walk and
 * the scan report through callbacks into plain record structs, and the tests compare those records
 * with what fls lists. Images are patched on disk between opens, so a handle is closed before its
 * image is changed. The last tests bend parent references in the MFT to reach loops, long chains
 * and reused folder records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/tsk_dir_walk.h"
#include "engine/tsk_disk_image.h"
#include "engine/tsk_mft_scan.h"
#include "engine/tsk_open.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;
using tskfixture::Listed;

namespace {

// Owns both handles for the length of a scope. A refused open leaves fs null, which the tests
// check before they use it.
struct Opened {
  TSK_IMG_INFO *img = nullptr;
  TSK_FS_INFO *fs = nullptr;
  uint32_t repairs = 0;  // what the open had to overlook
  ~Opened()
  {
    // The file system reads through the image, so it has to be closed while the image is still
    // open.
    rdk::fs_close(fs);
    tsk_img_close(img);
  }
};

// A failed ASSERT here returns only from this helper, not from the test that called it. Callers
// therefore check opened.fs themselves, which stays null if the image did not open.
void open_detect(const std::string &path, Opened &opened)
{
  opened.img = tsk_img_open_utf8_sing(path.c_str(), TSK_IMG_TYPE_RAW, 0);
  ASSERT_NE(opened.img, nullptr);
  opened.fs = rdk::tsk_fs_open_img(opened.img, 0, TSK_FS_TYPE_DETECT, &opened.repairs);
}

// Tells whether the library's own open accepts the image. It is the counterpart of open_detect: a
// damaged image proves something about the repairs only if this returns false for it.
bool stock_opens(const std::string &path)
{
  TSK_IMG_INFO *img = tsk_img_open_utf8_sing(path.c_str(), TSK_IMG_TYPE_RAW, 0);
  // The leading :: picks the library's function and not the one of the same name in rdk.
  TSK_FS_INFO *fs = ::tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT);
  bool opened = fs != nullptr;
  ::tsk_fs_close(fs);
  tsk_img_close(img);
  return opened;
}

// Builds a boot sector that needs no repair and then changes single bytes of it, given as pairs of
// offset and value. The same defaults serve the NTFS and the FAT table.
std::vector<uint8_t> boot_with(std::initializer_list<std::pair<int, uint8_t>> bytes)
{
  std::vector<uint8_t> boot(512, 0);
  boot[0x0b] = 0x00; // 512 bytes per sector
  // The sector size is little endian: 0x00 and 0x02 give 0x0200, which is 512.
  boot[0x0c] = 0x02;
  // 8 sectors of 512 bytes make a cluster of 4096 bytes.
  boot[0x0d] = 8;
  boot[0x10] = 2;
  // A negative signed byte is a power of two: 0xf6 is -10, so an MFT record has 2^10 = 1024 bytes.
  // In the same way 0xf4 at 0x44 is -12, or 4096 bytes.
  boot[0x40] = 0xf6;
  boot[0x44] = 0xf4;
  // The changes come after the defaults, so a case can replace any of them.
  for (const auto &b : bytes)
    boot[b.first] = b.second;
  return boot;
}

}  // namespace

// Each case damages at most one field, names the offset to look at and gives the bytes expected
// there afterwards. Values that are odd but usable must come back unchanged.
TEST(TolerantOpen, NtfsBootSectorRepairs)
{
  const struct {
    std::vector<uint8_t> boot;
    int offset;
    std::vector<uint8_t> expected;
  } cases[] = {
      {boot_with({}), 0x0b, {0x00, 0x02, 8}},
      {boot_with({{0x0c, 0}}), 0x0b, {0x00, 0x10}},                 // 0 bytes per sector
      {boot_with({{0x0b, 1}}), 0x0b, {0x00, 0x10}},                 // low byte set
      {boot_with({{0x0c, 3}}), 0x0b, {0x00, 0x10}},                 // odd high byte
      {boot_with({{0x0c, 6}}), 0x0b, {0x00, 0x06}},                 // 1536 is kept
      {boot_with({{0x0d, 3}}), 0x0d, {8}},                          // sectors per cluster
      {boot_with({{0x0d, 0}}), 0x0d, {8}},
      {boot_with({{0x40, 0}}), 0x40, {0xf6}},                       // MFT record of 0 bytes
      {boot_with({{0x40, 1}}), 0x40, {0x01}},                       // one cluster is kept
      {boot_with({{0x40, 0x80}}), 0x40, {0xf6}},                    // 2^128
      {boot_with({{0x44, 0}}), 0x44, {0xf4}},                       // 2^0 = 1 byte
      {boot_with({{0x44, 0xf8}}), 0x44, {0xf4}},                    // 2^8 = 256 bytes
      {boot_with({{0x40, 0xe1}}), 0x40, {0xf6}},                    // 2^31, which the library allocates
      {boot_with({{0x44, 0xe1}}), 0x44, {0xf4}},
      {boot_with({{0x40, 64}}), 0x40, {0xf6}},                      // 64 clusters of 4 KiB
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    std::vector<uint8_t> boot = cases[i].boot;
    // The 4096 passed here is what replaces a bad sector size, hence the expected bytes 0x00 0x10,
    // or 0x1000, in the first cases.
    uint32_t repaired = rdk::ntfs_repair_boot_sector(boot.data(), 4096);
    // Cases 0, 4 and 8 are those whose bytes stay as they were. They are picked by position, so a
    // row added or moved in the table needs these indexes adjusted.
    EXPECT_EQ(repaired, i == 0 || i == 4 || i == 8 ? 0u : 1u) << "case " << i;
    // The length of expected decides how many bytes are compared: three for the untouched sector,
    // two for a sector size, one for the other fields.
    EXPECT_EQ(std::vector<uint8_t>(boot.begin() + cases[i].offset,
                                   boot.begin() + cases[i].offset + cases[i].expected.size()),
              cases[i].expected)
        << "case " << i;
  }
}

// Unlike the NTFS repair, this one also takes the image size, because the replacement for a bad
// cluster size depends on it: 8 sectors up to exactly 4 GiB, 16 from one byte more.
TEST(TolerantOpen, FatBootSectorRepairs)
{
  const TSK_OFF_T four_gib = 0x100000000LL;
  const struct {
    std::vector<uint8_t> boot;
    TSK_OFF_T image_size;
    int offset;
    uint8_t expected;
    uint32_t repaired;
  } cases[] = {
      {boot_with({}), four_gib, 0x0d, 8, 0},
      {boot_with({{0x0d, 3}}), four_gib, 0x0d, 8, 1},
      {boot_with({{0x0d, 3}}), four_gib + 1, 0x0d, 16, 1},
      {boot_with({{0x0d, 0}}), 1 << 20, 0x0d, 8, 1},
      {boot_with({{0x0c, 0}}), 1 << 20, 0x0c, 0x02, 1}, // 0 bytes per sector: the image's 512
      {boot_with({{0x0c, 0x08}}), 1 << 20, 0x0c, 0x08, 0}, // 2048 is kept
      {boot_with({{0x0c, 0x03}}), 1 << 20, 0x0c, 0x02, 1}, // 768 is not
      {boot_with({{0x10, 0}}), 1 << 20, 0x10, 2, 1},
      {boot_with({{0x10, 9}}), 1 << 20, 0x10, 2, 1},
      {boot_with({{0x10, 8}}), 1 << 20, 0x10, 8, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    std::vector<uint8_t> boot = cases[i].boot;
    EXPECT_EQ(rdk::fatfs_repair_boot_sector(boot.data(), 512, cases[i].image_size),
              cases[i].repaired)
        << "case " << i;
    EXPECT_EQ(boot[cases[i].offset], cases[i].expected) << "case " << i;
  }
}

// Runs the same steps on a FAT and an NTFS image: a sound image opens without repairs, the damaged
// one is refused by the library and accepted by the tolerant open.
TEST(TolerantOpen, DamagedBootSectorsOpenOnlyThroughTheTolerantOpens)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string fat = tskfixture::make_fat(dir);
  const std::string ntfs = tskfixture::make_ntfs(dir);
  for (const std::string &img : {fat, ntfs}) {
    SCOPED_TRACE(img);
    {
      // The inner block ends this open before the image file is damaged below.
      Opened healthy;
      open_detect(img, healthy);
      ASSERT_NE(healthy.fs, nullptr);
      EXPECT_EQ(healthy.repairs, 0u);
      // The stock open took it; a FAT volume is read through the layer that
      // lets its second FAT stand in, which changes no byte of a sound one.
      if (img == ntfs) {
        EXPECT_EQ(healthy.fs->img_info, healthy.img);
      }
    }
    tskfixture::damage_boot_sector(img);
    // Without this check the damage could be too mild to matter and the rest would pass for the
    // wrong reason.
    EXPECT_FALSE(stock_opens(img));
    Opened damaged;
    open_detect(img, damaged);
    ASSERT_NE(damaged.fs, nullptr) << tsk_error_get();
    EXPECT_EQ(damaged.repairs, 1u);
    // The library counts FAT volumes in sectors and NTFS volumes in clusters, so the block sizes
    // differ though both come from the repaired boot sector.
    EXPECT_EQ(damaged.fs->block_size, img == fat ? 512u : 4096u);
    // Comparing two truth values checks both directions: the NTFS image must be taken as NTFS, and
    // the FAT image must not be.
    EXPECT_EQ(img == ntfs, TSK_FS_TYPE_ISNTFS(damaged.fs->ftype) != 0);
    EXPECT_EQ(img == fat, TSK_FS_TYPE_ISFAT(damaged.fs->ftype) != 0);
  }
}

// Goes from one lost signature to two: first the direct NTFS open fails, then detection succeeds
// through the backup, then the backup is broken as well and detection fails too.
TEST(TolerantOpen, WhatCannotBeRepairedIsStillRefused)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  tskfixture::damage_boot_sector(ntfs);
  // The last two bytes of the first sector hold the boot signature. They are cleared on top of the
  // earlier damage.
  tskfixture::patch(ntfs, 510, {0x00, 0x00});
  TSK_IMG_INFO *img = tsk_img_open_utf8_sing(ntfs.c_str(), TSK_IMG_TYPE_RAW, 0);
  ASSERT_NE(img, nullptr);
  uint32_t repairs = 0;
  // This open is given the NTFS type and no detection, so it does not turn to the backup sector. A
  // refused open must leave the repair count at 0.
  EXPECT_EQ(rdk::ntfs_open_without_sanity(img, 0, TSK_FS_TYPE_NTFS, &repairs), nullptr);
  EXPECT_NE(std::string(tsk_error_get()).find("magic"), std::string::npos) << tsk_error_get();
  EXPECT_EQ(repairs, 0u);

  // Detection reads the volume through its backup boot sector instead, and
  // counts that as a repair.
  uint32_t detected = 0;
  TSK_FS_INFO *fs = rdk::tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT, &detected);
  ASSERT_NE(fs, nullptr) << tsk_error_get();
  EXPECT_TRUE(TSK_FS_TYPE_ISNTFS(fs->ftype));
  EXPECT_EQ(detected, 1u);
  // Both handles are closed before the file is patched again, so the next open starts from the new
  // bytes.
  rdk::fs_close(fs);
  tsk_img_close(img);

  // Without a sound backup nothing opens.
  const uint64_t size = testsupport::read_file(ntfs).size();
  // NTFS keeps the backup boot sector in the last sector of the volume, so the last two bytes of
  // the image are the backup's signature.
  tskfixture::patch(ntfs, size - 2, {0x00, 0x00});
  img = tsk_img_open_utf8_sing(ntfs.c_str(), TSK_IMG_TYPE_RAW, 0);
  ASSERT_NE(img, nullptr);
  // The successful open above left 1 here. Only after a reset does the check for 0 show that a
  // failed detection reports no repair.
  detected = 0;
  EXPECT_EQ(rdk::tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT, &detected), nullptr);
  EXPECT_EQ(tsk_error_get_errno(), (uint32_t)TSK_ERR_FS_UNKTYPE);
  EXPECT_EQ(detected, 0u);
  tsk_img_close(img);
}

// An MFT record of 2^31 bytes is opened only repaired: the library's own
// open would allocate a record that large for every task.
TEST(TolerantOpen, AnOversizedMftRecordIsRepairedBeforeAnyOpen)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  // 0xe1 as a signed byte is -31, which stands for a record of 2^31 bytes.
  tskfixture::patch(ntfs, 0x40, {0xe1});
  Opened opened;
  open_detect(ntfs, opened);
  ASSERT_NE(opened.fs, nullptr) << tsk_error_get();
  EXPECT_TRUE(TSK_FS_TYPE_ISNTFS(opened.fs->ftype));
  EXPECT_EQ(opened.repairs, (uint32_t)rdk::FS_SANITY_BOOT_VALUE);
  // Finding a file by its path needs MFT records that parse, so this shows that the repaired
  // record size fits the volume and not just that the open returned something.
  TSK_FS_FILE *file = tsk_fs_file_open(opened.fs, nullptr, "/b.txt");
  ASSERT_NE(file, nullptr) << tsk_error_get();
  ASSERT_NE(file->meta, nullptr);
  EXPECT_EQ(file->meta->size, 22);
  tsk_fs_file_close(file);
}

// A FAT16 volume whose first FAT cannot be read, in part or whole, or was
// overwritten: the chains come from the second FAT, so live files, one of
// them in two pieces and one reaching past the first FAT sector's clusters,
// read whole instead of ending after their first cluster.
TEST(TolerantOpen, TheSecondFatStandsInForTheFirst)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string img = dir.file("fat.img");
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  // At 2048 bytes per cluster these files take 293, 10, 15 and 25 clusters. A FAT16 sector holds
  // 256 entries, so pad.bin, counted from cluster 2, ends at cluster 294 in the second FAT sector,
  // and the files after it lie wholly there.
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"pad.bin", testsupport::random_bytes(600000, 11)},
      {"gap.bin", testsupport::random_bytes(20000, 12)},
      {"b.bin", testsupport::random_bytes(30000, 13)},
      {"c.bin", testsupport::random_bytes(50000, 14)},
  };
  for (const auto &file : files)
    testsupport::write_file(dir.file(file.first), file.second);
  tskfixture::must_run("/usr/bin/truncate -s 16M " + img);
  tskfixture::must_run("/usr/sbin/mkfs.vfat -F 16 -s 4 " + img + " >/dev/null");
  // c.bin fills the gap gap.bin leaves, then goes on after b.bin.
  tskfixture::must_run(m + "/usr/bin/mcopy -i " + img + " " + dir.file("pad.bin") + " " + dir.file("gap.bin") + " " +
                       dir.file("b.bin") + " ::/");
  // Deleting gap.bin frees 10 clusters in front of b.bin. c.bin needs 25, so 15 of them have to
  // follow behind b.bin.
  tskfixture::must_run(m + "/usr/bin/mdel -i " + img + " ::gap.bin");
  tskfixture::must_run(m + "/usr/bin/mcopy -i " + img + " " + dir.file("c.bin") + " ::/");
  const std::vector<uint8_t> boot = testsupport::read_file(img);
  // Both fields are little endian. The FAT begins right after the reserved sectors, so their count
  // is also its first sector number.
  const uint64_t fat = boot[0x0e] | (boot[0x0f] << 8);  // first FAT sector
  const uint64_t fat_sectors = boot[0x16] | (boot[0x17] << 8);
  const std::string wiped = dir.file("wiped.img");
  // The overwritten FAT goes into a copy, because the other two cases need the original bytes.
  tskfixture::must_run("/bin/cp " + img + " " + wiped);
  // Only the first sector of the first FAT is overwritten. The second FAT keeps the true chains.
  tskfixture::patch(wiped, fat * 512, std::vector<uint8_t>(512, 0x5a));

  const struct {
    const char *what;
    const std::string &image;
    // Ranges of unreadable sectors, written as first sector, plus sign and count. An empty list
    // leaves the whole disk readable.
    std::vector<std::string> bad;
  } cases[] = {
      {"first FAT unreadable", img, {std::to_string(fat) + "+" + std::to_string(fat_sectors)}},
      {"its second sector unreadable", img, {std::to_string(fat + 1) + "+1"}},
      {"first FAT overwritten", wiped, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FailingDisk failing(c.image, c.bad);
    REQUIRE_SERVED(failing);
    // Declared after the failing disk, so it is destroyed first and the handles close while the
    // disk is still served.
    Opened opened;
    opened.img = tsk_img_open_disk(failing.path().c_str(), 512, nullptr);
    ASSERT_NE(opened.img, nullptr);
    opened.fs = rdk::tsk_fs_open_img(opened.img, 0, TSK_FS_TYPE_DETECT, &opened.repairs);
    ASSERT_NE(opened.fs, nullptr) << tsk_error_get();
    for (const char *name : {"pad.bin", "b.bin", "c.bin"}) {
      TSK_FS_FILE *file = tsk_fs_file_open(opened.fs, nullptr, (std::string("/") + name).c_str());
      ASSERT_NE(file, nullptr) << name;
      // One byte more than the file holds, so a read that runs past the end makes the contents
      // differ.
      std::vector<uint8_t> read(files.at(name).size() + 1);
      const ssize_t got = tsk_fs_file_read(file, 0, reinterpret_cast<char *>(read.data()), read.size(),
                                           TSK_FS_FILE_READ_FLAG_NONE);
      // A failed read returns a negative count. It becomes an empty vector, which never equals one
      // of these files.
      read.resize(got < 0 ? 0 : (size_t)got);
      EXPECT_TRUE(read == files.at(name)) << name;
      tsk_fs_file_close(file);
    }
  }
}

namespace {

// What the hooks and the entry callback of one walk saw. The walk gets it as its context pointer.
struct WalkRecord {
  std::set<Listed> files;
  int starts = 0;
  int leaves = 0;
  int busy = 0;
  // Once false it stays false, so a wrong step in the middle of a walk is not hidden by a count
  // that ends at 0.
  bool busy_balanced = true;
  int entries_left = -1; // keep going while this is not 0
};

// Keeps regular files only, under path plus name as fls_files gives them. The walk still reports
// folders and the volume's other entries, which are passed over here without stopping it.
TSK_WALK_RET_ENUM record_entry(TSK_FS_FILE *file, const char *path, void *context)
{
  WalkRecord *record = static_cast<WalkRecord *>(context);
  if (file->name->type == TSK_FS_NAME_TYPE_REG)
    record->files.insert({std::string(path) + file->name->name,
                          (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0,
                          file->name->meta_addr});
  return TSK_WALK_CONT;
}

// The hooks are set by position, so their order has to match the fields of dir_walk_hooks.
const rdk::dir_walk_hooks recording_hooks = {
    [](void *c) { static_cast<WalkRecord *>(c)->leaves++; },
    [](void *c, TSK_INUM_T) -> size_t {
      static_cast<WalkRecord *>(c)->starts++;
      return 0;
    },
    [](void *c) {
      WalkRecord *r = static_cast<WalkRecord *>(c);
      // A negative count never stops the walk. With entries_left at 1 the first call returns true
      // and the second returns false.
      return r->entries_left < 0 || r->entries_left-- > 0;
    },
    [](void *c, bool busy) {
      WalkRecord *r = static_cast<WalkRecord *>(c);
      // Busy may only alternate between on and off. Two starts in a row give 2 and an end without
      // a start gives -1, and both clear busy_balanced.
      r->busy += busy ? 1 : -1;
      r->busy_balanced = r->busy_balanced && (r->busy == 0 || r->busy == 1);
    },
};

// Walks from the root through all subfolders. NOORPHAN leaves out the library's own search for
// files that no folder reaches.
uint8_t walk(TSK_FS_INFO *fs, WalkRecord &record)
{
  return rdk::tsk_fs_dir_walk_hooked(
      fs, fs->root_inum,
      (TSK_FS_DIR_WALK_FLAG_ENUM)(TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_NOORPHAN),
      record_entry, &record, recording_hooks);
}

}  // namespace

TEST(HookedWalk, ListsWhatFlsListsAlsoThroughARepairedBootSector)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string fat = tskfixture::make_fat(dir);
  // Taken once from the sound image. The damaged round is compared with the same list, so the
  // damage must not change a single entry.
  const std::set<Listed> expected = tskfixture::fls_files(fat);
  ASSERT_EQ(expected.size(), 6u) << testing::PrintToString(expected); // with the volume label
  // The damage stays in the file, so the sound round has to come first.
  for (bool damaged : {false, true}) {
    if (damaged)
      tskfixture::damage_boot_sector(fat);
    Opened opened;
    open_detect(fat, opened);
    ASSERT_NE(opened.fs, nullptr);
    WalkRecord record;
    EXPECT_EQ(walk(opened.fs, record), 0);
    EXPECT_EQ(record.files, expected);
    EXPECT_EQ(record.starts, 3); // the root, docs and docs/sub
    // One less than the starts: the docs and docs/sub folders are left again, but no leave is
    // reported for the root.
    EXPECT_EQ(record.leaves, 2);
    EXPECT_TRUE(record.busy_balanced);
    EXPECT_EQ(record.busy, 0);
  }
}

TEST(HookedWalk, KeepGoingFalseStopsTheWalkAsDone)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string fat = tskfixture::make_fat(dir);
  Opened opened;
  open_detect(fat, opened);
  ASSERT_NE(opened.fs, nullptr);
  WalkRecord record;
  record.entries_left = 1;
  EXPECT_EQ(walk(opened.fs, record), 0);
  // The one entry let through need not be a regular file, so the set may also be empty.
  EXPECT_LE(record.files.size(), 1u);
  // Even a walk cut short leaves the folders it entered, again with the exception of the root.
  EXPECT_EQ(record.starts, record.leaves + 1);
}

namespace {

struct ScanRecord {
  std::set<Listed> files;
  int entries = 0;
  // Compared with a count that starts at 0, so -1 never matches and the scan runs to its end.
  int stop_at_entry = -1;
  // Holds the open parent folders for the scan. scan() closes them.
  std::map<TSK_INUM_T, TSK_FS_FILE *> cache;
  int inserts = 0;
};

// The scan calls this in two ways: with a null path once for an entry, which is only counted, and
// with a path for a file to report. Names that begin with $ are NTFS system files and are dropped.
TSK_WALK_RET_ENUM record_scan(TSK_FS_FILE *file, const char *path, void *context)
{
  ScanRecord *record = static_cast<ScanRecord *>(context);
  if (path == nullptr)
    return record->entries++ == record->stop_at_entry ? TSK_WALK_STOP : TSK_WALK_CONT;
  if (file->name->name[0] != '$')
    record->files.insert({std::string(path) + file->name->name,
                          (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0, file->meta->addr});
  return TSK_WALK_CONT;
}

// The parent cache kept as a plain map. A lookup that finds nothing returns null, an insert hands
// the same file back, and a trim is ignored, so the folders stay open until the scan is over.
TSK_FS_FILE *record_cache(void *context, rdk::ntfs_parent_cache_request request, TSK_INUM_T addr,
                          TSK_FS_FILE *file)
{
  ScanRecord *record = static_cast<ScanRecord *>(context);
  switch (request) {
  case rdk::NTFS_PARENT_LOOKUP: {
    auto it = record->cache.find(addr);
    return it == record->cache.end() ? nullptr : it->second;
  }
  case rdk::NTFS_PARENT_INSERT:
    record->inserts++;
    record->cache[addr] = file;
    return file;
  case rdk::NTFS_PARENT_TRIM:
    break;
  }
  return nullptr;
}

uint8_t scan(const std::string &img, uint8_t flags, ScanRecord &record)
{
  Opened opened;
  open_detect(img, opened);
  // A result of its own for a volume that did not open, so the caller's comparison fails instead
  // of the scan using a null file system.
  if (opened.fs == nullptr)
    return 99;
  uint8_t answer = rdk::ntfs_find_file_scan(opened.fs, flags, record_scan, record_cache, nullptr,
                                           &record);
  // The cached files belong to the open file system, so they are closed before opened goes out of
  // scope at the return.
  for (auto &cached : record.cache)
    tsk_fs_file_close(cached.second);
  record.cache.clear();
  return answer;
}

// The first $FILE_NAME of the MFT record `inode` now names `parent` with
// sequence number `seq` as its folder.
void set_parent(const std::string &img, uint64_t inode, uint64_t parent, uint16_t seq)
{
  std::vector<uint8_t> bytes = testsupport::read_file(img);
  // The fixture's MFT records have 1024 bytes and start on multiples of that, so stepping through
  // the whole image finds them without reading the MFT's own run list.
  for (size_t at = 0; at + 1024 <= bytes.size(); at += 1024) {
    const uint8_t *r = &bytes[at];
    // Bytes 0x2c to 0x2e carry the record's own number, here its low 24 bits.
    if (memcmp(r, "FILE", 4) != 0 || (uint64_t)(r[0x2c] | r[0x2d] << 8 | r[0x2e] << 16) != inode)
      continue;
    // Starts at the first attribute and goes on by each attribute's length until type 0x30, which
    // is $FILE_NAME. The bound keeps the reads inside the record.
    size_t attr = r[0x14] | r[0x15] << 8;
    while (attr + 0x18 < 1024 && (r[attr] | r[attr + 1] << 8) != 0x30)
      attr += r[attr + 4] | r[attr + 5] << 8;
    ASSERT_LT(attr + 0x18, 1024u);
    // The parent reference is the first field of the attribute's content, whose offset is stored
    // 0x14 bytes into the attribute header.
    size_t content = at + attr + (r[attr + 0x14] | r[attr + 0x15] << 8);
    std::vector<uint8_t> ref(8, 0);
    // A reference is 48 bits of record number and 16 bits of sequence number, both little endian.
    // Parent 64 with sequence 2 becomes 40 00 00 00 00 00 02 00.
    for (int i = 0; i < 6; i++)
      ref[i] = (uint8_t)(parent >> (8 * i));
    ref[6] = (uint8_t)seq;
    ref[7] = (uint8_t)(seq >> 8);
    tskfixture::patch(img, content, ref);
    return;
  }
  FAIL() << "no MFT record " << inode;
}

}  // namespace

TEST(MftScan, ListsEveryEntryWithItsParentPath)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  // x.bin still names the deleted gone/, whose record was not used again,
  // so it is filed there as fls files it.
  std::set<Listed> expected;
  // Scan paths begin with a slash and those of fls do not, so it is added before the sets are
  // compared.
  for (const Listed &file : tskfixture::fls_files(ntfs))
    expected.insert({"/" + file.path, file.deleted, file.inode});
  ASSERT_EQ(expected.size(), 4u);

  ScanRecord all;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC, all),
            rdk::NTFS_SCAN_DONE);
  EXPECT_EQ(all.files, expected);
  // The count covers system records too, so it goes well beyond the four files reported.
  EXPECT_GT(all.entries, 16);

  ScanRecord deleted;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_UNALLOC, deleted), rdk::NTFS_SCAN_DONE);
  std::set<Listed> expected_deleted;
  for (const Listed &file : expected)
    if (file.deleted)
      expected_deleted.insert(file);
  EXPECT_EQ(deleted.files, expected_deleted);

  ScanRecord stopped;
  stopped.stop_at_entry = 3;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_UNALLOC, stopped), rdk::NTFS_SCAN_STOPPED);
  // Entries 0, 1 and 2 go on and entry 3 stops the scan, which makes four calls in all.
  EXPECT_EQ(stopped.entries, 4);
}

TEST(MftScan, AFolderThatIsItsOwnParentEndsInTheOrphanFolder)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  Listed docs{};
  for (const Listed &file : tskfixture::fls_files(ntfs))
    if (file.path == "docs/c.bin")
      docs = file;
  ASSERT_EQ(docs.path, "docs/c.bin");
  // The folder's number and sequence number, from fls's "d/d 64-144-2:" line.
  std::string line = testsupport::run_output("/usr/bin/fls " + ntfs + " | grep -P '\\tdocs$'");
  // Skips the four characters of the type column. The conversion then ends at the first dash, so
  // 64-144-2 gives 64.
  uint64_t folder = std::stoull(line.substr(4));
  std::string seq_text = testsupport::run_output("/usr/bin/istat " + ntfs + " " +
                                                 std::to_string(folder) +
                                                 " | sed -n 's/.*Sequence: //p' | head -1");
  uint16_t seq = (uint16_t)std::stoul(seq_text);
  // The sequence number is the folder's real one, so the reference counts as valid and only the
  // loop can send the file to the orphans.
  set_parent(ntfs, folder, folder, seq);

  ScanRecord all;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC, all),
            rdk::NTFS_SCAN_DONE);
  EXPECT_EQ(all.files.count({std::string(rdk::NTFS_ORPHAN_PATH) + "c.bin", false, docs.inode}), 1u);
}

namespace {

// Folders that exist only in the parent cache: each has two names, both in
// the next folder of the chain; the last one's names are in the root.
struct FakeFolder {
  TSK_FS_FILE file;
  TSK_FS_META meta;
  TSK_FS_META_NAME_LIST names[2];
};

// fakes points into storage owned by the test, while opened holds real files that the test has to
// close after the scan.
struct BranchingScan {
  std::map<TSK_INUM_T, FakeFolder *> fakes;
  std::map<TSK_INUM_T, TSK_FS_FILE *> opened;
  std::string watched;
  int reports = 0;
};

TSK_WALK_RET_ENUM count_reports(TSK_FS_FILE *file, const char *path, void *context)
{
  BranchingScan *scan = static_cast<BranchingScan *>(context);
  if (path != nullptr && scan->watched == file->name->name)
    scan->reports++;
  return TSK_WALK_CONT;
}

// The made-up folders are looked up first, so they hide the real records with the same numbers.
// Real folders that the scan opens go into the other map.
TSK_FS_FILE *fake_cache(void *context, rdk::ntfs_parent_cache_request request, TSK_INUM_T addr,
                        TSK_FS_FILE *file)
{
  BranchingScan *scan = static_cast<BranchingScan *>(context);
  if (request == rdk::NTFS_PARENT_LOOKUP) {
    auto fake = scan->fakes.find(addr);
    if (fake != scan->fakes.end())
      return &fake->second->file;
    auto it = scan->opened.find(addr);
    return it == scan->opened.end() ? nullptr : it->second;
  }
  if (request == rdk::NTFS_PARENT_INSERT) {
    scan->opened[addr] = file;
    return file;
  }
  return nullptr;
}

}  // namespace

TEST(MftScan, AChainOfParentsWithTwoNamesEachDoesNotMultiplyTheReports)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  Opened opened;
  open_detect(ntfs, opened);
  ASSERT_NE(opened.fs, nullptr);
  TSK_FS_FILE *docs = tsk_fs_file_open(opened.fs, nullptr, "/docs");
  ASSERT_NE(docs, nullptr);
  const TSK_INUM_T docs_addr = docs->meta->addr;
  const uint32_t docs_seq = docs->meta->seq;
  tsk_fs_file_close(docs);

  // docs and 20 entries of the MFT's reserved range stand for the chain;
  // climbing every branch would report docs/c.bin 2^21 times.
  std::vector<TSK_INUM_T> chain{docs_addr};
  // Adds 20 record numbers from 30 upwards, leaving out docs itself, which would turn the chain
  // into a loop.
  for (TSK_INUM_T addr = 30; chain.size() < 21; addr++)
    if (addr != docs_addr)
      chain.push_back(addr);
  ASSERT_LT(chain.back(), opened.fs->last_inum);
  // Created at full size before any pointer into it is taken. Growing it later would leave the
  // cache, the meta pointers and the name lists pointing at freed memory.
  std::vector<FakeFolder> folders(chain.size());
  BranchingScan scan;
  scan.watched = "c.bin";
  for (size_t i = 0; i < chain.size(); i++) {
    FakeFolder &f = folders[i];
    memset(&f, 0, sizeof f);
    f.file.fs_info = opened.fs;
    f.file.meta = &f.meta;
    f.meta.addr = chain[i];
    f.meta.type = TSK_FS_META_TYPE_DIR;
    // The first folder stands in for docs, so it needs the sequence number that c.bin's reference
    // carries. The others use 1, as par_seq does below.
    f.meta.seq = i == 0 ? docs_seq : 1;
    f.meta.name2 = &f.names[0];
    f.names[0].next = &f.names[1];
    for (TSK_FS_META_NAME_LIST &name : f.names) {
      strcpy(name.name, &name == &f.names[0] ? "a" : "b");
      // Both names lead to the next folder, which doubles the number of paths at every step. The
      // last folder's names end in the root.
      name.par_inode = i + 1 < chain.size() ? chain[i + 1] : opened.fs->root_inum;
      name.par_seq = 1;
    }
    scan.fakes[chain[i]] = &f;
  }

  EXPECT_EQ(rdk::ntfs_find_file_scan(opened.fs, TSK_FS_DIR_WALK_FLAG_ALLOC, count_reports,
                                     fake_cache, nullptr, &scan),
            rdk::NTFS_SCAN_DONE);
  for (auto &file : scan.opened)
    tsk_fs_file_close(file.second);
  // The file must still be reported, but at most 1024 times, far below the 2097152 paths that the
  // chain offers.
  EXPECT_GE(scan.reports, 1);
  EXPECT_LE(scan.reports, 1024);
}

// A folder's record used again (its sequence number more than one above what
// the file names) is another folder: the file is an orphan.
TEST(MftScan, AFileOfAReusedFolderRecordIsAnOrphan)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  Listed x{};
  for (const Listed &file : tskfixture::fls_files(ntfs))
    if (file.path == "gone/x.bin")
      x = file;
  ASSERT_EQ(x.path, "gone/x.bin");
  std::string line = testsupport::run_output("/usr/bin/fls -d " + ntfs + " | grep -P '\\tgone$'");
  ASSERT_FALSE(line.empty());
  // The line of a deleted entry has further marks before the number, so the first digit is
  // searched for instead of taking a fixed column.
  const uint64_t folder = std::stoull(line.substr(line.find_first_of("0123456789")));
  const uint16_t seq = (uint16_t)std::stoul(testsupport::run_output(
      "/usr/bin/istat " + ntfs + " " + std::to_string(folder) + " | sed -n 's/.*Sequence: //p' | head -1"));

  // NTFS raises the sequence number when a record is freed, so a file deleted along with its
  // folder names one less than the record has now. With 3 in the record, a reference to 2 still
  // belongs to this folder.
  set_parent(ntfs, x.inode, folder, (uint16_t)(seq - 1));
  ScanRecord deleted;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_UNALLOC, deleted), rdk::NTFS_SCAN_DONE);
  EXPECT_EQ(deleted.files.count({"/gone/x.bin", true, x.inode}), 1u);

  // Two less means the record was freed, used and freed again since. With 3 in the record, a
  // reference to 1 belongs to an earlier folder.
  set_parent(ntfs, x.inode, folder, (uint16_t)(seq - 2));
  ScanRecord reused;
  EXPECT_EQ(scan(ntfs, TSK_FS_DIR_WALK_FLAG_UNALLOC, reused), rdk::NTFS_SCAN_DONE);
  EXPECT_EQ(reused.files.count({std::string(rdk::NTFS_ORPHAN_PATH) + "x.bin", true, x.inode}), 1u);
}
