// Hand-built superblocks of the kinds no tool here makes, shared by the probe
// tests and the fuzz test.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "tests/disk/fs_test_disk.h"

// The field at 24 is the power of two by which 1024 is multiplied, so 1024, 2048 and 4096 give 0,
// 1 and 2; other sizes would be written as 4096. With 1024-byte blocks the first data block is 1,
// because block 0 lies before the superblock. One bitmap block has a bit for each block of a
// group, hence block_size * 8. A group other than 0 marks a backup copy.
inline std::vector<uint8_t> make_ext2_sb(uint32_t blocks, uint32_t block_size, unsigned int group)
{
  std::vector<uint8_t> b(1024, 0);
  put_le32(b, 0, 2048);
  put_le32(b, 4, blocks);
  put_le32(b, 12, blocks / 2);
  put_le32(b, 16, 1000);
  put_le32(b, 20, block_size == 1024 ? 1 : 0);
  put_le32(b, 24, block_size == 1024 ? 0 : block_size == 2048 ? 1 : 2);
  put_le32(b, 32, block_size * 8);
  put_le32(b, 40, 2048);
  put_le16(b, 56, 0xEF53);
  put_le16(b, 58, 1);
  put_le16(b, 60, 1);
  put_le16(b, 90, group);
  put_text(b, 120, "extlabel");
  return b;
}

inline std::vector<uint8_t> make_befs()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 0, "befsvol");
  put_le32(b, 32, 0x42465331);
  // A shift, not a size: 100 blocks of 2^11 = 2048 bytes give the 204800 bytes in the table of
  // cases.
  put_le32(b, 44, 11);
  put_le64(b, 48, 100);
  put_le32(b, 68, 0xDD121031);
  put_le32(b, 112, 0x15B6830E);
  return b;
}

inline std::vector<uint8_t> make_cramfs()
{
  std::vector<uint8_t> b(512, 0);
  put_le32(b, 0, 0x28CD3D45);
  put_le32(b, 4, 4096);
  put_text(b, 48, "cram");
  return b;
}

inline std::vector<uint8_t> make_fatx()
{
  std::vector<uint8_t> b(4096, 0);
  put_text(b, 0, "FATX");
  // Counted in 512-byte sectors, so 100 stands for 51200 bytes.
  put_le32(b, 8, 100);
  return b;
}

inline std::vector<uint8_t> make_hpfs()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 3, "IBM 10.2");
  put_le16(b, 11, 512);
  put_le16(b, 19, 2000);
  put_le16(b, 510, 0xAA55);
  return b;
}

// Nothing in this sector gives a size, so the size in the table of cases, 255 * 63 sectors, can't
// be traced to a field here.
inline std::vector<uint8_t> make_os2mb()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 54, "FAT     ");
  put_le16(b, 510, 0xAA55);
  return b;
}

inline std::vector<uint8_t> make_jfs()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 0, "JFS1");
  put_le32(b, 4, 1);
  // Counted in 512-byte blocks, unlike the lengths at 72 and 80, which are in 4096-byte blocks.
  // The expected size is the sum of all three: 1000 * 512 + (3 + 2) * 4096 = 532480.
  put_le64(b, 8, 1000);
  put_le32(b, 16, 4096);
  put_le16(b, 20, 12);  // logarithms of the block size, of the blocks per block, and of the physical block
  put_le16(b, 22, 3);
  put_le32(b, 24, 512);
  put_le16(b, 28, 9);
  put_le32(b, 72, 3);
  put_le32(b, 80, 0x05000002);  // the high byte is not part of the length
  put_text(b, 101, "jfsvol");
  return b;
}

inline std::vector<uint8_t> make_luks()
{
  std::vector<uint8_t> b(512, 0);
  const uint8_t magic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};
  memcpy(b.data(), magic, 6);
  put_be16(b, 6, 1);
  // The sector where the encrypted data begins. It is the only extent the header gives, so the
  // expected size is just these 4096 * 512 bytes.
  put_be32(b, 104, 4096);
  return b;
}

inline std::vector<uint8_t> make_lvm()
{
  std::vector<uint8_t> b(1024, 0);
  put_text(b, 0, "HM");
  put_le16(b, 2, 1);
  put_le32(b, 40, 400);
  put_text(b, 172, "vg0");
  put_le32(b, 436, 1);
  put_le32(b, 440, 2);
  put_le32(b, 444, 2048);
  put_le32(b, 448, 1);
  put_le32(b, 452, 8192);
  put_le32(b, 456, 10);
  put_le32(b, 460, 5);
  return b;
}

inline std::vector<uint8_t> make_lvm2()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 0, "LABELONE");
  // Distance from the label to the header that follows it. That header opens with a 32-byte
  // identifier, which puts the device size at 32 + 32 = 64, in bytes and not in sectors.
  put_le32(b, 20, 32);
  put_text(b, 24, "LVM2 001");
  put_le64(b, 64, 10 << 20);
  return b;
}

inline std::vector<uint8_t> make_netware()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 1, "Nw_PaRtItIoN");
  put_le32(b, 20, 300);
  return b;
}

inline std::vector<uint8_t> make_sun()
{
  std::vector<uint8_t> b(512, 0);
  put_le32(b, 12, 0x600DDEEE);
  put_le16(b, 28, 512);
  // Slice entries take 12 bytes from 72 on, so this is entry 2. Tag 5 marks the slice that spans
  // the whole disk, and its 1000 sectors give the expected size.
  put_le16(b, 72 + 24, 5);
  put_le32(b, 72 + 24 + 8, 1000);
  put_le16(b, 508, 0xDABE);
  return b;
}

inline std::vector<uint8_t> make_sysv4(bool big_endian)
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 438, "sysvol");
  put_u32(b, 4, 1000, big_endian);
  put_u32(b, 504, 0xFD187E20, big_endian);
  // The type selects the block size, so the two byte orders also cover two sizes: type 2 gives
  // 1000 * 1024 bytes, type 3 gives 1000 * 2048.
  put_u32(b, 508, big_endian ? 3 : 2, big_endian);
  return b;
}

// Both versions keep the magic at 1372 but differ in its value and in where the size lies: 32 bits
// at 36 for UFS1, 64 bits at 1080 for UFS2. Either way 5000 fragments of 2048 bytes are expected.
// The buffer has to reach past 1376, the end of the magic.
inline std::vector<uint8_t> make_ufs(bool ufs2, bool big_endian, const char *label)
{
  std::vector<uint8_t> b(1536, 0);
  put_u32(b, 52, 2048, big_endian);
  put_text(b, 680, label);
  if (ufs2) {
    put_u64(b, 1080, 5000, big_endian);
    put_u32(b, 1372, 0x19540119, big_endian);
  } else {
    put_u32(b, 36, 5000, big_endian);
    put_u32(b, 1372, 0x00011954, big_endian);
  }
  return b;
}

inline std::vector<uint8_t> make_xfs()
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 0, "XFSB");
  put_be32(b, 4, 4096);   // block size
  put_be64(b, 8, 1000);   // blocks
  put_be32(b, 80, 1);     // real-time extent, in blocks
  put_be32(b, 84, 1000);  // blocks per allocation group
  put_be32(b, 88, 1);     // allocation groups
  // Low byte of the big-endian version field at 100; its lowest four bits hold the version number,
  // 4.
  b[101] = 0x84;
  put_be16(b, 102, 512);  // sector size
  put_be16(b, 104, 512);  // inode size
  put_text(b, 108, "xfsvol");
  b[120] = 12;  // logarithms of the block, sector and inode sizes, and of inodes per block
  b[121] = 9;
  b[122] = 9;
  b[123] = 3;
  b[127] = 25;  // most space inodes may take, in percent
  return b;
}

// The buffer is as long as the one of make_reiser4, since recover_rfs handles both kinds. The size
// comes from 1000 blocks of 4096 bytes.
inline std::vector<uint8_t> make_rfs(const char *magic, unsigned int state, unsigned int version = 2)
{
  std::vector<uint8_t> b(4608, 0);
  put_le32(b, 0, 1000);
  put_le32(b, 4, 500);
  put_le16(b, 44, 4096);
  put_le16(b, 46, 1000);
  put_le16(b, 48, 100);
  put_le16(b, 50, state);
  put_text(b, 52, magic);
  put_le16(b, 72, version);
  put_text(b, 100, "rlabel");
  return b;
}

inline std::vector<uint8_t> make_reiser4()
{
  std::vector<uint8_t> b(4608, 0);
  put_text(b, 0, "ReIsEr4");
  put_le16(b, 18, 4096);
  // The block count isn't in the first structure but one block further on, so the buffer must be
  // longer than 4096 bytes.
  put_le64(b, 4096, 2000);
  return b;
}

inline std::vector<uint8_t> make_swap2(uint32_t last_page)
{
  std::vector<uint8_t> b(4096, 0);
  put_le32(b, 1024, 1);
  put_le32(b, 1028, last_page);
  // The ten characters end exactly at 4096, because the signature closes the first page. The
  // expected size for last_page 100 is 99 pages.
  put_text(b, 4086, "SWAPSPACE2");
  return b;
}

// Both blocks and first_block go into 16-bit fields, so they must stay below 65536. The expected
// size adds what surrounds the allocation blocks: 1000 * 4096 for the blocks, 10 * 512 for the
// sectors before the first one, and 1024 for the two sectors at the end.
inline std::vector<uint8_t> make_hfs(uint32_t blocks, uint32_t block_size, uint32_t first_block)
{
  std::vector<uint8_t> b(512, 0);
  put_text(b, 0, "BD");
  put_be16(b, 18, blocks);
  put_be32(b, 20, block_size);
  put_be16(b, 28, first_block);
  put_be16(b, 34, blocks / 2);
  // Length of the name that follows; it must match the text, as the name has no terminator of its
  // own.
  b[36] = 12;
  put_text(b, 37, "Macintosh HD");
  return b;
}

inline std::vector<uint8_t> make_hfsp(uint32_t signature, uint32_t version)
{
  std::vector<uint8_t> b(512, 0);
  put_be16(b, 0, signature);
  put_be16(b, 2, version);
  put_be32(b, 40, 4096);
  put_be32(b, 44, 10000);
  put_be32(b, 48, 5000);
  return b;
}

// A label with `slots` slots, the last one used from `offset` for `size` sectors.
inline std::vector<uint8_t> make_bsd(unsigned int slots, uint32_t offset, uint32_t size)
{
  // The slots start at 148 and take 16 bytes each, so at most 22 fit into the sector, and there
  // must be at least one.
  std::vector<uint8_t> b(512, 0);
  put_le32(b, 0, 0x82564557);
  put_text(b, 24, "bsdlabel");
  put_le32(b, 132, 0x82564557);
  put_le16(b, 138, slots);
  put_le32(b, 148, size / 2);
  put_le32(b, 152, offset);
  b[160] = 7;
  // For 12 slots this is 148 + 176 = 324. With a single slot it is the first one, whose size
  // written above is then replaced.
  const size_t last = 148 + 16 * (slots - 1);
  put_le32(b, last, size);
  put_le32(b, last + 4, offset);
  b[last + 12] = 1;
  // XOR of all 16-bit words of the header and the used slots. The checksum field is still zero at
  // this point, so storing the result makes the XOR over the same range come out as 0. Any field
  // set after this would break it.
  unsigned int crc = 0;
  for (size_t i = 0; i < 148 + 16 * slots; i += 2)
    crc ^= b[i] | (b[i + 1] << 8);
  put_le16(b, 136, crc);
  return b;
}

// The place of the superblock is given in sectors, so 8 stands for byte 4096 of the device.
inline std::vector<uint8_t> make_md1(uint64_t super_offset, bool big_endian)
{
  std::vector<uint8_t> b(4096, 0);
  put_u32(b, 0, 0xA92B4EFC, big_endian);
  put_u32(b, 4, 1, big_endian);
  for (int i = 0; i < 16; i++)
    b[16 + i] = (uint8_t)(0xA0 + i);
  put_text(b, 32, "host:0");
  put_u32(b, 72, 1, big_endian);
  put_u64(b, 80, 2048, big_endian);
  put_u64(b, 144, super_offset, big_endian);
  put_u32(b, 160, 1, big_endian);
  // Five 16-bit roles follow at 256. This device is number 1, so its role is the one at 256 + 2 *
  // 1 = 258, which is 1. 0xFFFE stands for a failed device and 0xFFFF for a spare.
  put_u32(b, 220, 5, big_endian);
  put_u16(b, 256, 0, big_endian);
  put_u16(b, 258, 1, big_endian);
  put_u16(b, 260, 0xFFFE, big_endian);
  put_u16(b, 262, 0xFFFF, big_endian);
  put_u16(b, 264, 0xFFFF, big_endian);
  return b;
}

inline std::vector<uint8_t> make_md090(bool big_endian)
{
  std::vector<uint8_t> b(4096, 0);
  put_u32(b, 0, 0xA92B4EFC, big_endian);
  put_u32(b, 8, 90, big_endian);
  put_u32(b, 28, 1, big_endian);
  put_u32(b, 32, 4096, big_endian);
  put_u32(b, 44, 3, big_endian);
  // Device descriptors take 128 bytes each from 512 on, so the second is at 640. They name their
  // devices by major and minor number, 8:1 and 8:17. The descriptor at 3968, the last 128 bytes,
  // tells which of them carries this superblock: number 0.
  put_u32(b, 512 + 4, 8, big_endian);
  put_u32(b, 512 + 8, 1, big_endian);
  put_u32(b, 640, 1, big_endian);
  put_u32(b, 640 + 4, 8, big_endian);
  put_u32(b, 640 + 8, 17, big_endian);
  put_u32(b, 3968, 0, big_endian);
  return b;
}

// One kind with its check at a fixed place and what both answers give.
struct ProbeCase {
  const char *name;
  // A plain function pointer, so only lambdas without captures fit; builders that take arguments
  // are wrapped with fixed values.
  std::vector<uint8_t> (*build)();
  uint64_t position;
  const fs_kind *entry;  // its record in the table of kinds
  probe_result (*recover)(disk_desc *, const unsigned char *, part_desc *);
  int kind;
  const char *info;
  const char *label;
  uint64_t size;
  uint32_t type_i386;
};

inline const std::vector<ProbeCase> &probe_cases()
{
  // Built on the first call and kept until the program ends, so references to its entries stay
  // valid.
  static const std::vector<ProbeCase> cases = {
      {"BeFS", make_befs, 512, &fs_kind_befs, recover_BeFS, UP_BEOS, "", "befsvol", 204800, 0xEB},
      {"cramfs", make_cramfs, 512, &fs_kind_cramfs, recover_cramfs, UP_CRAMFS, "cramfs", "cram", 4096, 0x83},
      {"FATX", make_fatx, 0, &fs_kind_fatx, recover_FATX, UP_FATX, "FATX", "", 51200, 0},
      {"HPFS", make_hpfs, 0, &fs_kind_hpfs, recover_HPFS, UP_HPFS, "", "", 1024000, 0x07},
      {"JFS", make_jfs, 32768, &fs_kind_jfs, recover_JFS, UP_JFS, "JFS 1", "jfsvol", 512000 + 4096 * 5, 0x83},
      {"LUKS", make_luks, 0, &fs_kind_luks, recover_LUKS, UP_LUKS, "LUKS 1 (Data size unknown)", "", 4096 * 512,
       0x83},
      {"LVM", make_lvm, 0, &fs_kind_lvm, recover_LVM, UP_LVM, "LVM", "", 2048 * 512, 0x8E},
      {"LVM2", make_lvm2, 512, &fs_kind_lvm2, recover_LVM2, UP_LVM2, "LVM2", "", 10 << 20, 0x8E},
      {"NetWare", make_netware, 0, &fs_kind_netware, recover_netware, UP_NETWARE, "", "", 300 * 512, 0x65},
      {"OS/2 boot manager", make_os2mb, 0, &fs_kind_os2mb, recover_OS2MB, UP_OS2MB, "", "", 255 * 63 * 512, 0x0A},
      {"Solaris x86", make_sun, 512, &fs_kind_sun_i386, recover_sun_i386, UP_SUN, "", "", 1000 * 512, 0xBF},
      {"SysV4", [] { return make_sysv4(false); }, 512, &fs_kind_sysv4, recover_sysv4, UP_SYSV4, "SysV4", "sysvol",
       1024 * 1000, 0x63},
      {"SysV4 big-endian", [] { return make_sysv4(true); }, 512, &fs_kind_sysv4, recover_sysv4, UP_SYSV4, "SysV4",
       "sysvol", 2048 * 1000, 0x63},
      {"UFS1", [] { return make_ufs(false, false, "ufsvol"); }, 8192, &fs_kind_ufs, recover_ufs, UP_UFS, "UFS1",
       "ufsvol", 5000 * 2048, 0},
      {"UFS2 big-endian", [] { return make_ufs(true, true, "ufsvol"); }, 8192, &fs_kind_ufs, recover_ufs, UP_UFS2,
       "UFS2", "ufsvol", 5000 * 2048, 0},
      {"XFS", make_xfs, 0, &fs_kind_xfs, recover_xfs, UP_XFS4, "XFS 6.2+ - bitmap version", "xfsvol", 4096000, 0x83},
      {"ReiserFS 3.6", [] { return make_rfs("ReIsEr2Fs", 1); }, 65536, &fs_kind_rfs, recover_rfs, UP_RFS2,
       "ReiserFS 3.6 with standard journal", "rlabel", 4096000, 0x83},
      {"Reiser4", make_reiser4, 65536, &fs_kind_rfs, recover_rfs, UP_RFS4, "ReiserFS 4", "", 2000 * 4096, 0x83},
      {"swap 2", [] { return make_swap2(100); }, 0, &fs_kind_swap, recover_Linux_SWAP, UP_LINSWAP2,
       "SWAP2 version 1", "", 99 * 4096, 0x82},
      {"ext2", [] { return make_ext2_sb(8192, 1024, 0); }, 1024, &fs_kind_ext2, recover_EXT2, UP_EXT2, "EXT2",
       "extlabel", 8192 * 1024, 0x83},
      {"HFS", [] { return make_hfs(1000, 4096, 10); }, 1024, &fs_kind_hfs,
       [](disk_desc *d, const unsigned char *b, part_desc *p) { return recover_HFS(d, b, p, 0); },
       UP_HFS, "HFS", "Macintosh HD", 1000 * 4096 + 10 * 512 + 1024, 0xAF},
      {"HFS+", [] { return make_hfsp(0x482B, 4); }, 1024, &fs_kind_hfsp,
       [](disk_desc *d, const unsigned char *b, part_desc *p) { return recover_HFSP(d, b, p, 0); },
       UP_HFSP, "HFS+", "", 4096 * 10000, 0xAF},
  };
  return cases;
}
