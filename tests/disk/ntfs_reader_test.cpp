#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/dir/dir_listing.h"
#include "disk/kinds/fs_checks.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_record.h"
#include "disk/ntfs/ntfs_record_layout.h"
#include "disk/ntfs/ntfs_stand_in.h"
#include "disk/tables/partition.h"
#include "disk/text/screen.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/engine/tsk_fixtures.h"

using testsupport::TempDir;
using tskfixture::icat;
using tskfixture::must_run;

namespace {

const uint64_t PARTITION_OFFSET = 1 << 20;
const uint64_t VOLUME_SIZE = 16 << 20;

int busy_depth = 0;
int busy_calls = 0;
void count_busy(void *, int on)
{
  busy_depth += on ? 1 : -1;
  busy_calls++;
  EXPECT_TRUE(busy_depth == 0 || busy_depth == 1);
}
const read_gate counting = {count_busy, nullptr};

// An NTFS volume of 4 KiB clusters at 1 MiB into a disk image, with live
// files and deleted resident, non-resident, fragmented, sparse and
// compressed ones, in the root, in a live folder and in a deleted folder.
struct NtfsFixture {
  TempDir dir;
  std::string volume;  // the volume alone, for The Sleuth Kit
  std::string disk;    // the same bytes at PARTITION_OFFSET

  NtfsFixture()
  {
    volume = dir.file("ntfs.img");
    disk = dir.file("disk.img");
    const std::string edit = NTFS_EDIT_TOOL;
    const std::string cp = "/usr/sbin/ntfscp -q " + volume + " ";
    std::vector<uint8_t> resident(300);  // ntfscp keeps 300 bytes in the record
    for (size_t i = 0; i < resident.size(); i++)
      resident[i] = (uint8_t)('a' + i % 26);
    testsupport::write_file(dir.file("res.txt"), resident);
    testsupport::write_file(dir.file("big.bin"), testsupport::random_bytes(10000, 11));
    testsupport::write_file(dir.file("doc.bin"), testsupport::random_bytes(20000, 14));
    testsupport::write_file(dir.file("live.bin"), testsupport::random_bytes(5000, 15));
    must_run("/usr/bin/truncate -s 16M " + volume);
    must_run("/usr/sbin/mkntfs -q -F -f -s 512 -c 4096 " + volume + " >/dev/null 2>&1");
    must_run(edit + " " + volume + " mkdir /docs mkdir /gone");
    must_run(cp + dir.file("live.bin") + " /live.bin");
    must_run(cp + dir.file("res.txt") + " /res.txt");
    must_run(cp + dir.file("big.bin") + " /big.bin");
    must_run(edit + " " + volume + " fragment /frag.bin");
    must_run(cp + dir.file("doc.bin") + " /docs/doc.bin");
    must_run(cp + dir.file("big.bin") + " /gone/g.bin");
    must_run(edit + " " + volume + " sparse /sp.bin compress /cz.txt");
    must_run(edit + " " + volume +
             " rm /res.txt rm /big.bin rm /frag.bin rm /sp.bin rm /cz.txt rm /docs/doc.bin rm /gone/g.bin rm /gone");
    must_run("/usr/bin/truncate -s " + std::to_string(PARTITION_OFFSET + VOLUME_SIZE) + " " + disk);
    must_run("/usr/bin/dd if=" + volume + " of=" + disk + " bs=1M seek=1 conv=notrunc status=none");
  }
};

const NtfsFixture &fixture()
{
  static NtfsFixture made;
  return made;
}

part_desc ntfs_part()
{
  part_desc part = fresh_part(PARTITION_OFFSET, VOLUME_SIZE);
  part.part_type_i386 = 0x07;
  part.upart_type = UP_NTFS;
  return part;
}

struct Listed {
  uint64_t record;
  uint64_t size;
  bool deleted;
  std::string name;
};

int collect(const ntfs_listed_file *file, void *user)
{
  (*static_cast<std::map<std::string, Listed> *>(user))[file->path] =
      Listed{file->record, file->size, file->deleted, file->name};
  return 0;
}

std::map<std::string, Listed> scan(ntfs_reader *reader, bool list_all)
{
  std::map<std::string, Listed> listed;
  busy_depth = busy_calls = 0;
  EXPECT_GE(ntfs_reader_scan(reader, list_all, &counting, collect, &listed), 0);
  EXPECT_EQ(busy_depth, 0);
  EXPECT_GT(busy_calls, 0);
  return listed;
}

std::vector<uint8_t> copy_to_file(ntfs_reader *reader, const Listed &file, int *result)
{
  TempDir out;
  FILE *stream = fopen(out.file("copy").c_str(), "w+b");
  EXPECT_NE(stream, nullptr);
  *result = ntfs_reader_copy(reader, stream, file.record, file.size, false, 0, nullptr, &counting, nullptr, nullptr);
  fclose(stream);
  return testsupport::read_file(out.file("copy"));
}

struct Mounted {
  ImageDisk image;
  part_desc part = ntfs_part();
  ntfs_reader *reader = nullptr;
  explicit Mounted(const std::string &path, bool repair = false) : image(path)
  {
    reader = ntfs_reader_mount(image.disk, &part, repair);
  }
  ~Mounted() { ntfs_reader_unmount(reader); }
};

std::string sha256(const std::string &path)
{
  return testsupport::run_output("/usr/bin/sha256sum " + path + " | /usr/bin/cut -c1-64");
}

// Where the fixture's MFT starts in its volume.
uint64_t mft_offset()
{
  ImageDisk raw(fixture().volume);
  if (raw.disk == nullptr) {
    ADD_FAILURE() << "the fixture's volume does not open";
    return 0;
  }
  const std::vector<uint8_t> boot = read_at(raw.disk, 0, 512);
  return fs_le64(fs_view(boot.data(), boot.size()), NTFS_BOOT_MFT_LCN) * 4096;
}

// The fixture's MFT record `number`, as stored.
std::vector<uint8_t> stored_record(uint64_t number)
{
  ImageDisk raw(fixture().volume);
  return read_at(raw.disk, mft_offset() + number * 1024, 1024);
}

// The record of a file the scan of the sound fixture lists at `path`.
uint64_t listed_record(const char *path)
{
  Mounted m(fixture().disk);
  if (m.reader == nullptr) {
    ADD_FAILURE() << "the fixture does not mount";
    return 0;
  }
  return scan(m.reader, true).at(path).record;
}

// Where the record's first attribute of `type` starts.
size_t attribute_at(const std::vector<uint8_t> &record, uint32_t type)
{
  const fs_bytes r = fs_view(record.data(), record.size());
  size_t at = fs_le16(r, NTFS_RECORD_ATTRIBUTES);
  while (at + NTFS_ATTR_HEADER_BYTES <= record.size() && fs_le32(r, at + NTFS_ATTR_TYPE) != type &&
         fs_le32(r, at + NTFS_ATTR_TYPE) != NTFS_AT_END && fs_le32(r, at + NTFS_ATTR_LENGTH) != 0)
    at += fs_le32(r, at + NTFS_ATTR_LENGTH);
  EXPECT_EQ(fs_le32(r, at + NTFS_ATTR_TYPE), type);
  return at;
}

// What the reader gives for a listed file: its size, where its data
// starts, and a copy into memory of at most 1 MiB.
struct Outcome {
  uint64_t size;
  uint64_t data_offset;
  int result;
  std::vector<uint8_t> bytes;
};

Outcome outcome_of(ntfs_reader *reader, const Listed &file)
{
  Outcome outcome{file.size, ntfs_reader_data_offset(reader, file.record), 0, {}};
  const uint32_t limit = 1 << 20;
  uint8_t *buffer = nullptr;
  outcome.result = ntfs_reader_copy(reader, nullptr, file.record, file.size, true, limit, &buffer, &counting,
                                    nullptr, nullptr);
  if (buffer != nullptr)
    outcome.bytes.assign(buffer, buffer + std::min<uint64_t>(file.size, limit));
  free(buffer);
  return outcome;
}

bool valid_utf8(const std::string &text)
{
  iconv_t check = iconv_open("UTF-8", "UTF-8");
  std::vector<char> in(text.begin(), text.end()), out(text.size() + 1);
  char *from = in.data(), *to = out.data();
  size_t from_left = in.size(), to_left = out.size();
  const bool valid = iconv(check, &from, &from_left, &to, &to_left) != (size_t)-1 && from_left == 0;
  iconv_close(check);
  return valid;
}

}  // namespace

TEST(NtfsReader, ListsTheDeletedFilesWhoseClustersAreFreeAndCopiesEachLikeIcat)
{
  Mounted m(fixture().disk);
  ASSERT_NE(m.reader, nullptr);
  const std::map<std::string, Listed> listed = scan(m.reader, false);

  // Live files are not listed; the compressed file counts as unrecoverable.
  for (const char *expected : {"./res.txt", "./big.bin", "./frag.bin", "./sp.bin", "/docs/doc.bin", "/gone/g.bin"})
    EXPECT_EQ(listed.count(expected), 1u) << expected;
  for (const auto &entry : listed) {
    EXPECT_TRUE(entry.second.deleted) << entry.first;
    EXPECT_EQ(entry.first.find("live.bin"), std::string::npos);
    EXPECT_EQ(entry.first.find("cz.txt"), std::string::npos);
  }
  EXPECT_EQ(listed.at("./res.txt").size, 300u);
  EXPECT_EQ(listed.at("./big.bin").size, 10000u);
  EXPECT_EQ(listed.at("./sp.bin").size, 1024u * 1024 + 100 + 4096);

  for (const auto &entry : listed) {
    int result = -1;
    const std::vector<uint8_t> copy = copy_to_file(m.reader, entry.second, &result);
    EXPECT_EQ(result, 0) << entry.first;
    EXPECT_EQ(copy, icat(fixture().volume, entry.second.record)) << entry.first;
  }
  EXPECT_EQ(busy_depth, 0);
}

TEST(NtfsReader, ListAllGivesLiveFilesTooAndDecompressesCompressedOnes)
{
  Mounted m(fixture().disk);
  ASSERT_NE(m.reader, nullptr);
  const std::map<std::string, Listed> listed = scan(m.reader, true);
  ASSERT_EQ(listed.count("./live.bin"), 1u);
  EXPECT_FALSE(listed.at("./live.bin").deleted);
  ASSERT_EQ(listed.count("./cz.txt"), 1u);
  EXPECT_TRUE(listed.at("./cz.txt").deleted);
  for (const auto &entry : listed) {
    EXPECT_GE(entry.second.record, 12u) << entry.first;
    int result = -1;
    const std::vector<uint8_t> copy = copy_to_file(m.reader, entry.second, &result);
    EXPECT_EQ(copy, icat(fixture().volume, entry.second.record)) << entry.first;
  }
}

TEST(NtfsReader, StartOffsetsAndMemoryCopies)
{
  Mounted m(fixture().disk);
  ASSERT_NE(m.reader, nullptr);
  const std::map<std::string, Listed> listed = scan(m.reader, false);
  const Listed &big = listed.at("./big.bin");
  const std::vector<uint8_t> truth = icat(fixture().volume, big.record);

  // The first cluster's offset inside the partition holds the file's first bytes.
  const uint64_t offset = ntfs_reader_data_offset(m.reader, big.record);
  ASSERT_NE(offset, 0u);
  ImageDisk raw(fixture().volume);
  EXPECT_EQ(read_at(raw.disk, offset, 64), std::vector<uint8_t>(truth.begin(), truth.begin() + 64));
  EXPECT_EQ(ntfs_reader_data_offset(m.reader, listed.at("./res.txt").record), 0u);
  EXPECT_EQ(ntfs_reader_data_offset(m.reader, 5), (uint64_t)-3);  // the root folder has no $DATA
  EXPECT_EQ(ntfs_reader_data_offset(m.reader, 1u << 30), (uint64_t)-1);

  uint8_t *buffer = nullptr;
  EXPECT_EQ(ntfs_reader_copy(m.reader, nullptr, big.record, big.size, true, 4096, &buffer, &counting, nullptr, nullptr), -2);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(0, memcmp(buffer, truth.data(), 4096));
  free(buffer);
  buffer = nullptr;
  EXPECT_EQ(ntfs_reader_copy(m.reader, nullptr, big.record, big.size, true, 1 << 20, &buffer, &counting, nullptr, nullptr), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(0, memcmp(buffer, truth.data(), truth.size()));
  free(buffer);
}

TEST(NtfsReader, DamagedBootSectorMountsOnlyInRepairModeAndIsNeverWritten)
{
  TempDir dir;
  const std::string damaged = dir.file("damaged.img");
  must_run("/bin/cp " + fixture().disk + " " + damaged);
  // Bytes per sector, sectors per cluster and clusters per MFT record zeroed.
  tskfixture::patch(damaged, PARTITION_OFFSET + 11, {0, 0, 0});
  tskfixture::patch(damaged, PARTITION_OFFSET + 64, {0});
  const std::string before = sha256(damaged);

  {
    Mounted m(damaged);
    EXPECT_EQ(m.reader, nullptr);
  }
  {
    Mounted m(damaged, true);
    ASSERT_NE(m.reader, nullptr);
    const std::map<std::string, Listed> listed = scan(m.reader, true);
    EXPECT_EQ(listed.count("./live.bin"), 1u);
    EXPECT_EQ(listed.count("/docs/doc.bin"), 1u);
    int result = -1;
    EXPECT_EQ(copy_to_file(m.reader, listed.at("./live.bin"), &result), icat(fixture().volume, listed.at("./live.bin").record));
  }
  EXPECT_EQ(sha256(damaged), before);
}

// An MFT or index record of 2^31 bytes, which the library would allocate on
// every mount, is repaired before the mount in both modes, and the disk is
// never written.
TEST(NtfsReaderHostile, AnOversizedRecordIsRepairedBeforeTheMount)
{
  TempDir dir;
  for (size_t field : {64, 68}) {
    const std::string damaged = dir.file("damaged.img");
    must_run("/bin/cp " + fixture().disk + " " + damaged);
    tskfixture::patch(damaged, PARTITION_OFFSET + field, {0xE1});
    const std::string before = sha256(damaged);
    for (bool repair : {false, true}) {
      Mounted m(damaged, repair);
      ASSERT_NE(m.reader, nullptr) << field << " " << repair;
      EXPECT_EQ(scan(m.reader, true).count("./live.bin"), 1u) << field << " " << repair;
    }
    EXPECT_EQ(sha256(damaged), before);
  }
}

TEST(NtfsBootTolerant, RepairsOnlyWhatTheLibraryRefuses)
{
  ImageDisk raw(fixture().volume);
  ASSERT_NE(raw.disk, nullptr);
  const std::vector<uint8_t> sound = read_at(raw.disk, 0, 512);
  struct Case {
    size_t offset;
    std::vector<uint8_t> bytes;
    int answer;
    size_t check;  // a byte to look at afterwards
    uint8_t expected;
  };
  const Case cases[] = {
      {11, {0, 0}, 1, 12, 2},        // bytes per sector 0 -> 512
      {11, {0, 0x20}, 1, 12, 2},     // 8192 -> 512
      {13, {0}, 1, 13, 8},           // sectors per cluster 0 -> 8
      {13, {3}, 1, 13, 8},
      {13, {0xF4}, 1, 13, 0xF4},     // 2^12 sectors (2 MiB clusters) stays
      {13, {0xF0}, 0, 13, 0xF0},     // 2^16 sectors: cluster too large
      {64, {0}, 1, 64, 246},         // clusters per MFT record 0 -> 1 KiB records
      {64, {3}, 1, 64, 246},
      {64, {246}, 1, 64, 246},
      {68, {0x80}, 1, 68, 1},        // clusters per index record
      {64, {0xE1}, 1, 64, 246},      // 2^31 bytes: the library takes it and allocates it
      {68, {0xE1}, 1, 68, 1},
      {16, {1}, 0, 16, 1},           // a reserved field
      {3, {'X'}, 0, 3, 'X'},         // no "NTFS    "
      {510, {0, 0}, 1, 510, 0},      // a missing end marker is accepted
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> boot = sound;
    memcpy(boot.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(ntfs_boot_sector_is_ntfs_tolerant(nullptr, boot.data()), c.answer) << c.offset;
    EXPECT_EQ(boot[c.check], c.expected) << c.offset;
  }
  std::vector<uint8_t> copy = sound;
  EXPECT_EQ(ntfs_boot_sector_is_ntfs_tolerant(nullptr, copy.data()), 1);
  EXPECT_EQ(copy, sound);
}

TEST(NtfsReaderSamples, ForensicsNtfsListsItsEighteenDeletedFilesAndCopiesThemExact)
{
  const std::string path = testsupport::forensics_sample("ntfs");
  if (path.empty())
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  ImageDisk image(path);
  ASSERT_NE(image.disk, nullptr);
  part_desc part = fresh_part(2048 * 512, 100352 * 512);
  part.part_type_i386 = 0x07;
  ntfs_reader *reader = ntfs_reader_mount(image.disk, &part, false);
  ASSERT_NE(reader, nullptr);
  const std::map<std::string, Listed> listed = scan(reader, false);
  EXPECT_EQ(listed.size(), 18u);
  for (const auto &entry : listed) {
    // Only the folders whose names end in "2" were deleted, with their files.
    const std::string folder = entry.first.substr(0, entry.first.rfind('/'));
    EXPECT_EQ(folder.back(), '2') << entry.first;
    int result = -1;
    const std::vector<uint8_t> copy = copy_to_file(reader, entry.second, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(copy, icat(path, entry.second.record, "-o 2048")) << entry.first;
  }
  ntfs_reader_unmount(reader);
}

// The sample's boot sector unreadable, or wiped as a lost partition's often
// is: the copy in the partition's last sector mounts the volume, and the
// same eighteen deleted files list. Nothing is written to the disk.
TEST(NtfsReaderSamples, ABootSectorGoneIsReadThroughTheBackupInTheLastSector)
{
  const std::string sample = testsupport::forensics_sample("ntfs");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  TempDir dir;
  const std::string wiped = dir.file("wiped.img");
  must_run("/bin/cp " + sample + " " + wiped);
  tskfixture::patch(wiped, 2048 * 512, std::vector<uint8_t>(512, 0));
  const std::vector<uint8_t> before = testsupport::read_file(wiped);
  part_desc part = fresh_part(2048 * 512, 100352 * 512);
  part.part_type_i386 = 0x07;
  std::map<std::string, Listed> sound;
  {
    ImageDisk image(sample);
    ntfs_reader *reader = ntfs_reader_mount(image.disk, &part, false);
    ASSERT_NE(reader, nullptr);
    sound = scan(reader, false);
    ntfs_reader_unmount(reader);
  }
  ASSERT_EQ(sound.size(), 18u);
  testsupport::FailingDisk failing(sample, {"2048+1"});
  REQUIRE_SERVED(failing);
  for (const std::string &path : {failing.path(), wiped}) {
    ImageDisk image(path);
    ASSERT_NE(image.disk, nullptr);
    ntfs_reader *reader = ntfs_reader_mount(image.disk, &part, false);
    ASSERT_NE(reader, nullptr) << path;
    const std::map<std::string, Listed> listed = scan(reader, false);
    ntfs_reader_unmount(reader);
    EXPECT_EQ(listed.size(), sound.size()) << path;
    for (const auto &entry : sound)
      EXPECT_EQ(listed.count(entry.first), 1u) << entry.first;
  }
  EXPECT_TRUE(testsupport::read_file(wiped) == before);
}

// $Volume (record 3) or $Bitmap (record 6) unreadable: the mount reads the
// first from $MFTMirr and stands in for the second with a bitmap that
// leaves every cluster free, so the deleted files still list and copy.
TEST(NtfsReaderHostile, MountsWithoutItsVolumeOrBitmapRecord)
{
  const uint64_t mft = mft_offset();
  for (uint64_t record : {3, 6}) {
    SCOPED_TRACE(record);
    TempDir dir;
    const std::string damaged = dir.file("damaged.img");
    must_run("/bin/cp " + fixture().disk + " " + damaged);
    tskfixture::patch(damaged, PARTITION_OFFSET + mft + record * 1024, std::vector<uint8_t>(1024, 0));
    Mounted m(damaged);
    ASSERT_NE(m.reader, nullptr);
    const std::map<std::string, Listed> listed = scan(m.reader, false);
    for (const char *expected : {"./res.txt", "./big.bin", "./frag.bin", "./sp.bin", "/docs/doc.bin", "/gone/g.bin"}) {
      ASSERT_EQ(listed.count(expected), 1u) << expected;
      int result = -1;
      EXPECT_EQ(copy_to_file(m.reader, listed.at(expected), &result), icat(fixture().volume, listed.at(expected).record))
          << expected;
      EXPECT_EQ(result, 0);
    }
  }
}

// A size field that claims more than the file's data runs map (here 1 GiB
// for a file of three clusters on a 16 MiB volume) is not believed: the file
// is listed, and copied, with what its runs hold.
TEST(NtfsReaderHostile, ASizeIsBoundedByTheDataRuns)
{
  const uint64_t mft = mft_offset();
  const uint64_t big_record = listed_record("./big.bin");
  const std::vector<uint8_t> record = stored_record(big_record);
  const size_t at = attribute_at(record, NTFS_AT_DATA);
  ASSERT_EQ(record.at(at + NTFS_ATTR_NON_RESIDENT), 1u);
  // The fixups own each sector's last two bytes; the size fields lie elsewhere.
  ASSERT_TRUE((at + NTFS_NON_RESIDENT_DATA_SIZE) % 512 < 496);
  TempDir dir;
  const std::string damaged = dir.file("damaged.img");
  must_run("/bin/cp " + fixture().disk + " " + damaged);
  std::vector<uint8_t> sizes(16, 0);
  put_le64(sizes, 0, 1ull << 30);
  put_le64(sizes, 8, 1ull << 30);
  tskfixture::patch(damaged, PARTITION_OFFSET + mft + big_record * 1024 + at + NTFS_NON_RESIDENT_DATA_SIZE, sizes);

  Mounted m(damaged);
  ASSERT_NE(m.reader, nullptr);
  for (bool list_all : {false, true}) {
    const std::map<std::string, Listed> listed = scan(m.reader, list_all);
    ASSERT_EQ(listed.count("./big.bin"), 1u);
    EXPECT_EQ(listed.at("./big.bin").size, 3u * 4096);
  }
  int result = -1;
  const std::vector<uint8_t> copy = copy_to_file(m.reader, scan(m.reader, true).at("./big.bin"), &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(copy.size(), 3u * 4096);
  EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 10000), testsupport::random_bytes(10000, 11));
}

// Scattered random bytes in the MFT records and the boot sector: whatever
// mounts lists files the volume can hold, whose data starts inside it, under
// names a folder can take; a record the damage missed lists and copies as on
// the sound volume.
TEST(NtfsReaderHostile, MutatedRecordsAndBootSectorsEndCleanly)
{
  const uint64_t mft = mft_offset();
  std::map<uint64_t, Outcome> sound[2];  // by record, for the deleted files and for every file
  {
    Mounted m(fixture().disk);
    ASSERT_NE(m.reader, nullptr);
    for (bool list_all : {false, true})
      for (const auto &entry : scan(m.reader, list_all))
        sound[list_all][entry.second.record] = outcome_of(m.reader, entry.second);
  }
  ASSERT_GE(sound[false].size(), 6u);
  const std::vector<uint8_t> original = testsupport::read_file(fixture().disk);
  TempDir dir;
  const std::string mutated = dir.file("mutated.img");
  int mounted = 0;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    must_run("/bin/cp " + fixture().disk + " " + mutated);
    // Records 12 to 80 get scattered random bytes; every third run the boot
    // sector's fields too.
    const std::vector<uint8_t> noise = testsupport::random_bytes(400, seed);
    for (size_t i = 0; i + 3 < noise.size(); i += 4) {
      const uint64_t at = mft + 12 * 1024 + ((uint64_t)noise[i] << 8 | noise[i + 1]) % (68 * 1024);
      tskfixture::patch(mutated, PARTITION_OFFSET + at, {noise[i + 2]});
    }
    const bool boot_damaged = seed % 3 == 0;
    if (boot_damaged)
      tskfixture::patch(mutated, PARTITION_OFFSET + 11, {noise[0], noise[1], noise[2]});
    const std::vector<uint8_t> image = testsupport::read_file(mutated);
    auto untouched = [&](uint64_t record) {
      const size_t at = (size_t)(PARTITION_OFFSET + mft + record * 1024);
      return !boot_damaged && memcmp(image.data() + at, original.data() + at, 1024) == 0;
    };

    const bool list_all = seed % 2 == 1;
    Mounted m(mutated, list_all);
    if (m.reader == nullptr)
      continue;
    mounted++;
    std::set<uint64_t> listed;
    for (const auto &entry : scan(m.reader, list_all)) {
      const Listed &file = entry.second;
      SCOPED_TRACE(entry.first);
      listed.insert(file.record);
      EXPECT_GE(file.record, 12u);
      EXPECT_GT(file.size, 0u);
      EXPECT_LE(file.size, VOLUME_SIZE);
      EXPECT_TRUE(valid_utf8(entry.first));
      EXPECT_FALSE(file.name.empty());
      EXPECT_EQ(file.name.find('/'), std::string::npos);
      EXPECT_TRUE(entry.first == file.name ||
                  (entry.first.size() > file.name.size() &&
                   entry.first.compare(entry.first.size() - file.name.size() - 1, std::string::npos, "/" + file.name) == 0));
      const Outcome got = outcome_of(m.reader, file);
      EXPECT_TRUE(got.data_offset < VOLUME_SIZE || got.data_offset == (uint64_t)-1 || got.data_offset == (uint64_t)-3)
          << got.data_offset;
      EXPECT_TRUE(got.result == 0 || got.result == DIR_COPY_UNREADABLE || got.result == -2) << got.result;
      if (untouched(file.record) && sound[list_all].count(file.record) != 0) {
        const Outcome &was = sound[list_all].at(file.record);
        EXPECT_EQ(got.size, was.size);
        EXPECT_EQ(got.data_offset, was.data_offset);
        EXPECT_EQ(got.result, was.result);
        EXPECT_TRUE(got.bytes == was.bytes);
      }
    }
    for (const auto &was : sound[list_all])
      if (untouched(was.first)) {
        EXPECT_EQ(listed.count(was.first), 1u) << "record " << was.first;
      }
  }
  EXPECT_GT(mounted, 0);
}

TEST(NtfsRecordHostile, RandomRecordsAndCompressionUnitsStayInsideTheirBuffers)
{
  std::vector<uint8_t> out(65536);
  for (uint32_t seed = 1; seed <= 3000; seed++) {
    std::vector<uint8_t> record = testsupport::random_bytes(1024, seed);
    memcpy(record.data(), "FILE", 4);
    record[20] = 56;  // attributes start where they usually do
    record[21] = 0;
    // Half the records get a plausible first attribute to walk into.
    if (seed % 2 == 0) {
      put_le32(record, 56, seed % 3 == 0 ? 0x30 : 0x80);
      put_le32(record, 60, record[60] % 0xF8);
    }
    SCOPED_TRACE(seed);
    ntfs_undelete_record parsed;
    if (!ntfs_parse_record(nullptr, record.data(), record.size(), seed, &parsed)) {
      EXPECT_TRUE(parsed.names.empty());
      EXPECT_TRUE(parsed.data.empty());
    }
    EXPECT_LT(parsed.preferred, (int)parsed.names.size());
    for (const ntfs_undelete_name &name : parsed.names)
      EXPECT_EQ(name.name.find('/'), std::string::npos);
    for (const ntfs_undelete_data &stream : parsed.data) {
      EXPECT_LE(stream.value.size(), record.size());
      for (const ntfs_run &run : stream.runlist)
        EXPECT_GT(run.length, 0);
    }
    ntfs_apply_fixups(record.data(), record.size());
    const std::vector<uint8_t> unit = testsupport::random_bytes(seed % 5000, seed);
    ntfs_lznt1_decompress(unit.data(), unit.size(), out.data(), out.size());
  }
}

TEST(NtfsRecord, RunListsAndTimes)
{
  struct Case {
    std::vector<uint8_t> pairs;
    bool valid;
    std::vector<ntfs_run> runs;
  };
  const Case cases[] = {
      {{0x21, 0x10, 0x00, 0x01, 0x00}, true, {{0, 256, 16}}},
      {{0x21, 0x10, 0x00, 0x01, 0x11, 0x04, 0xF0, 0x00}, true, {{0, 256, 16}, {16, 240, 4}}},  // back 16 clusters
      {{0x21, 0x10, 0x00, 0x01, 0x01, 0x08, 0x00}, true, {{0, 256, 16}, {16, -1, 8}}},        // a hole
      {{0x21, 0x10, 0x00, 0x01}, false, {}},                                                  // no terminator
      {{0x11, 0x04, 0x80, 0x00}, false, {}},                                                  // before cluster 0
      {{0x01, 0x00, 0x00}, false, {}},                                                        // zero length
      {{0x91, 0x04, 0x00}, false, {}},                                                        // 9-byte cluster field
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> attribute(64 + c.pairs.size(), 0);
    put_le16(attribute, 32, 64);
    memcpy(attribute.data() + 64, c.pairs.data(), c.pairs.size());
    std::vector<ntfs_run> runs;
    EXPECT_EQ(ntfs_decode_runlist(attribute.data(), attribute.size(), &runs), c.valid);
    if (!c.valid)
      continue;
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); i++) {
      EXPECT_EQ(runs[i].vcn, c.runs[i].vcn);
      EXPECT_EQ(runs[i].lcn, c.runs[i].lcn);
      EXPECT_EQ(runs[i].length, c.runs[i].length);
    }
  }
  // An extension piece starting at VCN 8 is preceded by an unmapped element.
  std::vector<uint8_t> attribute(70, 0);
  put_le64(attribute, 16, 8);
  put_le16(attribute, 32, 64);
  attribute[64] = 0x11;
  attribute[65] = 2;
  attribute[66] = 9;
  std::vector<ntfs_run> runs;
  ASSERT_TRUE(ntfs_decode_runlist(attribute.data(), attribute.size(), &runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].lcn, NTFS_LCN_NOT_MAPPED);
  EXPECT_EQ(runs[0].length, 8);

  EXPECT_EQ(ntfs_time_to_unix(116444736000000000LL), 0);
  EXPECT_EQ(ntfs_time_to_unix(0), -11644473600LL);
  EXPECT_EQ(ntfs_time_to_unix(INT64_MIN), (int64_t)(((__int128)INT64_MIN - 116444736000000000LL) / 10000000));
}

namespace {

struct FrameEntry {
  std::string folder;
  std::string name;
  uint64_t inode;
  uint64_t size;
  uint32_t status;
};

struct FrameListing {
  std::vector<FrameEntry> entries;
  int stop_after = 0;  // answer 1 once this many were seen; 0 never
};

int frame_collect(dir_context *context, const file_entry *entry, void *user)
{
  FrameListing *listing = static_cast<FrameListing *>(user);
  listing->entries.push_back(
      FrameEntry{context->current_directory, entry->name, entry->inode, entry->stat.size, entry->status});
  return listing->stop_after != 0 && (int)listing->entries.size() >= listing->stop_after ? 1 : 0;
}

const FrameEntry *find_entry(const FrameListing &listing, const std::string &folder, const std::string &name)
{
  for (const FrameEntry &e : listing.entries)
    if (e.folder == folder && e.name == name)
      return &e;
  return nullptr;
}

int stop_copy(uint64_t, uint64_t, void *) { return 1; }

bool screen_holds(const text_screen *screen, const std::string &text)
{
  for (int i = 0; i < screen_lines_used(screen); i++)
    if (text.find(screen_line_text(screen, i)) == 0 && std::string(screen_line_text(screen, i)).size() > 10)
      return true;
  return false;
}

}  // namespace

TEST(NtfsDirFrame, TheListingFrameScansNtfsWithFoldersAsCurrentDirectory)
{
  ImageDisk image(fixture().disk);
  ASSERT_NE(image.disk, nullptr);
  part_desc part = ntfs_part();
  part.arch = get_arch_i386();
  FrameListing listing;
  busy_depth = 0;
  ASSERT_EQ(dir_partition_scan(image.disk, &part, frame_collect, &counting, &listing), DIR_PART_OK);
  EXPECT_EQ(busy_depth, 0);
  const FrameEntry *res = find_entry(listing, ".", "res.txt");
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->size, 300u);
  EXPECT_EQ(res->status, 1u);
  EXPECT_NE(find_entry(listing, "/docs", "doc.bin"), nullptr);
  EXPECT_NE(find_entry(listing, "/gone", "g.bin"), nullptr);
  // Live files are listed too, marked as such.
  const FrameEntry *live = find_entry(listing, ".", "live.bin");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->status, 0u);

  // The first answer of 1 ends the listing.
  FrameListing first;
  first.stop_after = 1;
  ASSERT_EQ(dir_partition_scan(image.disk, &part, frame_collect, &counting, &first), DIR_PART_OK);
  EXPECT_EQ(first.entries.size(), 1u);

  // Offsets and copies through an open context; a progress answer stops the copy.
  dir_context context;
  ASSERT_EQ(dir_partition_init(image.disk, &part, &context), DIR_PART_OK);
  ASSERT_TRUE(ntfs_dir_is_open(&context));
  const FrameEntry *doc = find_entry(listing, "/docs", "doc.bin");
  const std::vector<uint8_t> truth = icat(fixture().volume, doc->inode);
  EXPECT_NE(ntfs_data_offset(image.disk, &part, &context, doc->inode), 0u);
  unsigned char *buffer = nullptr;
  EXPECT_EQ(ntfs_undelete_copy(image.disk, &part, &context, nullptr, doc->inode, doc->size, 1, 1 << 20, &buffer,
                               &counting, nullptr, nullptr),
            0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + doc->size), truth);
  free(buffer);
  // The sparse file takes two pieces of 1 MiB; the answer after the first stops it.
  const FrameEntry *sparse = find_entry(listing, ".", "sp.bin");
  ASSERT_NE(sparse, nullptr);
  TempDir out;
  FILE *stream = fopen(out.file("part").c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ntfs_undelete_copy(image.disk, &part, &context, stream, sparse->inode, sparse->size, 0, 0, nullptr,
                               &counting, stop_copy, nullptr),
            0);
  fclose(stream);
  EXPECT_EQ(testsupport::read_file(out.file("part")).size(), 1u << 20);
  context.close(&context);
}

TEST(NtfsDirFrame, ADamagedBootSectorIsRefusedUnlessThePartitionIsMarkedDamaged)
{
  TempDir dir;
  const std::string damaged = dir.file("damaged.img");
  must_run("/bin/cp " + fixture().disk + " " + damaged);
  tskfixture::patch(damaged, PARTITION_OFFSET + 11, {0, 0, 0});
  ImageDisk image(damaged);
  part_desc part = ntfs_part();
  part.arch = get_arch_i386();
  FrameListing refused;
  auto screen = std::make_unique<text_screen>();
  image.disk->messages.screen = screen.get();
  {
    DiskLog said(image.disk, 1);
    EXPECT_EQ(dir_partition_scan(image.disk, &part, frame_collect, &counting, &refused), DIR_PART_EOPEN);
    EXPECT_NE(said.text().find("NTFS mount failed: "), std::string::npos) << said.text();
  }
  EXPECT_TRUE(screen_holds(screen.get(), "Can't open filesystem. Filesystem seems damaged.\n"));
  EXPECT_TRUE(refused.entries.empty());

  part.errcode = I386_ERR_BAD_SECTOR_COUNT;
  FrameListing all;
  ASSERT_EQ(dir_partition_scan(image.disk, &part, frame_collect, &counting, &all), DIR_PART_OK);
  const FrameEntry *live = find_entry(all, ".", "live.bin");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->status, 0u);
  EXPECT_NE(find_entry(all, ".", "res.txt"), nullptr);
}

// A damaged $FILE_NAME may hold any 64-bit time; the listing gives each of
// the three it shows in seconds, the extremes without overflowing.
TEST(NtfsDirFrame, FileNameTimesAtTheExtremesAreListed)
{
  const uint64_t live_record = listed_record("./live.bin");
  const std::vector<uint8_t> record = stored_record(live_record);
  const size_t at = attribute_at(record, NTFS_AT_FILE_NAME);
  const size_t value = at + fs_le16(fs_view(record.data(), record.size()), at + NTFS_RESIDENT_VALUE_OFFSET);
  ASSERT_LT(value + NTFS_FN_NAME, 510u);  // clear of the first sector's fixup
  struct Row {
    size_t field;
    int64_t stored;
    int64_t seconds;
    int64_t file_stat::*listed;
  };
  const Row rows[] = {
      {NTFS_FN_CREATION_TIME, INT64_MIN, -933981677285LL, &file_stat::ctime},
      {NTFS_FN_MODIFICATION_TIME, INT64_MAX, 910692730085LL, &file_stat::mtime},
      {NTFS_FN_ACCESS_TIME, 0, -11644473600LL, &file_stat::atime},
  };
  TempDir dir;
  const std::string damaged = dir.file("damaged.img");
  must_run("/bin/cp " + fixture().disk + " " + damaged);
  for (const Row &row : rows) {
    std::vector<uint8_t> time(8);
    put_le64(time, 0, (uint64_t)row.stored);
    tskfixture::patch(damaged, PARTITION_OFFSET + mft_offset() + live_record * 1024 + value + row.field, time);
  }
  ImageDisk image(damaged);
  part_desc part = ntfs_part();
  part.arch = get_arch_i386();
  dir_context context;
  ASSERT_EQ(dir_partition_init(image.disk, &part, &context), DIR_PART_OK);
  file_entry *list = context.get_dir(image.disk, &part, &context, context.root_inode);
  const file_entry *live = list;
  while (live != nullptr && strcmp(live->name, "live.bin") != 0)
    live = live->next;
  ASSERT_NE(live, nullptr);
  for (const Row &row : rows)
    EXPECT_EQ(live->stat.*row.listed, row.seconds) << row.field;
  file_list_free(list);
  context.close(&context);
}

namespace {

// The root folder as the reader's own listing gives it, name to record, and
// what the disk's log heard meanwhile.
std::map<std::string, uint64_t> root_listing(const std::string &path, std::string *said)
{
  std::map<std::string, uint64_t> names;
  ImageDisk image(path);
  part_desc part = ntfs_part();
  part.arch = get_arch_i386();
  DiskLog log(image.disk);
  dir_context context;
  if (dir_partition_init(image.disk, &part, &context) != DIR_PART_OK) {
    ADD_FAILURE() << path << " does not open";
    return names;
  }
  file_entry *list = context.get_dir(image.disk, &part, &context, context.root_inode);
  for (const file_entry *entry = list; entry != nullptr; entry = entry->next)
    names[entry->name] = entry->inode;
  file_list_free(list);
  context.close(&context);
  *said = log.text();
  return names;
}

}  // namespace

// A record the library refuses costs the listing that entry only: the ones
// after it in the folder's index are still listed.
TEST(NtfsDirFrame, AFolderIsListedOnPastARecordTheLibraryRefuses)
{
  std::string said;
  const std::map<std::string, uint64_t> sound = root_listing(fixture().disk, &said);
  ASSERT_EQ(sound.count("docs"), 1u);  // indexed before live.bin
  ASSERT_EQ(sound.count("live.bin"), 1u);
  TempDir dir;
  const std::string damaged = dir.file("damaged.img");
  must_run("/bin/cp " + fixture().disk + " " + damaged);
  tskfixture::patch(damaged, PARTITION_OFFSET + mft_offset() + sound.at("docs") * 1024, {'B', 'A', 'A', 'D'});
  const std::map<std::string, uint64_t> listed = root_listing(damaged, &said);
  EXPECT_EQ(listed.count("docs"), 0u);
  EXPECT_EQ(listed.count("live.bin"), 1u);
  EXPECT_NE(said.find("docs"), std::string::npos) << said;
}

namespace {

bool read_volume(void *context, uint8_t *buffer, uint32_t length, uint64_t offset)
{
  const std::vector<uint8_t> &volume = *static_cast<const std::vector<uint8_t> *>(context);
  if (offset > volume.size() || length > volume.size() - offset)
    return false;
  memcpy(buffer, volume.data() + offset, length);
  return true;
}

}  // namespace

// With $Bitmap lost in $MFT and $MFTMirr alike, the stand-in built for it
// takes its clusters from the tail of $LogFile's first run, as long as that
// run lies inside the volume, and inside the range of cluster numbers.
TEST(NtfsStandIn, ABitmapIsBuiltOnlyOverALogFileRunInsideTheVolume)
{
  std::vector<uint8_t> lost = testsupport::read_file(fixture().volume);
  const uint64_t mft = mft_offset();
  const uint64_t mirror = fs_le64(fs_view(lost.data(), 512), NTFS_BOOT_MFTMIRR_LCN) * 4096;
  for (uint64_t copy : {mft, mirror})
    memset(lost.data() + copy + 6 * 1024, 0, 1024);
  const std::vector<uint8_t> log = stored_record(2);
  const size_t data = attribute_at(log, NTFS_AT_DATA);
  const size_t pairs = data + fs_le16(fs_view(log.data(), log.size()), data + NTFS_NON_RESIDENT_MAPPING_PAIRS);
  struct Case {
    const char *what;
    std::vector<uint8_t> pairs;  // none: as mkntfs wrote them
    bool built;
  };
  const Case cases[] = {
      {"as made", {}, true},
      {"64 clusters at 2^30", {0x41, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00}, false},
      {"2^63 - 1 clusters at 1", {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> volume = lost;
    if (!c.pairs.empty()) {
      // $DATA is the record's last attribute: it grows over the end marker.
      std::vector<uint8_t> record = log;
      const fs_bytes r = fs_view(record.data(), record.size());
      ASSERT_EQ(fs_le32(r, data + fs_le32(r, data + NTFS_ATTR_LENGTH)), 0u + NTFS_AT_END);
      const size_t length = (pairs - data + c.pairs.size() + 7) & ~(size_t)7;
      ASSERT_LT(data + length + 8, 510u);  // clear of the first sector's fixup
      memcpy(record.data() + pairs, c.pairs.data(), c.pairs.size());
      put_le32(record, data + NTFS_ATTR_LENGTH, (uint32_t)length);
      put_le32(record, data + length, NTFS_AT_END);
      put_le32(record, NTFS_RECORD_BYTES_IN_USE, (uint32_t)(data + length + 8));
      memcpy(volume.data() + mft + 2 * 1024, record.data(), record.size());
    }
    auto stand_in = std::make_unique<ntfs_stand_in>();
    ntfs_stand_in_prepare(volume.data(), read_volume, &volume, stand_in.get());
    EXPECT_EQ(stand_in->replaced, c.built ? (uint32_t)NTFS_STAND_IN_BITMAP : 0u);
  }
}
