// Our recognition of volumes the real formatting tools made, held against
// what util-linux's `blkid -p` reads in the same image: the kind, the label,
// and, where the lost-partition search gives them, the UUID and the size.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "disk/kinds/fs_kind.h"
#include "disk/tables/search_type.h"
#include "tests/disk/fs_test_disk.h"

using testsupport::TempDir;

namespace {

const char kBlkid[] = "/usr/sbin/blkid";

// How the search's 16 UUID bytes stand for the UUID blkid prints.
enum class Uuid {
  none,    // the search keeps none of this kind
  binary,  // the UUID's own 16 bytes
  text,    // the first 16 characters of the UUID as the header writes it
};

struct Made {
  const char *name;
  const char *size;  // of the image file
  const char *tool;  // absolute path, the image's path is appended to `command`
  const char *command;
  const char *blkid_type;
  int upart_type;
  bool label;  // whether we read the label
  Uuid uuid;
  // Bytes the size the search finds falls short of the image; -1 when the
  // size is not known (a LUKS header tells nothing of the data behind it).
  int64_t shortfall;
};

const Made kMade[] = {
    {"ext2", "8M", "/usr/sbin/mke2fs", "/usr/sbin/mke2fs -q -F -b 1024 -t ext2 -L ext-label", "ext2", UP_EXT2, true,
     Uuid::binary, 0},
    {"ext3", "16M", "/usr/sbin/mke2fs", "/usr/sbin/mke2fs -q -F -b 1024 -t ext3 -L ext-label", "ext3", UP_EXT3, true,
     Uuid::binary, 0},
    {"ext4", "16M", "/usr/sbin/mke2fs", "/usr/sbin/mke2fs -q -F -t ext4 -L ext-label", "ext4", UP_EXT4, true,
     Uuid::binary, 0},
    {"fat12", "2M", "/usr/sbin/mkfs.fat", "/usr/sbin/mkfs.fat -F 12 -n FATLABEL", "vfat",
     UP_FAT12, true, Uuid::none, 0},
    {"fat16", "16M", "/usr/sbin/mkfs.fat", "/usr/sbin/mkfs.fat -F 16 -n FATLABEL", "vfat",
     UP_FAT16, true, Uuid::none, 0},
    {"fat32", "40M", "/usr/sbin/mkfs.fat", "/usr/sbin/mkfs.fat -F 32 -s 1 -n FATLABEL", "vfat", UP_FAT32, true,
     Uuid::none, 0},
    {"ntfs", "8M", "/usr/sbin/mkntfs", "/usr/sbin/mkntfs -q -F -f -L ntfs-label", "ntfs", UP_NTFS, true, Uuid::none, 0},
    {"exfat", "8M", "/usr/sbin/mkfs.exfat", "/usr/sbin/mkfs.exfat -L exlabel", "exfat", UP_EXFAT, true, Uuid::none, 0},
    // The size counts the pages below the last page's index, so the area's
    // last two pages are left out.
    {"swap", "8M", "/usr/sbin/mkswap", "/usr/sbin/mkswap -L swap-label", "swap", UP_LINSWAP2, true, Uuid::none, 8192},
    // mkfs.xfs makes nothing smaller than 300 MiB; the file stays sparse.
    {"xfs", "300M", "/usr/sbin/mkfs.xfs", "/usr/sbin/mkfs.xfs -q -f -L xfs-label", "xfs",
     UP_XFS4, true, Uuid::binary, 0},
    {"jfs", "16M", "/usr/sbin/mkfs.jfs", "/usr/sbin/mkfs.jfs -q -L jfs-label", "jfs", UP_JFS, true, Uuid::binary, 0},
    {"reiserfs", "40M", "/usr/sbin/mkreiserfs", "/usr/sbin/mkreiserfs -q -f -l rfs-label", "reiserfs", UP_RFS2, true,
     Uuid::binary, 0},
    {"hfs", "4M", "/usr/bin/hformat", "/usr/bin/hformat -l hfs-label", "hfs", UP_HFS, true, Uuid::none, 0},
    {"luks1", "4M", "/usr/sbin/cryptsetup",
     "printf pass | /usr/sbin/cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 --key-file -",
     "crypto_LUKS", UP_LUKS, false, Uuid::text, -1},
    {"luks2", "20M", "/usr/sbin/cryptsetup",
     "printf pass | /usr/sbin/cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 "
     "--label luks-label --key-file -",
     "crypto_LUKS", UP_LUKS, false, Uuid::text, -1},
};

// NAME=value lines of `blkid -p -o export`.
std::map<std::string, std::string> blkid_values(const std::string &path)
{
  int status = -1;
  std::istringstream lines(testsupport::run_output(std::string(kBlkid) + " -p -o export " + path, &status));
  EXPECT_EQ(status, 0) << "blkid found nothing in " << path;
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::string uuid_text(const uint8_t *bytes)
{
  char text[37];
  snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
           bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
           bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// What the lost-partition search makes of a volume starting at the image's
// first byte: its probes in turn, the first that recognises it.
bool search_at_start(disk_desc *disk, part_desc *found)
{
  static const search_type_fn probes[] = {search_type_0,  search_type_1,  search_type_2,  search_type_8,
                                          search_type_16, search_type_64, search_type_128};
  std::vector<unsigned char> buffer(SEARCH_TYPE_BUFFER_SIZE);
  for (search_type_fn probe : probes) {
    *found = fresh_part(0, 0);
    if (probe(disk, buffer.data(), found) == probe_result::match)
      return true;
  }
  return false;
}

class ProbeAgainstBlkid : public ::testing::TestWithParam<Made> {};

TEST_P(ProbeAgainstBlkid, SameKindLabelUuidAndSize)
{
  const Made &made = GetParam();
  REQUIRE_TOOL(kBlkid);
  REQUIRE_TOOL(made.tool);
  TempDir dir;
  const std::string path = dir.file("volume.img");
  ASSERT_EQ(testsupport::run(std::string("/usr/bin/truncate -s ") + made.size + " " + path + " && " + made.command +
                             " " + path + " >/dev/null 2>&1"),
            0);
  const std::map<std::string, std::string> blkid = blkid_values(path);
  ASSERT_EQ(blkid.count("TYPE"), 1u);
  ASSERT_EQ(blkid.at("TYPE"), made.blkid_type) << "the tool made another kind than the table says";
  const auto label = blkid.find("LABEL");
  const auto uuid = blkid.find("UUID");

  ImageDisk image(path);
  ASSERT_NE(image.disk, nullptr);
  const uint64_t image_size = image.disk->disk_size;

  // The check of a known partition that covers the image.
  part_desc part = fresh_part(0, image_size);
  const fs_kind *kind = fs_kind_probe(image.disk, &part);
  ASSERT_NE(kind, nullptr) << "blkid reads " << made.blkid_type;
  EXPECT_EQ(part.upart_type, made.upart_type) << kind->name;
  if (made.label)
    EXPECT_EQ(part.label, label != blkid.end() ? label->second : std::string());

  // The lost-partition search, which also keeps the UUID and the size.
  part_desc found;
  ASSERT_TRUE(search_at_start(image.disk, &found));
  EXPECT_EQ(found.upart_type, made.upart_type);
  EXPECT_EQ(found.part_offset, 0u);
  if (made.shortfall >= 0)
    EXPECT_EQ(found.part_size, image_size - uint64_t(made.shortfall));
  switch (made.uuid) {
  case Uuid::none:
    break;
  case Uuid::binary:
    ASSERT_NE(uuid, blkid.end());
    EXPECT_EQ(uuid_text(found.part_uuid), uuid->second);
    break;
  case Uuid::text:
    ASSERT_NE(uuid, blkid.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(found.part_uuid), 16), uuid->second.substr(0, 16));
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(RealTools, ProbeAgainstBlkid, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<Made> &info) { return std::string(info.param.name); });

}  // namespace
