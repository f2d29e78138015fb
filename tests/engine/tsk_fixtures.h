// Small FAT and NTFS images made by the real tools, with live and deleted
// files, and what The Sleuth Kit's own tools say about them.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace tskfixture {

struct Listed {
  std::string path; // relative, as fls -p prints it
  bool deleted;
  uint64_t inode;
  bool operator<(const Listed &other) const
  {
    return path != other.path ? path < other.path : inode < other.inode;
  }
  bool operator==(const Listed &other) const
  {
    return path == other.path && deleted == other.deleted && inode == other.inode;
  }
};

inline void PrintTo(const Listed &file, std::ostream *out)
{
  *out << file.path << (file.deleted ? " (deleted) " : " ") << file.inode;
}

inline void require_fixture_tools()
{
  for (const char *tool : {"/usr/sbin/mkfs.vfat", "/usr/bin/mcopy", "/usr/bin/mmd", "/usr/bin/mdel",
                           "/usr/sbin/mkntfs", "/usr/sbin/ntfscp", "/usr/bin/fls", "/usr/bin/icat"})
    if (!testsupport::have_tool(tool))
      GTEST_FAIL() << "fixture tool " << tool << " is not installed";
}

// The partition of a forensics-samples disk as an image of its own, cut once per machine.
inline std::string sample_partition(const std::string &disk, uint64_t *start_sector)
{
  if (disk.empty())
    return std::string();
  const std::string part = disk + ".part";
  *start_sector = std::stoull("0" + testsupport::run_output("/usr/bin/mmls " + disk +
                                                            " | awk '$2==\"000:000\" {print $3}'"));
  if (access(part.c_str(), F_OK) != 0)
    testsupport::run("/usr/bin/dd if=" + disk + " of=" + part + ".$$ bs=512 skip=" +
                     std::to_string(*start_sector) + " 2>/dev/null && mv " + part + ".$$ " + part);
  return part;
}

inline void must_run(const std::string &command)
{
  ASSERT_EQ(testsupport::run(command), 0) << command;
}

// FAT16, 8 sectors per cluster: docs/ holds a live and a deleted file, the
// root a live text and a deleted binary, docs/sub a live file.
inline std::string make_fat(const testsupport::TempDir &dir)
{
  const std::string img = dir.file("fat.img");
  testsupport::write_file(dir.file("a.bin"), testsupport::random_bytes(10000, 1));
  testsupport::write_file(dir.file("b.txt"), std::string("hello from a live file\n"));
  testsupport::write_file(dir.file("c.bin"), testsupport::random_bytes(30000, 2));
  testsupport::write_file(dir.file("d.bin"), testsupport::random_bytes(5000, 3));
  testsupport::write_file(dir.file("e.bin"), testsupport::random_bytes(7000, 4));
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  must_run("/usr/bin/truncate -s 16M " + img);
  must_run("/usr/sbin/mkfs.vfat -F 16 -s 8 -n FIXTURE " + img + " >/dev/null");
  must_run(m + "/usr/bin/mmd -i " + img + " ::docs ::docs/sub");
  must_run(m + "/usr/bin/mcopy -i " + img + " " + dir.file("b.txt") + " " + dir.file("e.bin") + " ::/");
  must_run(m + "/usr/bin/mcopy -i " + img + " " + dir.file("a.bin") + " " + dir.file("c.bin") + " ::docs/");
  must_run(m + "/usr/bin/mcopy -i " + img + " " + dir.file("d.bin") + " ::docs/sub/");
  must_run(m + "/usr/bin/mdel -i " + img + " ::docs/a.bin ::e.bin");
  return img;
}

// NTFS, 4 KiB clusters: a live file in the root and in docs/, a deleted file
// in docs/, and a deleted folder gone/ with a deleted file in it.
inline std::string make_ntfs(const testsupport::TempDir &dir)
{
  const std::string img = dir.file("ntfs.img");
  const std::string edit = NTFS_EDIT_TOOL;
  testsupport::write_file(dir.file("a.bin"), testsupport::random_bytes(10000, 5));
  testsupport::write_file(dir.file("b.txt"), std::string("a small resident file\n"));
  testsupport::write_file(dir.file("c.bin"), testsupport::random_bytes(20000, 6));
  testsupport::write_file(dir.file("x.bin"), testsupport::random_bytes(9000, 7));
  must_run("/usr/bin/truncate -s 8M " + img);
  must_run("/usr/sbin/mkntfs -q -F -f -s 512 -c 4096 " + img + " >/dev/null 2>&1");
  must_run(edit + " " + img + " mkdir /docs mkdir /gone");
  must_run("/usr/sbin/ntfscp -q " + img + " " + dir.file("b.txt") + " /b.txt");
  must_run("/usr/sbin/ntfscp -q " + img + " " + dir.file("a.bin") + " /docs/a.bin");
  must_run("/usr/sbin/ntfscp -q " + img + " " + dir.file("c.bin") + " /docs/c.bin");
  must_run("/usr/sbin/ntfscp -q " + img + " " + dir.file("x.bin") + " /gone/x.bin");
  must_run(edit + " " + img + " rm /docs/a.bin rm /gone/x.bin rm /gone");
  return img;
}

// A disk image with an MBR whose partitions hold the given images, one after
// another from 1 MiB on, each with its MBR type; the disk ends where the last
// partition does.
inline std::string make_disk(const testsupport::TempDir &dir, const std::vector<std::pair<std::string, int>> &parts)
{
  const std::string disk = dir.file("disk.img");
  uint64_t start = 2048;
  std::string script;
  std::vector<uint64_t> starts;
  for (const auto &part : parts) {
    const uint64_t sectors = testsupport::read_file(part.first).size() / 512;
    char line[96];
    snprintf(line, sizeof line, "start=%llu,size=%llu,type=%x\\n", (unsigned long long)start,
             (unsigned long long)sectors, part.second);
    script += line;
    starts.push_back(start);
    start += sectors;
  }
  must_run("/usr/bin/truncate -s " + std::to_string(start * 512) + " " + disk);
  must_run("printf '" + script + "' | /usr/sbin/sfdisk -q " + disk + " >/dev/null 2>&1");
  for (size_t i = 0; i < parts.size(); i++)
    must_run("/usr/bin/dd if=" + parts[i].first + " of=" + disk + " bs=512 seek=" + std::to_string(starts[i]) +
             " conv=notrunc status=none");
  return disk;
}

// Overwrites bytes of an image in place.
inline void patch(const std::string &img, uint64_t offset, const std::vector<uint8_t> &bytes)
{
  FILE *f = fopen(img.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fseek(f, (long)offset, SEEK_SET), 0);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
}

// Zeroes the bytes-per-sector field and sets 3 sectors per cluster.
inline void damage_boot_sector(const std::string &img, uint64_t offset = 0)
{
  patch(img, offset + 11, {0, 0, 3});
}

// The regular files fls -r -p lists (live and deleted), without the
// file system's own $ files and without orphans.
inline std::set<Listed> fls_files(const std::string &img, const std::string &options = "")
{
  std::istringstream out(testsupport::run_output("/usr/bin/fls -r -p " + options + " " + img));
  std::set<Listed> files;
  std::string line;
  while (std::getline(out, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.size() < 4 || line[2] != 'r')
      continue;
    std::string path = line.substr(tab + 1);
    if (path.empty() || path[0] == '$' || path.find(":") != std::string::npos)
      continue;
    bool deleted = line.find(" * ") != std::string::npos;
    size_t number = line.find_first_of("0123456789", 3);
    files.insert({path, deleted, std::stoull(line.substr(number))});
  }
  return files;
}

inline std::vector<uint8_t> icat(const std::string &img, uint64_t inode,
                                 const std::string &options = "")
{
  testsupport::TempDir dir;
  const std::string out = dir.file("icat.out");
  testsupport::run("/usr/bin/icat " + options + " " + img + " " + std::to_string(inode) + " > " +
                   out);
  return testsupport::read_file(out);
}

}  // namespace tskfixture
