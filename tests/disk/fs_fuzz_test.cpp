/*
 * Pushes random and lightly damaged superblocks through the recover and check steps of the disk
 * code, asserting only that one text field of each result still ends inside its array. Each target
 * pairs a recover step, which gets the bytes in memory, with a check that reads them back from the
 * disk at a given distance from the partition start. One round builds one buffer and takes it
 * through all targets in turn. The memory disk is not reset in between, so later targets and
 * rounds also meet what earlier ones wrote. The generator starts from a fixed seed, so each run
 * draws the same rounds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "disk/kinds/fs_checks.h"
#include "tests/disk/fs_probe_builders.h"
#include "tests/disk/fs_test_disk.h"

namespace {

std::vector<uint8_t> make_ntfs_boot()
{
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x52;
  b[2] = 0x90;
  put_text(b, 3, "NTFS    ");
  put_le16(b, 11, 512);
  // Eight sectors of 512 bytes make a 4096-byte cluster, so the MFT at cluster 4 below starts at
  // byte 16384.
  b[13] = 8;
  put_le64(b, 40, 100000);
  put_le64(b, 48, 4);
  put_le64(b, 56, 8);
  // Read as a signed byte this is -10, which stands for a record of 2^10 = 1024 bytes instead of a
  // count of clusters.
  b[64] = 0xF6;
  b[68] = 1;
  put_le16(b, 510, 0xAA55);
  return b;
}

struct Target {
  uint64_t position;  // where the check reads, from the partition start
  std::function<void(disk_desc *, const unsigned char *, part_desc *)> recover;
  std::function<void(disk_desc *, part_desc *)> check;
};

std::vector<Target> targets()
{
  std::vector<Target> t;
  for (const ProbeCase &c : probe_cases()) {
    auto recover = c.recover;
    const fs_kind *entry = c.entry;
    t.push_back({c.position, [recover](disk_desc *d, const unsigned char *b, part_desc *p) { recover(d, b, p); },
                 [entry](disk_desc *d, part_desc *p) { fs_kind_check(entry, d, p); }});
  }
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_FAT(d, b, p, 1); },
               [](disk_desc *d, part_desc *p) { check_FAT(d, p); }});
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_NTFS(d, b, p, 1); },
               [](disk_desc *d, part_desc *p) { check_NTFS(d, p); }});
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_EXFAT(d, b, p); },
               [](disk_desc *d, part_desc *p) { fs_kind_check(&fs_kind_exfat, d, p); }});
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_MD(d, b, p); },
               [](disk_desc *d, part_desc *p) { check_MD(d, p); }});
  // The returned offset is dropped, so the first call only exercises the read of that field.
  // Position 4096 is sector 8, the place make_md1(8, false) records for itself.
  t.push_back({4096, [](disk_desc *d, const unsigned char *b, part_desc *p) { md_super_offset(b); test_MD_be(d, b,
              p); },
               [](disk_desc *d, part_desc *p) { check_MD(d, p); }});
  t.push_back({512, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_BSD(d, b, p); },
               [](disk_desc *d, part_desc *p) { check_BSD(d, p, 16); }});
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_HFS(d, b, p, 1); },
               [](disk_desc *d, part_desc *p) { fs_kind_check(&fs_kind_hfs, d, p); }});
  t.push_back({0, [](disk_desc *d, const unsigned char *b, part_desc *p) { recover_HFSP(d, b, p, 1); },
               [](disk_desc *d, part_desc *p) { fs_kind_check(&fs_kind_hfsp, d, p); }});
  return t;
}

}  // namespace

// Random sectors, and valid superblocks of every kind with a few bits flipped,
// go through every test, check and recover step: nothing may crash, read out
// of bounds, overflow or shift out of range (the sanitizers watch).
TEST(FsFuzz, DamagedSuperblocksNeverCrash)
{
  std::vector<std::vector<uint8_t>> seeds;
  for (const ProbeCase &c : probe_cases())
    seeds.push_back(c.build());
  seeds.push_back(make_fat_boot({3000, false, "A"}));
  seeds.push_back(make_fat_boot({70000, true, "A"}));
  seeds.push_back(make_ntfs_boot());
  seeds.push_back(make_md1(8, false));
  seeds.push_back(make_md090(true));
  seeds.push_back(make_bsd(12, 63, 20000));
  const std::vector<Target> all = targets();

  std::mt19937 random(12345);
  const size_t size = RFS_BUFFER_SIZE + 512;
  const uint64_t p = 1 << 20;
  MemDisk m(64ull << 20);
  // Listened to at full verbosity, so the steps' traces of damaged fields run too.
  DiskLog log(&m.disk, 2);
  m.put(0, testsupport::random_bytes(p + 128 * 1024, 7));
  std::vector<uint8_t> buffer(size);
  for (int round = 0; round < 4000; round++) {
    if (round % 4 == 0) {
      for (auto &byte : buffer)
        byte = (uint8_t)random();
    } else {
      const std::vector<uint8_t> &seed = seeds[random() % seeds.size()];
      // Clears what the round before left behind the end of the seed.
      std::fill(buffer.begin(), buffer.end(), 0);
      std::copy(seed.begin(), seed.end(), buffer.begin());
      // One to eight flips, kept inside the seed's own bytes; drawing the same bit twice restores
      // it.
      const int flips = 1 + (int)(random() % 8);
      for (int i = 0; i < flips; i++)
        buffer[random() % seed.size()] ^= (uint8_t)(1u << (random() % 8));
    }
    for (const Target &target : all) {
      part_desc found = fresh_part(p + (random() % 4) * 512, 0);
      target.recover(&m.disk, buffer.data(), &found);
      // Written only after recover has run, so anything recover reads here from the disk is older
      // content.
      m.put(p + target.position, buffer);
      // About half the sizes are 0; the others stay below 32 MiB, so the partition ends before 33
      // MiB on the 64 MiB disk.
      part_desc known = fresh_part(p, (random() % 2) == 0 ? 0 : (uint64_t)(random() % (32u << 20)));
      target.check(&m.disk, &known);
      ASSERT_LT(strlen(found.info), sizeof(found.info));
      ASSERT_LT(strlen(known.label), sizeof(known.label));
    }
  }
}
