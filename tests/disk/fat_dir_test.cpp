#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/dir/dir_listing.h"
#include "disk/io/disk_read_cache.h"
#include "disk/fat/fat_dir.h"
#include "disk/kinds/fs_checks.h"
#include "disk/tables/partition.h"
#include "tests/disk/fat_volume.h"
#include "tests/disk/fs_test_disk.h"

using fatvolume::FatVolume;
using testsupport::random_bytes;

namespace {

struct Found {
  uint64_t inode;
  uint64_t size;
  uint32_t status;
  int64_t mtime;
};

// What a listing handed to the engine: relative path -> entry.
struct Listing {
  std::map<std::string, Found> files;
  int calls = 0;
  int stop_at = -1;  // answer 1 on this call
};

int collect(dir_context *context, const file_entry *entry, void *user)
{
  auto *listing = static_cast<Listing *>(user);
  std::string path = context->current_directory;
  path = path == "/" ? std::string() : path.substr(1) + "/";
  listing->files[path + entry->name] = Found{entry->inode, entry->stat.size, entry->status, entry->stat.mtime};
  return listing->calls++ == listing->stop_at ? 1 : 0;
}

int busy_depth = 0;
void count_busy(void *, int on) { busy_depth += on ? 1 : -1; }
const read_gate counting = {count_busy, nullptr};

part_desc fat_part(int kind, uint64_t offset, uint64_t size, int errcode = 0)
{
  part_desc part = fresh_part(offset, size);
  part.upart_type = kind;
  part.errcode = errcode;
  return part;
}

int kind_of_bits(int bits) { return bits == 12 ? UP_FAT12 : bits == 16 ? UP_FAT16 : UP_FAT32; }

Listing scan(disk_desc *disk, const part_desc &part)
{
  Listing listing;
  busy_depth = 0;
  EXPECT_EQ(dir_partition_scan(disk, &part, collect, &counting, &listing), DIR_PART_OK);
  EXPECT_EQ(busy_depth, 0);
  return listing;
}

// The copy of a listed file through an output stream.
std::vector<uint8_t> copy_out(disk_desc *disk, const part_desc &part, uint32_t cluster, uint64_t size,
                              int contiguous_only = 0, int *result = nullptr)
{
  dir_context context;
  EXPECT_EQ(dir_partition_init(disk, &part, &context), DIR_PART_OK);
  FILE *out = tmpfile();
  const int r = fat_copy_to_stream(disk, &part, &context, out, cluster, contiguous_only, size, 0, 0, nullptr,
                                   &counting, nullptr, nullptr);
  if (result != nullptr)
    *result = r;
  else
    EXPECT_EQ(r, 0);
  context.close(&context);
  std::vector<uint8_t> bytes((size_t)ftell(out));
  rewind(out);
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  fclose(out);
  return bytes;
}

// A volume image held in memory, so a test can damage it freely.
struct MemVolume {
  MemDisk mem;
  part_desc part;
  dir_context context;
  fat_dir_geometry geometry;

  MemVolume(const std::vector<uint8_t> &image, int kind, int errcode = 0) : mem(image.size())
  {
    mem.bytes = image;
    part = fat_part(kind, 0, mem.bytes.size(), errcode);
    EXPECT_EQ(dir_partition_init(&mem.disk, &part, &context), DIR_PART_OK);
    EXPECT_TRUE(fat_dir_geometry_of(&context, &part, &mem.disk, &geometry));
  }
  ~MemVolume() { context.close(&context); }

  uint64_t cluster_at(uint32_t cluster) { return fat_cluster_offset(&mem.disk, &part, &context, cluster); }
  void set_fat(uint32_t cluster, uint32_t value)
  {
    const uint64_t fat = geometry.fat_offset;
    if (geometry.fat_flags & FLAG_FAT16) {
      const uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
      mem.put(fat + 2 * cluster, bytes, 2);
    } else {
      const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
      mem.put(fat + 4 * cluster, bytes, 4);
    }
  }
  // The 32-byte entry of a directory listed by `fat_dir`, found by its first cluster.
  file_entry *list(uint64_t cluster) { return fat_dir(&mem.disk, &part, &context, cluster); }
};

// ---- hand-built directory entries ----

std::vector<uint8_t> short_entry(const char name11[12], uint8_t attributes, uint32_t cluster, uint32_t size,
                                 uint8_t case_bits = 0)
{
  std::vector<uint8_t> e(32, 0);
  memcpy(e.data(), name11, 11);
  e[11] = attributes;
  e[12] = case_bits;
  put_le16(e, 20, cluster >> 16);
  put_le16(e, 26, cluster & 0xFFFF);
  put_le16(e, 22, (12 << 11) | (34 << 5) | 28);   // 12:34:56
  put_le16(e, 24, (20 << 9) | (2 << 5) | 29);     // 2000-02-29
  put_le32(e, 28, size);
  return e;
}

uint8_t checksum_of(const std::vector<uint8_t> &short_entry)
{
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++)
    sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + short_entry[i]);
  return sum;
}

// Long-name entries for `units`, last part first, as a directory holds them.
std::vector<uint8_t> long_entries(const std::u16string &units, uint8_t checksum, bool deleted = false)
{
  const size_t parts = (units.size() + 12) / 13;
  static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<uint8_t> out;
  for (size_t p = parts; p >= 1; p--) {
    std::vector<uint8_t> e(32, 0);
    e[0] = deleted ? 0xE5 : (uint8_t)(p | (p == parts ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = checksum;
    for (int i = 0; i < 13; i++) {
      const size_t at = (p - 1) * 13 + i;
      const uint16_t unit = at < units.size() ? units[at] : at == units.size() ? 0 : 0xFFFF;
      put_le16(e, offsets[i], unit);
    }
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

std::vector<std::pair<std::string, uint32_t>> names_of(const std::vector<uint8_t> &dir, uint32_t flags)
{
  std::vector<std::pair<std::string, uint32_t>> out;
  file_entry *list = fat_dir_entries_to_list(dir.data(), dir.size(), flags, 0);
  for (const file_entry *e = list; e != nullptr; e = e->next)
    out.emplace_back(e->name, e->status);
  file_list_free(list);
  return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
  std::vector<uint8_t> out;
  for (const auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// First cluster of the entry `name` in a listed directory; 0 when absent.
uint32_t cluster_of(file_entry *list, const std::string &name)
{
  uint32_t cluster = 0;
  for (const file_entry *e = list; e != nullptr; e = e->next)
    if (name == e->name)
      cluster = (uint32_t)e->inode;
  file_list_free(list);
  return cluster;
}

// A FAT16 or FAT32 volume with a few live files, made by the real tools.
std::vector<uint8_t> small_volume(FatVolume &volume)
{
  EXPECT_TRUE(volume.ok());
  volume.mkdir("d");
  volume.mkdir("d/e");
  volume.put("d/e/f.txt", random_bytes(100, 11));
  volume.put("six.bin", random_bytes(6 * 512, 12));
  volume.put("seven.bin", random_bytes(7 * 512 - 3, 13));
  return testsupport::read_file(volume.path());
}

}  // namespace

// ---- listing and copy against The Sleuth Kit ----

class FatDirAgainstSleuthKit : public ::testing::TestWithParam<int> {};

TEST_P(FatDirAgainstSleuthKit, ListsTheSameDeletedFilesAndCopiesThemExactly)
{
  REQUIRE_FAT_TOOLS();
  const int bits = GetParam();
  const unsigned int spc = bits == 12 ? 4 : 1;
  FatVolume volume(bits, bits == 12 ? 4096 : bits == 16 ? 16384 : 34816, spc);
  ASSERT_TRUE(volume.ok());
  const size_t cluster = 512 * spc;
  volume.mkdir("docs");
  volume.mkdir("docs/old");
  volume.put("keep.txt", random_bytes(700, 1));
  volume.put("docs/report.txt", random_bytes(3 * cluster + 5, 2));
  volume.put("A long deleted name \xC3\xBC.bin", random_bytes(5 * cluster - 1, 3));
  volume.put("docs/old/deep.bin", random_bytes(2 * cluster + 100, 4));
  volume.put("docs/old/other.dat", random_bytes(10, 5));
  // A file in two pieces: it fills the hole a deleted file left before a
  // file that stays, and goes on after that file.
  const std::vector<uint8_t> fragmented = random_bytes(8 * cluster - 7, 6);
  volume.put("hole.bin", random_bytes(3 * cluster, 7));
  volume.put("wall.bin", random_bytes(4 * cluster, 8));
  volume.del("hole.bin");
  if (bits == 32)
    volume.forget_free_hint();
  volume.put("fragmented.bin", fragmented);
  volume.del("A long deleted name \xC3\xBC.bin");
  volume.deltree("docs/old");
  volume.del("fragmented.bin");

  const std::map<std::string, std::string> expected = volume.deleted_files();
  ASSERT_EQ(expected.size(), 5u);
  ImageDisk image(volume.path());
  ASSERT_NE(image.disk, nullptr);
  const part_desc part = fat_part(kind_of_bits(bits), 0, image.disk->disk_size);
  // Every file is listed, the live ones too, each marked as it is.
  const Listing listing = scan(image.disk, part);
  std::map<std::string, std::string> listed;
  for (const auto &[path, found] : listing.files)
    if (found.status == 1)
      listed[path] = expected.count(path) ? expected.at(path) : "?";
  EXPECT_EQ(listed, expected);
  ASSERT_EQ(listing.files.size(), expected.size() + 3);
  EXPECT_EQ(listing.files.at("keep.txt").status, 0u);
  EXPECT_EQ(listing.files.at("docs/report.txt").status, 0u);
  EXPECT_EQ(listing.files.at("wall.bin").size, 4 * cluster);
  for (const auto &[path, found] : listing.files) {
    SCOPED_TRACE(path);
    if (found.status != 1)
      continue;
    const std::vector<uint8_t> copy = copy_out(image.disk, part, (uint32_t)found.inode, found.size);
    EXPECT_EQ(copy, FatVolume::icat(volume.path(), "0", expected.at(path)));
  }
  // The free-cluster rule steps over the clusters of the file that stayed
  // and rebuilds the two pieces whole; read contiguously, the copy takes
  // that file's clusters instead.
  const Found &piece = listing.files.at("fragmented.bin");
  EXPECT_EQ(copy_out(image.disk, part, (uint32_t)piece.inode, piece.size), fragmented);
  EXPECT_NE(copy_out(image.disk, part, (uint32_t)piece.inode, piece.size, 1), fragmented);
  EXPECT_EQ(copy_out(image.disk, part, (uint32_t)piece.inode, piece.size, 1).size(), fragmented.size());
  EXPECT_EQ(copy_out(image.disk, part, (uint32_t)listing.files.at("docs/report.txt").inode, 3 * cluster + 5),
            random_bytes(3 * cluster + 5, 2));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatDirAgainstSleuthKit, ::testing::Values(12, 16, 32));

TEST(FatDirSamples, EveryFileOfTheSampleFat32PartitionByNameAndExactly)
{
  REQUIRE_FAT_TOOLS();
  const std::string image_path = testsupport::forensics_sample("vfat");
  if (image_path.empty())
    GTEST_SKIP() << "forensics-samples-vfat is not installed";
  ImageDisk image(image_path);
  ASSERT_NE(image.disk, nullptr);
  const part_desc part = fat_part(UP_FAT32, 2048 * 512ull, 100352 * 512ull);
  const Listing listing = scan(image.disk, part);
  std::map<std::string, std::string> expected = FatVolume::deleted_regular_files(image_path, "2048");
  ASSERT_EQ(expected.size(), 16u);
  // Two more deleted files of pic2 lie in the deleted folder's second
  // cluster, far from its first, which no chain reaches any more: found
  // among the free clusters, they are listed as orphans, one under its long
  // name, whose parts share its cluster, the other under its short name (the
  // Sleuth Kit gives both short names).
  const std::string all = testsupport::run_output(std::string(fatvolume::FLS) + " -r -p -d -o 2048 " + image_path);
  std::map<std::string, std::string> orphans;
  for (const char *orphan : {"_-DEBIAN.PPM", "_-DEBIAN.XCF"}) {
    const size_t line = all.rfind("\n", all.find(std::string("$OrphanFiles/") + orphan)) + 1;
    ASSERT_NE(line, 0u);
    orphans[orphan] = all.substr(line + 6, all.find(':', line) - line - 6);
  }
  expected["-ORPHAN_FILE-0000/_-DEBIAN.PPM"] = orphans.at("_-DEBIAN.PPM");
  expected["-ORPHAN_FILE-0000/d-debian.xcf"] = orphans.at("_-DEBIAN.XCF");
  std::map<std::string, std::string> deleted;
  int live = 0;
  for (const auto &[path, found] : listing.files) {
    if (found.status == 1)
      deleted[path] = expected.count(path) ? expected.at(path) : "?";
    else
      live++;
  }
  EXPECT_EQ(deleted, expected);
  EXPECT_EQ(live, 18);
  for (const auto &[path, found] : listing.files) {
    SCOPED_TRACE(path);
    if (found.status == 1 && expected.count(path) != 0) {
      EXPECT_EQ(copy_out(image.disk, part, (uint32_t)found.inode, found.size),
                FatVolume::icat(image_path, "2048", expected.at(path)));
    }
  }
}

// A FAT32 boot sector or first FAT the disk cannot read: the reader goes
// through the backup boot sector six sectors in and the second FAT, and
// lists and copies what the sound volume gives. A copy says its file holds
// unreadable bytes only when the file's own clusters could not be read.
TEST(FatDirSamples, AnUnreadableBootSectorOrFirstFatIsReadThroughItsCopy)
{
  const std::string image_path = testsupport::forensics_sample("vfat");
  if (image_path.empty())
    GTEST_SKIP() << "forensics-samples-vfat is not installed";
  const part_desc part = fat_part(UP_FAT32, 2048 * 512ull, 100352 * 512ull);
  std::map<std::string, Found> sound;
  std::map<std::string, std::vector<uint8_t>> sound_bytes;
  {
    ImageDisk image(image_path);
    ASSERT_NE(image.disk, nullptr);
    sound = scan(image.disk, part).files;
    for (const auto &[path, found] : sound)
      sound_bytes[path] = copy_out(image.disk, part, (uint32_t)found.inode, found.size);
  }
  ASSERT_GE(sound.size(), 36u);
  // The first FAT: 772 sectors from sector 32 of the partition. The photo's
  // clusters start at the partition's sector 37470.
  const struct {
    const char *what;
    const char *bad;
    const char *unreadable;  // the one file whose copy has zeros
  } cases[] = {
      {"boot sector", "2048+1", nullptr},
      {"whole first FAT", "2080+772", nullptr},
      {"one sector of the first FAT", "2081+1", nullptr},
      {"4 KiB of a photo", "41566+8", "pic2/IMG_20191224_234846.jpg"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FailingDisk failing(image_path, {c.bad});
    REQUIRE_SERVED(failing);
    // Read through the cache, as the program reads a disk.
    ImageDisk image(failing.path());
    ASSERT_NE(image.disk, nullptr);
    image.disk = disk_read_cache_new(image.disk, DISK_READAHEAD_32K);
    const std::map<std::string, Found> listed = scan(image.disk, part).files;
    EXPECT_EQ(listed.size(), sound.size());
    for (const auto &[path, found] : sound) {
      SCOPED_TRACE(path);
      ASSERT_EQ(listed.count(path), 1u);
      EXPECT_EQ(listed.at(path).inode, found.inode);
      EXPECT_EQ(listed.at(path).size, found.size);
      const bool unreadable = c.unreadable != nullptr && path == c.unreadable;
      int result = -1;
      const std::vector<uint8_t> bytes = copy_out(image.disk, part, (uint32_t)found.inode, found.size, 0, &result);
      EXPECT_EQ(result, unreadable ? DIR_COPY_UNREADABLE : 0);
      if (!unreadable) {
        EXPECT_TRUE(bytes == sound_bytes.at(path));
      }
    }
  }
}

// The boot sector's sector size counts every offset of the volume, whatever
// sector size the disk holding it reports: an image of a 4096-byte-sector
// volume on a 512-byte-sector disk, and the other way round.
TEST(FatDirSectorSize, OffsetsCountInTheVolumesOwnSectors)
{
  REQUIRE_FAT_TOOLS();
  const struct {
    int bits;
    unsigned int kib;
    unsigned int volume_sector;
    uint32_t disk_sector;
  } cases[] = {
      {12, 4096, 2048, 512}, {16, 32768, 4096, 512}, {16, 16384, 512, 4096}, {32, 34816, 512, 4096},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.volume_sector) + " on " +
                 std::to_string(c.disk_sector));
    FatVolume volume(c.bits, c.kib, 1, c.volume_sector);
    ASSERT_TRUE(volume.ok());
    const std::vector<uint8_t> inner = random_bytes(5000, 21), outer = random_bytes(9000, 22);
    volume.mkdir("d");
    volume.put("d/f.txt", inner);
    volume.put("g.bin", outer);
    volume.del("d/f.txt");
    volume.del("g.bin");
    MemDisk m(c.kib * 1024ULL, c.disk_sector);
    m.bytes = testsupport::read_file(volume.path());
    const part_desc part = fat_part(kind_of_bits(c.bits), 0, m.bytes.size());
    const Listing listing = scan(&m.disk, part);
    ASSERT_EQ(listing.files.size(), 2u);
    // A deleted short name has lost its first letter.
    ASSERT_EQ(listing.files.count("d/_.txt"), 1u);
    ASSERT_EQ(listing.files.count("_.bin"), 1u);
    const Found &f = listing.files.at("d/_.txt");
    const Found &g = listing.files.at("_.bin");
    EXPECT_EQ(copy_out(&m.disk, part, (uint32_t)f.inode, f.size), inner);
    EXPECT_EQ(copy_out(&m.disk, part, (uint32_t)g.inode, g.size), outer);
  }
}

// ---- directory entries ----

TEST(FatDirEntries, ShortAndLongNames)
{
  const std::vector<uint8_t> plain = short_entry("README  TXT", 0x20, 9, 10, 0x18);
  const std::vector<uint8_t> named = short_entry("RSUM~1  TXT", 0x20, 10, 10);
  const std::u16string resume = u"R\u00e9sum\u00e9 \U0001F600.txt";
  const std::vector<uint8_t> odd = short_entry("ODD~1   TXT", 0x20, 11, 10);
  const std::u16string odd_units = std::u16string(u"a/b") + char16_t(0xD800) + u"c";
  std::u16string u260(260, u'x');
  std::u16string u261(261, u'y');
  const std::vector<uint8_t> s260 = short_entry("XXXXXX~1   ", 0x20, 12, 10);
  const std::vector<uint8_t> s261 = short_entry("YYYYYY~1   ", 0x20, 13, 10);
  const std::vector<uint8_t> wrong_sum = short_entry("WRONG~1 TXT", 0x20, 14, 10);
  const std::vector<uint8_t> label = short_entry("VOLUME     ", 0x08, 0, 0);
  // Code page 437 up to its last bytes: square root, superscript n and two.
  const std::vector<uint8_t> oem = short_entry("\x80\xE1\xFB\xFC\xFD   \xFE  ", 0x20, 16, 10);
  const std::vector<uint8_t> dir = concat({
      label,
      plain,
      oem,
      long_entries(resume, checksum_of(named)), named,
      long_entries(odd_units, checksum_of(odd)), odd,
      long_entries(u260, checksum_of(s260)), s260,
      long_entries(u261, checksum_of(s261)), s261,
      long_entries(u"Not this one.txt", (uint8_t)(checksum_of(wrong_sum) + 1)), wrong_sum,
      std::vector<uint8_t>(32, 0),
      short_entry("AFTEREND   ", 0x20, 15, 10),
  });
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"readme.txt", 0},
      {"\xC3\x87\xC3\x9F\xE2\x88\x9A\xE2\x81\xBF\xC2\xB2.\xE2\x96\xA0", 0},
      {"R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.txt", 0},
      {"a_b\xEF\xBF\xBD" "c", 0},
      {std::string(260, 'x'), 0},
      {"YYYYYY~1", 0},
      {"WRONG~1.TXT", 0},
  };
  EXPECT_EQ(names_of(dir, FLAG_LIST_DELETED), expected);
}

TEST(FatDirEntries, DeletedEntries)
{
  const std::vector<uint8_t> gone = short_entry("\xE5" "BCDEFGHEXT", 0x20, 5, 10);
  const std::vector<uint8_t> gone_long_short = short_entry("\xE5" "ONG~1  TXT", 0x20, 6, 10);
  const std::vector<uint8_t> dir = concat({
      short_entry("\xE5          ", 0x10, 7, 0),
      short_entry("\xE5.         ", 0x10, 2, 0),
      gone,
      short_entry("\xE5" "BCDEFGHEXT", 0x20, 0, 10),
      short_entry("\xE5" "B\0CDEFGEXT", 0x20, 8, 10),
      long_entries(u"Long deleted.txt", checksum_of(gone_long_short), true), gone_long_short,
      short_entry("\x05" "BC     TXT", 0x20, 9, 10),
  });
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {".", 1}, {"..", 1}, {"_BCDEFGH.EXT", 1}, {"Long deleted.txt", 1}, {"\xCF\x83" "BC.TXT", 0},
  };
  EXPECT_EQ(names_of(dir, FLAG_LIST_DELETED), expected);
  // Without the deleted flag only live entries are listed; inside a deleted
  // directory every entry is deleted.
  const std::vector<std::pair<std::string, uint32_t>> live = {{"\xCF\x83" "BC.TXT", 0}};
  EXPECT_EQ(names_of(dir, 0), live);
  const std::vector<std::pair<std::string, uint32_t>> inside = {{"\xCF\x83" "BC.TXT", 1}};
  EXPECT_EQ(names_of(dir, FLAG_DELETED_DIRECTORY), inside);
}

TEST(FatDirEntries, FieldsOfAnEntry)
{
  std::vector<uint8_t> e = short_entry("BIG     BIN", 0x21, 0x0012ABCD, 0xC0000000u);
  const struct {
    uint32_t flags;
    uint64_t cluster;
  } kinds[] = {{FLAG_FAT12, 0xBCD}, {FLAG_FAT16, 0xABCD}, {0, 0x0012ABCD}};
  for (const auto &kind : kinds) {
    file_entry *list = fat_dir_entries_to_list(e.data(), e.size(), kind.flags, 3600);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->inode, kind.cluster);
    EXPECT_EQ(list->stat.size, 0xC0000000u);  // 3 GiB
    EXPECT_EQ(list->stat.mode, 0555 | DIR_MODE_REGULAR);
    EXPECT_EQ(list->stat.mtime, 951827696 + 3600);  // 2000-02-29 12:34:56 one hour west of UTC
    EXPECT_EQ(list->stat.atime, list->stat.mtime);
    file_list_free(list);
  }
}

TEST(FatDirEntries, DatesInUtc)
{
  const struct {
    int year, month, day, hour, minute, second;
    int64_t expected;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 315532800},
      {2000, 2, 29, 23, 59, 58, 951868798},
      {2000, 3, 1, 0, 0, 0, 951868800},
      {2107, 12, 31, 23, 59, 58, 4354819198},
      {2100, 2, 28, 12, 0, 0, 4107499200},
      {2100, 3, 1, 0, 0, 0, 4107542400},
      {1980, 0, 1, 0, 0, 0, 315619200},  // month 0 counts no days before it
  };
  for (const auto &c : cases) {
    const uint16_t date = (uint16_t)(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    const uint16_t time = (uint16_t)((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    EXPECT_EQ(fat_date_to_time(date, time, 0), c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}

// ---- the copy ----

class FatCopy : public ::testing::TestWithParam<int> {};

TEST_P(FatCopy, BrokenChainsLimitsAndFailures)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(GetParam(), GetParam() == 16 ? 16384 : 34816, 1);
  MemVolume v(small_volume(volume), kind_of_bits(GetParam()));
  const std::vector<uint8_t> six = random_bytes(6 * 512, 12);
  const uint32_t first = cluster_of(v.list(0), "six.bin");
  ASSERT_GE(first, 2u);
  const std::string seven_path = "seven.bin";
  const uint32_t next_file = cluster_of(v.list(0), seven_path);
  ASSERT_EQ(next_file, first + 6);

  // The chain ends after the first cluster: the copy goes on contiguously.
  v.set_fat(first, 0xFFFFFFF);
  EXPECT_EQ(copy_out(&v.mem.disk, v.part, first, six.size()), six);
  // The chain loops back to its start: it is left like a broken chain.
  v.set_fat(first, first + 1);
  v.set_fat(first + 1, first + 2);
  v.set_fat(first + 2, first);
  EXPECT_EQ(copy_out(&v.mem.disk, v.part, first, six.size()), six);
  // It points past the FAT.
  v.set_fat(first + 2, 0x0FFFFFF0 & (GetParam() == 16 ? 0xFFEF : 0x0FFFFFEF));
  EXPECT_EQ(copy_out(&v.mem.disk, v.part, first, six.size()), six);

  // Memory mode stops at its limit and says so.
  unsigned char *buffer = nullptr;
  EXPECT_EQ(fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, nullptr, first, 0, six.size(), 1, 1300, &buffer,
                               nullptr, nullptr, nullptr),
            -1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 1300), std::vector<uint8_t>(six.begin(), six.begin() + 1300));
  free(buffer);
  EXPECT_EQ(fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, nullptr, first, 0, six.size(), 1, 1 << 20, &buffer,
                               nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + six.size()), six);
  free(buffer);
  // A size read off a damaged entry never sizes the buffer past the caller's limit.
  EXPECT_EQ(fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, nullptr, first, 0, 0xFFFFFFFFu, 1, 1 << 20,
                               &buffer, nullptr, nullptr, nullptr),
            -1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + six.size()), six);
  free(buffer);

  // A non-zero progress answer stops the copy; a failed write is a failure.
  // The chain hops after the first cluster, so the copy asks again there.
  v.set_fat(first, first + 3);
  FILE *out = tmpfile();
  int calls = 0;
  auto stop_second = [](uint64_t, uint64_t, void *user) { return ++*static_cast<int *>(user) == 2 ? 1 : 0; };
  EXPECT_EQ(fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, out, first, 0, six.size(), 0, 0, nullptr, nullptr,
                               stop_second, &calls),
            0);
  EXPECT_EQ(ftell(out), 512);
  fclose(out);
  FILE *full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, full, first, 0, six.size(), 0, 0, nullptr, nullptr,
                               nullptr, nullptr),
            -1);
  fclose(full);
  // A first cluster below 2 copies nothing.
  EXPECT_TRUE(copy_out(&v.mem.disk, v.part, 1, six.size()).empty());
}

// The reads of the file's data a copy makes, (offset, length), in order.
std::vector<std::pair<uint64_t, unsigned int>> data_reads;
uint64_t data_start;
int recording_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  if (offset >= data_start)
    data_reads.push_back({offset, count});
  return MemDisk::read(disk, buffer, count, offset);
}

// Clusters that follow each other on the disk are read in one request, each
// stretch of a hopping chain in one of its own.
TEST_P(FatCopy, EachRunOfClustersIsReadAtOnce)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(GetParam(), GetParam() == 16 ? 16384 : 34816, 1);
  MemVolume v(small_volume(volume), kind_of_bits(GetParam()));
  const uint32_t first = cluster_of(v.list(0), "six.bin");
  ASSERT_GE(first, 2u);
  disk_desc recording = v.mem.disk;
  recording.pread = recording_read;
  data_start = v.cluster_at(first);
  const auto bytes_of = [&](std::vector<uint32_t> clusters) {
    std::vector<uint8_t> bytes;
    for (uint32_t c : clusters)
      bytes.insert(bytes.end(), v.mem.bytes.begin() + v.cluster_at(c), v.mem.bytes.begin() + v.cluster_at(c) + 512);
    return bytes;
  };
  const struct {
    const char *name;
    uint32_t hop_to;  // 0: the chain as written, else where the first cluster leads
    std::vector<uint32_t> clusters;
    std::vector<std::pair<uint64_t, unsigned int>> reads;  // in clusters from the first
  } cases[] = {
      {"in one piece", 0, {first, first + 1, first + 2, first + 3, first + 4, first + 5}, {{0, 6}}},
      // first+2 leads on to first+3 ... as written, then the end mark: on contiguously.
      {"hopping", first + 2, {first, first + 2, first + 3, first + 4, first + 5, first + 6}, {{0, 1}, {2, 5}}},
  };
  for (const auto &c : cases) {
    if (c.hop_to != 0)
      v.set_fat(first, c.hop_to);
    data_reads.clear();
    EXPECT_EQ(copy_out(&recording, v.part, first, 6 * 512), bytes_of(c.clusters)) << c.name;
    std::vector<std::pair<uint64_t, unsigned int>> expected;
    for (const auto &r : c.reads)
      expected.push_back({data_start + r.first * 512, r.second * 512});
    EXPECT_EQ(data_reads, expected) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatCopy, ::testing::Values(16, 32));

// ---- damaged volumes ----

class FatDirDamage : public ::testing::TestWithParam<int> {};

TEST_P(FatDirDamage, LoopingChainsAndTreesAreReadOnce)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(GetParam(), GetParam() == 16 ? 16384 : 34816, 1);
  MemVolume v(small_volume(volume), kind_of_bits(GetParam()), I386_ERR_BAD_SECTOR_COUNT);
  const uint32_t d = cluster_of(v.list(0), "d");
  const uint32_t e = cluster_of(v.list(d), "e");
  ASSERT_GE(d, 2u);
  ASSERT_GE(e, 2u);
  // "d" chains to itself; "e" holds entries back to "d" and to itself.
  v.set_fat(d, d);
  v.mem.put(v.cluster_at(e) + 3 * 32, short_entry("UP         ", 0x10, d, 0));
  v.mem.put(v.cluster_at(e) + 4 * 32, short_entry("SELF       ", 0x10, e, 0));
  file_entry *list = v.list(d);
  EXPECT_EQ(file_list_free(list), 3u);  // ".", ".." and "e", once
  const Listing listing = scan(&v.mem.disk, v.part);
  std::vector<std::string> paths;
  for (const auto &[path, found] : listing.files)
    paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"d/e/f.txt", "seven.bin", "six.bin"}));
}

TEST_P(FatDirDamage, RandomFatAndRootDirectoryEndCleanly)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(GetParam(), GetParam() == 16 ? 16384 : 34816, 1);
  const std::vector<uint8_t> image = small_volume(volume);
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    MemVolume v(image, kind_of_bits(GetParam()), I386_ERR_BAD_SECTOR_COUNT);
    const fat_dir_geometry &g = v.geometry;
    v.mem.put(g.fat_offset, random_bytes(g.fat_bytes, seed));
    const uint64_t root = g.root_size != 0 ? g.root_offset : v.cluster_at(g.root_cluster);
    v.mem.put(root, random_bytes(g.root_size != 0 ? g.root_size : 512, seed + 100));
    // Random directory clusters as well: every cluster the FAT names may be read.
    v.mem.put(v.cluster_at(2), random_bytes(64 * 512, seed + 200));
    const Listing listing = scan(&v.mem.disk, v.part);
    for (const auto &[path, found] : listing.files) {
      // No name read off the disk climbs out of its folder.
      EXPECT_EQ(("/" + path + "/").find("/../"), std::string::npos) << path;
      EXPECT_EQ(("/" + path + "/").find("//"), std::string::npos) << path;
      unsigned char *buffer = nullptr;
      const int copied = fat_copy_to_stream(&v.mem.disk, &v.part, &v.context, nullptr, (uint32_t)found.inode, 0,
                                            found.size, 1, 64 << 10, &buffer, nullptr, nullptr, nullptr);
      EXPECT_TRUE(copied == 0 || copied == -1) << path;
      free(buffer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatDirDamage, ::testing::Values(16, 32));

// ---- the frame ----

TEST(DirPartition, ChoiceOfReader)
{
  MemDisk m(64ull << 20);
  m.put(0, make_fat_boot({5000, false, "A"}));
  const struct {
    const arch_ops *arch;
    unsigned int type;
    int kind;
    int result;
  } cases[] = {
      {get_arch_i386(), 0x0C, UP_UNK, DIR_PART_OK},
      {get_arch_i386(), 0x1E, UP_UNK, DIR_PART_OK},
      {get_arch_mac(), 13, UP_UNK, DIR_PART_OK},
      {get_arch_i386(), 0x99, UP_FAT16, DIR_PART_OK},
      {get_arch_i386(), 0x07, UP_NTFS, DIR_PART_EOPEN},   // the NTFS reader refuses a FAT volume
      {get_arch_i386(), 0x07, UP_FAT16, DIR_PART_OK},     // ... and the kind leads to the FAT reader
      {get_arch_i386(), 0x83, UP_UNK, DIR_PART_ENOSYS},
      {get_arch_sun(), 0x83, UP_UNK, DIR_PART_ENOSYS},
      {get_arch_i386(), 0x99, UP_EXT4, DIR_PART_ENOSYS},
      {get_arch_i386(), 0x99, UP_RFS3, DIR_PART_ENOSYS},
      {get_arch_i386(), 0x8E, UP_LVM2, DIR_PART_ENOIMP},
      {get_arch_gpt(), 0, UP_UNK, DIR_PART_ENOIMP},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.arch->name << " " << c.type << " " << c.kind);
    part_desc part = fresh_part(0, 64ull << 20);
    part.arch = c.arch;
    part.part_type_i386 = c.arch == get_arch_i386() ? c.type : 0;
    part.part_type_sun = c.arch == get_arch_sun() ? c.type : 0;
    part.part_type_mac = c.arch == get_arch_mac() ? c.type : 0;
    part.upart_type = c.kind;
    dir_context context;
    EXPECT_EQ(dir_partition_init(&m.disk, &part, &context), c.result);
    if (c.result == DIR_PART_OK) {
      EXPECT_TRUE(fat_reader_is_open(&context));
      context.close(&context);
    }
  }
  // The scan tells why it lists nothing.
  const struct {
    int kind;
    uint64_t offset;
    const char *text;
  } refusals[] = {
      {UP_EXT2, 0, "Support for this filesystem hasn't been enable during compilation."},
      {UP_FAT16, 128ull << 20, "Can't open filesystem. Filesystem seems damaged."},
  };
  auto screen = std::make_unique<text_screen>();
  m.disk.messages.screen = screen.get();
  for (const auto &r : refusals) {
    screen_buffer_reset(screen.get());
    part_desc part = fresh_part(r.offset, 1 << 20);
    part.upart_type = r.kind;
    Listing listing;
    EXPECT_LT(dir_partition_scan(&m.disk, &part, collect, nullptr, &listing), 0);
    EXPECT_STREQ(screen_line_text(screen.get(), 0), r.text);
  }
}

TEST(DirPartition, DamagedSectorSizeListsOnlyInRepairMode)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(16, 16384, 1);
  const std::vector<uint8_t> bytes = small_volume(volume);
  MemDisk m(bytes.size());
  m.bytes = bytes;
  const uint8_t zero[2] = {0, 0};
  m.put(11, zero, 2);
  const part_desc repaired = fat_part(UP_FAT16, 0, m.bytes.size(), I386_ERR_BAD_SECTOR_COUNT);
  EXPECT_EQ(scan(&m.disk, repaired).files.size(), 3u);
  DiskLog log(&m.disk);
  const part_desc sound = fat_part(UP_FAT16, 0, m.bytes.size());
  EXPECT_TRUE(scan(&m.disk, sound).files.empty());
  EXPECT_NE(log.text().find("FAT: Can't list files, bad sector size.\n"), std::string::npos);
}

// A deleted folder's chain is freed with it: its entries past the first
// cluster are read on over the free clusters that follow, while they still
// hold directory entries.
TEST(FatDirWalk, DeletedFolderIsReadOnOverTheFreeClustersThatFollow)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(16, 16384, 1);
  MemVolume v(small_volume(volume), UP_FAT16);
  const uint32_t first = 1000;
  std::vector<uint8_t> head = concat({short_entry(".          ", 0x10, first, 0),
                                      short_entry("..         ", 0x10, 0, 0)});
  for (int i = 0; i < 14; i++)
    head = concat({head, short_entry(("\xE5" "IRST" + std::to_string(10 + i) + " TXT").c_str(), 0x20, 2000, 10)});
  v.mem.put(v.cluster_at(first), head);
  v.mem.put(v.cluster_at(first + 1), concat({short_entry("\xE5" "ECOND  TXT", 0x20, 2001, 10),
                                              short_entry("\xE5" "ECOND2 TXT", 0x20, 2002, 10)}));
  // In use again: some other file's cluster, whatever it holds.
  v.set_fat(first + 2, 0xFFFF);
  v.mem.put(v.cluster_at(first + 2), short_entry("\xE5" "THER    TXT", 0x20, 2003, 10));
  v.mem.put(v.geometry.root_offset + 3 * 32, short_entry("\xE5" "OLDER     ", 0x10, first, 0));

  Listing listing = scan(&v.mem.disk, v.part);
  int in_folder = 0;
  for (const auto &[path, found] : listing.files)
    if (path.rfind("_OLDER/", 0) == 0) {
      EXPECT_EQ(found.status, 1u) << path;
      in_folder++;
    }
  EXPECT_EQ(in_folder, 16);
  EXPECT_EQ(listing.files.count("_OLDER/_ECOND2.TXT"), 1u);
  EXPECT_EQ(listing.files.count("_OLDER/_THER.TXT"), 0u);

  // Free clusters that hold no entries end the folder.
  v.mem.put(v.cluster_at(first + 1), std::vector<uint8_t>(512, 0xF6));
  listing = scan(&v.mem.disk, v.part);
  EXPECT_EQ(listing.files.count("_OLDER/_IRST23.TXT"), 1u);
  EXPECT_EQ(listing.files.count("_OLDER/_ECOND.TXT"), 0u);
}

TEST(FatDirWalk, StopsOnTheCallbackAndBelowTheDepthLimit)
{
  REQUIRE_FAT_TOOLS();
  FatVolume volume(16, 16384, 1);
  MemVolume v(small_volume(volume), UP_FAT16, I386_ERR_BAD_SECTOR_COUNT);
  Listing first_only;
  first_only.stop_at = 0;
  EXPECT_EQ(fat_dir_walk(&v.mem.disk, &v.part, &v.context, 0, collect, nullptr, &first_only), 1);
  EXPECT_EQ(first_only.calls, 1);

  // 300 nested directories from cluster 1000 on, each holding one file.
  const uint32_t base = 1000;
  for (uint32_t level = 0; level < 300; level++) {
    const uint32_t c = base + level;
    v.set_fat(c, 0xFFFF);
    v.mem.put(v.cluster_at(c), concat({short_entry(".          ", 0x10, c, 0),
                                        short_entry("..         ", 0x10, level == 0 ? 0 : c - 1, 0),
                                        short_entry("F          ", 0x20, 5, 1),
                                        short_entry("D          ", 0x10, c + 1, 0)}));
  }
  v.mem.put(v.geometry.root_offset + 3 * 32, short_entry("DEEP       ", 0x10, base, 0));
  Listing deep;
  EXPECT_EQ(fat_dir_walk(&v.mem.disk, &v.part, &v.context, 0, collect, nullptr, &deep), 1);
  // The root and 255 levels below it are listed, then the walk ends as stopped.
  EXPECT_EQ(deep.files.size(), 3u + 255u);
}
