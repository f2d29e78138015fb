// A disk image whose partition table was written by sfdisk and then wiped:
// a FAT32 and an NTFS partition that only the lost-partition search finds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace wipeddisk {

const uint64_t kFatStart = 2048;    // sectors
const uint64_t kFatSectors = 81920;  // 40 MiB
const uint64_t kNtfsStart = 83968;
const uint64_t kNtfsSectors = 81920;
const char SFDISK[] = "/usr/sbin/sfdisk";
const char MKFS_FAT[] = "/usr/sbin/mkfs.fat";
const char MKNTFS[] = "/usr/sbin/mkntfs";

// Makes `path` (96 MiB); false when a tool failed.
inline bool make(const testsupport::TempDir &dir, const std::string &path)
{
  const std::string fat = dir.file("fat.part"), ntfs = dir.file("ntfs.part");
  const std::string table = dir.file("table.sfdisk");
  testsupport::write_file(table, "label: dos\nstart=" + std::to_string(kFatStart) + ", size=" +
                                     std::to_string(kFatSectors) + ", type=c\nstart=" + std::to_string(kNtfsStart) +
                                     ", size=" + std::to_string(kNtfsSectors) + ", type=7\n");
  const std::string quiet = " >/dev/null 2>&1";
  return testsupport::run("/usr/bin/truncate -s 96M " + path) == 0 &&
         testsupport::run(std::string(SFDISK) + " -q " + path + " < " + table + quiet) == 0 &&
         testsupport::run(std::string(MKFS_FAT) + " -C -F 32 -h " + std::to_string(kFatStart) + " " + fat + " " +
                          std::to_string(kFatSectors / 2) + quiet) == 0 &&
         // One live file and a folder on the FAT side, for the listings.
         testsupport::run("/usr/bin/mmd -i " + fat + " ::/DOCS" + quiet) == 0 &&
         testsupport::run("/usr/bin/mcopy -i " + fat + " " + table + " ::/DOCS/TABLE.TXT" + quiet) == 0 &&
         testsupport::run("/usr/bin/truncate -s " + std::to_string(kNtfsSectors * 512) + " " + ntfs) == 0 &&
         testsupport::run(std::string(MKNTFS) + " -q -F -f -s 512 -p " + std::to_string(kNtfsStart) +
                          " -H 255 -S 63 " + ntfs + quiet) == 0 &&
         testsupport::run("/usr/bin/dd if=" + fat + " of=" + path + " bs=512 seek=" + std::to_string(kFatStart) +
                          " conv=notrunc status=none") == 0 &&
         testsupport::run("/usr/bin/dd if=" + ntfs + " of=" + path + " bs=512 seek=" + std::to_string(kNtfsStart) +
                          " conv=notrunc status=none") == 0 &&
         // The table goes; the boot code and signature stay.
         testsupport::run("/usr/bin/dd if=/dev/zero of=" + path + " bs=1 seek=446 count=64 conv=notrunc status=none") == 0;
}

}  // namespace wipeddisk

#define REQUIRE_WIPED_DISK_TOOLS()       \
  do {                                   \
    REQUIRE_TOOL(wipeddisk::SFDISK);     \
    REQUIRE_TOOL(wipeddisk::MKFS_FAT);   \
    REQUIRE_TOOL(wipeddisk::MKNTFS);     \
  } while (0)
