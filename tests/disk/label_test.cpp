// Volume labels come out as UTF-8 whatever their on-disk encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/label_text.h"
#include "tests/disk/fs_test_disk.h"

namespace {

// Runs a check on the whole image and answers the label it set ("(failed)" when the check failed).
std::string label_of(const std::string &image, probe_result (*check)(disk_desc *, part_desc *))
{
  ImageDisk img(image);
  if (img.disk == nullptr)
    return "(no disk)";
  part_desc part = fresh_part(0, img.disk->disk_size);
  if (check(img.disk, &part) != probe_result::match)
    return "(failed)";
  return part.label;
}

probe_result ntfs_check(disk_desc *disk, part_desc *part) { return check_NTFS(disk, part); }
probe_result fat_check(disk_desc *disk, part_desc *part) { return check_FAT(disk, part); }

std::vector<uint8_t> head_of(const std::string &path, size_t length)
{
  std::vector<uint8_t> bytes(length);
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr || fread(bytes.data(), 1, length, file) != length)
    bytes.clear();
  if (file != nullptr)
    fclose(file);
  return bytes;
}

void patch(const std::string &path, long offset, const void *bytes, size_t length)
{
  FILE *file = fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseek(file, offset, SEEK_SET), 0);
  ASSERT_EQ(fwrite(bytes, 1, length, file), length);
  fclose(file);
}

}  // namespace

TEST(Labels, NtfsLabelsAboveLatin1)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  testsupport::TempDir dir;
  for (const std::string label : {"Привет мир", "日本語のラベル", "Ωmega-ü"}) {
    const std::string image = dir.file("ntfs.img");
    ASSERT_EQ(testsupport::run("rm -f " + image + " && /usr/bin/truncate -s 8M " + image +
                               " && LC_ALL=C.UTF-8 /usr/sbin/mkntfs -F -Q -L '" + label + "' " + image +
                               " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(label_of(image, ntfs_check), label);
  }
}

// mlabel writes the label in code page 850, which agrees with 437 on these
// letters, in the boot sector and in the root folder's label entry.
TEST(Labels, FatLabelsOfCodePage437)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/mlabel");
  testsupport::TempDir dir;
  for (const char *bits : {"16", "32"}) {
    const std::string image = dir.file(std::string("fat") + bits + ".img");
    ASSERT_EQ(testsupport::run("/usr/bin/truncate -s 40M " + image + " && /usr/sbin/mkfs.fat -F " + bits + " -n ABC " +
                               image + " >/dev/null && LC_ALL=C.UTF-8 /usr/bin/mlabel -i " + image +
                               " '::ÇAFÉ ÑO'"),
              0);
    EXPECT_EQ(label_of(image, fat_check), "ÇAFÉ ÑO") << bits;
  }
}

// FAT12, FAT16 and FAT32 take the label from the root folder's label entry,
// whatever the boot sector's copy says; a first byte 0x05 stands for 0xE5
// (code page 437's sigma); an erased entry leaves the volume without a label,
// the boot sector's copy then being stale.
TEST(Labels, FatLabelComesFromTheRootFolder)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  testsupport::TempDir dir;
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    const std::string image = dir.file("fat.img");
    ASSERT_EQ(testsupport::run("rm -f " + image + " && /usr/bin/truncate -s " + (bits == 12 ? "2M " : "40M ") + image +
                               " && /usr/sbin/mkfs.fat -F " + std::to_string(bits) + " -n ROOTLBL " + image +
                               " >/dev/null"),
              0);
    std::vector<uint8_t> boot = head_of(image, 512);
    ASSERT_EQ(boot.size(), 512u);
    const uint64_t fat_length = bits == 32 ? (boot[36] | boot[37] << 8 | boot[38] << 16 | (uint32_t)boot[39] << 24)
                                           : (uint64_t)(boot[22] | boot[23] << 8);
    // Root cluster 2 of FAT32 is the data area's first; FAT12/16's root follows the FATs.
    const uint64_t root = (boot[14] + (boot[15] << 8) + (uint64_t)boot[16] * fat_length) * 512;
    const long boot_label = bits == 32 ? 71 : 43;
    const std::vector<uint8_t> head = head_of(image, root + 32);
    ASSERT_EQ(head.size(), root + 32);
    ASSERT_EQ(std::string((const char *)&head[root], 7), "ROOTLBL");
    ASSERT_EQ(head[root + 11], 0x08);
    patch(image, boot_label, "BOOTLBL    ", 11);
    const struct {
      char first;  // the label entry's first byte
      const char *label;
    } cases[] = {{'R', "ROOTLBL"}, {'\x05', "σOOTLBL"}, {'\xE5', ""}};
    for (const auto &c : cases) {
      patch(image, (long)root, &c.first, 1);
      EXPECT_EQ(label_of(image, fat_check), c.label) << (unsigned)(unsigned char)c.first;
    }
  }
}

TEST(Labels, Conversions)
{
  char text[16];
  const struct {
    std::vector<uint8_t> utf16;
    const char *expected;
  } utf16[] = {
      {{0x41, 0, 0x1F, 0x04, 0, 0, 0x42, 0}, "A\xD0\x9F"},               // stops at a zero unit
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},                    // a surrogate pair
      {{0x00, 0xD8, 0x41, 0x00}, "\xEF\xBF\xBD" "A"},                    // a lone surrogate
      {{0xE5, 0x65, 0xE5, 0x65, 0xE5, 0x65, 0xE5, 0x65, 0xE5, 0x65, 0xE5, 0x65}, "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97"
                                                                         "\xA5\xE6\x97\xA5\xE6\x97\xA5"},  // cut between characters
  };
  for (const auto &c : utf16) {
    utf16le_to_utf8(fs_view(c.utf16.data(), c.utf16.size()), 0, c.utf16.size() / 2, text, sizeof(text));
    EXPECT_STREQ(text, c.expected);
  }
  const uint8_t cp437[] = {0x80, 'a', 0xE1, 0xFE, 0, 'b'};
  cp437_to_utf8(fs_view(cp437, sizeof(cp437)), 0, sizeof(cp437), text, sizeof(text));
  EXPECT_STREQ(text, "\xC3\x87" "a\xC3\x9F\xE2\x96\xA0");
  const struct {
    const char *bytes;
    const char *expected;
  } eight_bit[] = {
      {"Метка", "Метка"},                 // valid UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},         // Latin-1
      {"\xE6\x97", "\xC3\xA6\xC2\x97"},  // a cut sequence is not UTF-8
  };
  for (const auto &c : eight_bit) {
    label_bytes_to_utf8(fs_view((const unsigned char *)c.bytes, strlen(c.bytes)), 0, 32, text, sizeof(text));
    EXPECT_STREQ(text, c.expected) << c.bytes;
  }
}
