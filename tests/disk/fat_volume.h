// FAT volumes made by mkfs.fat and mtools for the directory-reader tests,
// and The Sleuth Kit's view of them as the oracle.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fatvolume {

const char MKFS_FAT[] = "/usr/sbin/mkfs.fat";
const char MCOPY[] = "/usr/bin/mcopy";
const char MMD[] = "/usr/bin/mmd";
const char MDEL[] = "/usr/bin/mdel";
const char MDELTREE[] = "/usr/bin/mdeltree";
const char FLS[] = "/usr/bin/fls";
const char ICAT[] = "/usr/bin/icat";

inline std::string quoted(const std::string &text)
{
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One image file of `kib` KiB formatted as FAT12, 16 or 32.
class FatVolume {
public:
  FatVolume(int bits, unsigned int kib, unsigned int sectors_per_cluster, unsigned int sector_size = 512)
      : path_(dir_.file("fat.img"))
  {
    const std::string command = std::string(MKFS_FAT) + " -C -F " + std::to_string(bits) + " -S " +
                                std::to_string(sector_size) + " -s " + std::to_string(sectors_per_cluster) + " " +
                                path_ + " " + std::to_string(kib) + " >/dev/null 2>&1";
    ok_ = testsupport::run(command) == 0;
  }
  bool ok() const { return ok_; }
  const std::string &path() const { return path_; }

  void mkdir(const std::string &name) { mtools(MMD, "::/" + name); }
  // Writes `bytes` as the file `name` of the volume.
  void put(const std::string &name, const std::vector<uint8_t> &bytes)
  {
    const std::string local = dir_.file("put.tmp");
    testsupport::write_file(local, bytes);
    mtools(MCOPY, quoted(local) + " " + quoted("::/" + name));
  }
  // FAT32 keeps a hint of where the free clusters start, and mtools allocates
  // from it; forgetting it makes the next file start in the first hole.
  void forget_free_hint()
  {
    std::fstream image(path_, std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(512 + 492);
    image.write("\xFF\xFF\xFF\xFF", 4);
  }
  void del(const std::string &name) { mtools(MDEL, quoted("::/" + name)); }
  void deltree(const std::string &name) { mtools(MDELTREE, quoted("::/" + name)); }

  // The deleted regular files The Sleuth Kit finds in the directory tree
  // (orphans left out): path -> its metadata address. Serves NTFS images too.
  std::map<std::string, std::string> deleted_files(const std::string &offset = "0") const
  {
    return deleted_regular_files(path_, offset);
  }

  static std::map<std::string, std::string> deleted_regular_files(const std::string &image, const std::string &offset)
  {
    std::map<std::string, std::string> files;
    const std::string listing =
        testsupport::run_output(std::string(FLS) + " -r -p -d -o " + offset + " " + quoted(image));
    size_t at = 0;
    while (at < listing.size()) {
      size_t end = listing.find('\n', at);
      if (end == std::string::npos)
        end = listing.size();
      const std::string line = listing.substr(at, end - at);
      at = end + 1;
      // A deleted file's entry may no longer say what it is ("-/r").
      if ((line.rfind("r/r * ", 0) != 0 && line.rfind("-/r * ", 0) != 0) ||
          line.find("\t$OrphanFiles/") != std::string::npos)
        continue;
      const size_t tab = line.find('\t');
      const std::string inode = line.substr(6, line.find_first_not_of("0123456789", 6) - 6);
      files[line.substr(tab + 1)] = inode;
    }
    return files;
  }

  static std::vector<uint8_t> icat(const std::string &image, const std::string &offset, const std::string &inode)
  {
    const std::string out =
        testsupport::run_output(std::string(ICAT) + " -o " + offset + " " + quoted(image) + " " + inode);
    return std::vector<uint8_t>(out.begin(), out.end());
  }

private:
  void mtools(const char *tool, const std::string &arguments)
  {
    const int status = testsupport::run(std::string(tool) + " -i " + path_ + " " + arguments + " >/dev/null 2>&1");
    EXPECT_EQ(status, 0) << tool << " " << arguments;
  }

  testsupport::TempDir dir_;
  std::string path_;
  bool ok_ = false;
};

}  // namespace fatvolume

#define REQUIRE_FAT_TOOLS()                   \
  do {                                        \
    REQUIRE_TOOL(fatvolume::MKFS_FAT);        \
    REQUIRE_TOOL(fatvolume::MCOPY);           \
    REQUIRE_TOOL(fatvolume::FLS);             \
    REQUIRE_TOOL(fatvolume::ICAT);            \
  } while (0)
