// Table detection on media the Intel reader misreads: boot code that ends in
// 0x55AA, hybrid MBRs, and geometries other than 255/63.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "disk/tables/partition.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

bool patch_file(const std::string &path, long offset, const std::vector<uint8_t> &bytes)
{
  FILE *file = fopen(path.c_str(), "r+b");
  if (file == nullptr)
    return false;
  const bool ok = fseek(file, offset, SEEK_SET) == 0 && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

// Detects the kind of an image opened the way a scan opens it, and reads its list.
struct Detected {
  const arch_ops *arch = nullptr;
  part_list_node *list = nullptr;
  disk_desc *disk = nullptr;
  explicit Detected(const std::string &image)
  {
    disk = file_test_availability(image.c_str(), nullptr, 0);
    if (disk == nullptr)
      return;
    autodetect_arch(disk);
    arch = disk->arch;
    if (arch != nullptr)
      list = arch->read_part(disk, 0);
  }
  ~Detected()
  {
    part_list_free(list);
    if (disk != nullptr)
      disk_desc_release(disk);
  }
};

}  // namespace

// A file system from sector 0 whose boot code carries bytes in the MBR's
// table area: what the Intel reader makes of them lies past the medium.
TEST(TableDetection, BootCodeIsNotAPartitionTable)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.exfat");
  testsupport::TempDir dir;
  const std::string image = dir.file("exfat.img");
  ASSERT_EQ(testsupport::run("truncate -s 8M " + image + " && /usr/sbin/mkfs.exfat " + image + " >/dev/null 2>&1"), 0);
  std::vector<uint8_t> code = testsupport::random_bytes(64, 7);
  for (int i = 0; i < 4; i++)
    code[i * 16 + 4] = (uint8_t)(0x07 + i);  // every slot used, as boot code tends to leave them
  ASSERT_TRUE(patch_file(image, 446, code));

  {
    disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
    ASSERT_NE(disk, nullptr);
    part_list_node *intel = read_part_i386(disk, 0);
    ASSERT_NE(intel, nullptr) << "the fixture must fool the Intel reader";
    for (const part_list_node *n = intel; n != nullptr; n = n->next)
      EXPECT_GT(n->part->part_offset + n->part->part_size, disk->disk_size);
    part_list_free(intel);
    disk_desc_release(disk);
  }

  Detected found(image);
  ASSERT_NE(found.disk, nullptr);
  EXPECT_EQ(found.arch, get_arch_none());
  ASSERT_EQ(list_length(found.list), 1);
  EXPECT_EQ(found.list->part->upart_type, (unsigned)UP_EXFAT);
  EXPECT_EQ(found.list->part->part_offset, 0u);
}

// An image of a failing disk's readable start keeps its table: an entry that
// starts inside the medium and runs past its end is kept, cut back to the
// medium and marked so; an Intel table none of whose entries starts inside is
// none.
TEST(TableDetection, TruncatedImageKeepsItsTable)
{
  const struct {
    const char *script;
    const arch_ops *arch;  // null: no table
    int entries;
    uint64_t lastSize;  // bytes of the last entry once clipped
  } cases[] = {
      {"start=2048, size=8192, type=83\\nstart=10240, size=409600, type=83\\n", get_arch_i386(), 2,
       (16u << 20) - 10240 * 512},
      {"start=2048, size=409600, type=83\\n", get_arch_i386(), 1, (16u << 20) - 2048 * 512},
      {"start=65536, size=409600, type=83\\n", nullptr, 0, 0},
      {"label: gpt\\nstart=2048, size=8192\\nstart=10240, size=409600\\n", get_arch_gpt(), 2,
       (16u << 20) - 10240 * 512},
      {"label: gpt\\nstart=2048, size=409600\\n", get_arch_gpt(), 1, (16u << 20) - 2048 * 512},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    testsupport::TempDir dir;
    const std::string image = dir.file("table.img");
    ASSERT_EQ(testsupport::run("truncate -s 256M " + image + " && printf '" + c.script + "' | /usr/sbin/sfdisk -q " +
                               image + " >/dev/null 2>&1 && truncate -s 16M " + image),
              0);
    Detected found(image);
    if (c.arch == nullptr) {
      EXPECT_NE(found.arch, get_arch_i386());
      continue;
    }
    EXPECT_EQ(found.arch, c.arch);
    ASSERT_EQ(list_length(found.list), c.entries);
    const part_list_node *last = found.list;
    while (last->next != nullptr)
      last = last->next;
    EXPECT_EQ(last->part->part_size, c.lastSize);
    EXPECT_NE(strstr(last->part->info, part_clipped_text), nullptr) << last->part->info;
    EXPECT_EQ(strstr(found.list->part->info, part_clipped_text) != nullptr, c.entries == 1);
  }
}

// sgdisk -h: the MBR lists two GPT partitions beside its 0xEE entry; the
// third GPT partition is only in the GPT.
TEST(TableDetection, HybridMbrReadsAsGpt)
{
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  testsupport::TempDir dir;
  const std::string image = dir.file("hybrid.img");
  ASSERT_EQ(testsupport::run("truncate -s 64M " + image + " && /usr/sbin/sgdisk -n 1:2048:+8M -t 1:0700 -n 2:0:+8M " +
                             "-t 2:8300 -n 3:0:+8M -t 3:8300 -h 1:2 " + image + " >/dev/null 2>&1"),
            0);
  {
    disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
    ASSERT_NE(disk, nullptr);
    part_list_node *intel = read_part_i386(disk, 0);
    int protective = 0;
    for (const part_list_node *n = intel; n != nullptr; n = n->next)
      protective += n->part->part_type_i386 == 0xEE;
    EXPECT_EQ(protective, 1);
    EXPECT_GE(list_length(intel), 3) << "the fixture must be a hybrid MBR";
    part_list_free(intel);
    disk_desc_release(disk);
  }
  Detected found(image);
  EXPECT_EQ(found.arch, get_arch_gpt());
  ASSERT_EQ(list_length(found.list), 3);
  EXPECT_EQ(found.list->next->next->part->part_offset, (2048ULL + 2 * 16384) * 512);
}

// An MBR written for 16 heads and 63 sectors: the logical entries carry
// CHS values of that geometry and must read without CHS errors, whether the
// medium is an image or a disk whose reported geometry is 255/63.
TEST(TableDetection, GeometryComesFromSectorZero)
{
  REQUIRE_TOOL("/usr/sbin/fdisk");
  testsupport::TempDir dir;
  const std::string image = dir.file("chs.img");
  ASSERT_EQ(testsupport::run("truncate -s 64M " + image +
                             " && printf 'n\\ne\\n1\\n2048\\n131039\\nn\\nl\\n4096\\n+8M\\nn\\nl\\n\\n+8M\\n"
                             "n\\nl\\n\\n+8M\\nw\\n' | /usr/sbin/fdisk -H 16 -S 63 " +
                             image + " >/dev/null 2>&1"),
            0);
  {
    SparseDisk device(64ULL << 20, nullptr);
    const std::vector<uint8_t> bytes = testsupport::read_file(image);
    const std::vector<uint8_t> zeros(512, 0);
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512)
      if (memcmp(&bytes[at], zeros.data(), 512) != 0)
        device.put(at, &bytes[at], 512);
    autodetect_arch(device.disk());
    EXPECT_EQ(device.disk()->chs_geometry.heads_per_cylinder, 16u);
    EXPECT_EQ(device.disk()->chs_geometry.sectors_per_head, 63u);
    part_list_node *list = read_part_i386(device.disk(), 0);
    int logical = 0;
    for (const part_list_node *n = list; n != nullptr; n = n->next) {
      EXPECT_EQ(n->part->errcode, (int)I386_ERR_NONE) << n->part->part_offset / 512;
      logical += n->part->status == STATUS_LOG;
    }
    EXPECT_EQ(logical, 3);
    part_list_free(list);
  }
  Detected found(image);
  ASSERT_NE(found.disk, nullptr);
  EXPECT_EQ(found.arch, get_arch_i386());
  EXPECT_EQ(found.disk->chs_geometry.heads_per_cylinder, 16u);
  EXPECT_EQ(found.disk->chs_geometry.sectors_per_head, 63u);
  int logical = 0;
  for (const part_list_node *n = found.list; n != nullptr; n = n->next) {
    EXPECT_EQ(n->part->errcode, (int)I386_ERR_NONE) << n->part->part_offset / 512;
    logical += n->part->status == STATUS_LOG;
  }
  EXPECT_EQ(logical, 3);
}
