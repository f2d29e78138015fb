/*
 * Checks that files in subdirectories can be recovered after a FAT volume is formatted a second
 * time. The first test fills a volume, formats it again, runs the recovery over the raw image, and
 * compares what it writes out with the original bytes and the space left to carve. The second
 * gives it random bytes and expects an error instead of a count.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "carve/fat_unformat.h"
#include "carve/search_space.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "tests/disk/fat_volume.h"
#include "tests/support/test_support.h"

using testsupport::random_bytes;
using testsupport::TempDir;

namespace {

// An image file opened read-only with its whole range to carve.
struct Unformat {
  disk_desc *disk;
  part_desc part;
  search_space space;

  explicit Unformat(const std::string &path) : disk(file_test_availability(path.c_str(), nullptr, 0))
  {
    // A failed open leaves part_size at 0 and the space empty, so a test has to check disk before
    // it calls run().
    memset(&part, 0, sizeof(part));
    part.part_size = disk != nullptr ? disk->disk_size : 0;
    search_space_init(&space);
    if (disk != nullptr)
      search_space_from_partition(&space, disk, &part);
  }
  ~Unformat()
  {
    search_space_free(&space);
    disk_desc_release(disk);
  }
  int run(const std::string &output) { return fat_unformat(disk, &part, &space, output.c_str(), nullptr); }
};

}  // namespace

TEST(FatUnformat, AReformattedVolumeGivesBackTheFilesOfItsSubdirectories)
{
  REQUIRE_FAT_TOOLS();
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    // The last argument has to match the -s value of the mkfs call below, so that both formats use
    // the same cluster size.
    fatvolume::FatVolume volume(bits, bits == 16 ? 16384 : 34816, bits == 16 ? 4 : 1);
    ASSERT_TRUE(volume.ok());
    volume.mkdir("photos");
    volume.mkdir("photos/old");
    volume.mkdir("docs");
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"photos/one.bin", random_bytes(20000, 1)},
        {"photos/old/two.bin", random_bytes(3000, 2)},
        {"docs/three.txt", random_bytes(70000, 3)},
        {"docs/four.dat", random_bytes(1, 4)},
    };
    for (const auto &[path, bytes] : files)
      volume.put(path, bytes);
    volume.put("root.bin", random_bytes(5000, 5));  // the reformat wipes the root folder
    // The same format again over the volume: new FATs and root folder, data untouched.
    ASSERT_EQ(testsupport::run(std::string(fatvolume::MKFS_FAT) + " -F " + std::to_string(bits) + " -s " +
                               (bits == 16 ? "4 " : "1 ") + volume.path() + " >/dev/null 2>&1"),
              0);

    Unformat u(volume.path());
    ASSERT_NE(u.disk, nullptr);
    TempDir out;
    EXPECT_EQ(u.run(out.file("unformat")), (int)files.size());
    // Every file comes back byte-exact, named after its first cluster and its name.
    std::map<std::string, std::vector<uint8_t>> found;
    const std::string listing = testsupport::run_output("/usr/bin/find " + out.file("unformat.1") + " -type f");
    size_t at = 0;
    while (at < listing.size()) {
      const size_t end = listing.find('\n', at);
      const std::string path = listing.substr(at, end - at);
      at = end + 1;
      // The key is what follows the first hyphen of the whole path, so the directories above must
      // contain none.
      found[path.substr(path.find('-') + 1)] = testsupport::read_file(path);
    }
    std::map<std::string, std::vector<uint8_t>> expected;
    for (const auto &[path, bytes] : files)
      expected[path.substr(path.rfind('/') + 1)] = bytes;
    EXPECT_EQ(found, expected);
    // What was copied is no longer to be carved.
    uint64_t left = 0;
    // The list is circular with space itself as the sentinel, and extent ends are inclusive, hence
    // the + 1.
    for (const disk_extent *e = u.space.next; e != &u.space; e = e->next)
      left += e->end - e->start + 1;
    // The contents are only 93001 bytes, so whole clusters must go: with 512-byte sectors FAT32
    // uses 40 + 6 + 137 + 1 = 184 clusters, or 94208 bytes.
    EXPECT_LT(left, u.disk->disk_size - 94000);
  }
}

TEST(FatUnformat, NoSubdirectoryMeansNoClusterSize)
{
  TempDir dir;
  testsupport::write_file(dir.file("blank.img"), random_bytes(1 << 20, 9));
  Unformat u(dir.file("blank.img"));
  ASSERT_NE(u.disk, nullptr);
  EXPECT_EQ(u.run(dir.file("out")), -1);
}
