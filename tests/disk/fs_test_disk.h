// Disks for the file-system recognition tests: a sparse in-memory disk for
// hand-built sectors, and image files made by the real tools.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_write.h"
#include "base/message_sink.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"
#include "tests/support/test_support.h"

// Reads past `bytes` and up to `virtual_size` give zeros; past that, short reads.
struct MemDisk {
  disk_desc disk;
  std::vector<uint8_t> bytes;

  // The cylinder count is rounded down. With 512-byte sectors a cylinder is 255 * 63 * 512 =
  // 8225280 bytes, so 1 GiB gives 130 and a disk smaller than one cylinder gives 0.
  explicit MemDisk(uint64_t virtual_size, uint32_t sector_size = 512)
  {
    memset(&disk, 0, sizeof(disk));
    disk.sector_size = sector_size;
    disk.disk_size = virtual_size;
    disk.real_size = virtual_size;
    disk.chs_geometry.heads_per_cylinder = 255;
    disk.chs_geometry.sectors_per_head = 63;
    disk.chs_geometry.cylinders = (uint32_t)(virtual_size / (255 * 63 * (uint64_t)sector_size));
    disk.pread = &MemDisk::read;
    disk.private_data = this;
  }
  // private_data points back at this object, so a copy would go on reading the bytes of the
  // original.
  MemDisk(const MemDisk &) = delete;
  MemDisk &operator=(const MemDisk &) = delete;

  // Grows the store just far enough for the data; a gap before it is filled with zeros. The
  // virtual size is not changed, so data put beyond it cannot be read back.
  void put(uint64_t offset, const void *data, size_t length)
  {
    if (bytes.size() < offset + length)
      bytes.resize(offset + length);
    memcpy(bytes.data() + offset, data, length);
  }
  void put(uint64_t offset, const std::vector<uint8_t> &data) { put(offset, data.data(), data.size()); }

  // Behaves like a read at the end of a device: the limit is real_size, the count returned may be
  // short, and an offset at or past the end gives 0. With real_size 1000, a read of 512 at 900
  // returns 100.
  static int read(disk_desc *d, void *buffer, unsigned int count, uint64_t offset)
  {
    const MemDisk *self = static_cast<const MemDisk *>(d->private_data);
    // Clears the whole buffer first, so bytes that were never put, and those past the end, come
    // out as zeros.
    memset(buffer, 0, count);
    if (offset >= d->real_size)
      return 0;
    const uint64_t readable = d->real_size - offset < count ? d->real_size - offset : count;
    if (offset < self->bytes.size()) {
      // Copies only the part that is really stored; the rest of the readable range keeps the zeros
      // from above.
      const uint64_t stored = self->bytes.size() - offset < readable ? self->bytes.size() - offset : readable;
      memcpy(buffer, self->bytes.data() + offset, stored);
    }
    return (int)readable;
  }
};

// An image file opened read-only the way the application opens one.
struct ImageDisk {
  disk_desc *disk = nullptr;
  explicit ImageDisk(const std::string &path) { disk = file_test_availability(path.c_str(), nullptr, 0); }
  ~ImageDisk() { disk_desc_release(disk); }
  ImageDisk(const ImageDisk &) = delete;
  ImageDisk &operator=(const ImageDisk &) = delete;
};

// Bytes of a disk that must be there.
inline std::vector<uint8_t> read_at(disk_desc *disk, uint64_t offset, unsigned int length)
{
  std::vector<uint8_t> bytes(length);
  // A short read fails the test but does not stop it, and the result still has the full length, so
  // callers can index it.
  EXPECT_EQ(disk->pread(disk, bytes.data(), length, offset), (int)length);
  return bytes;
}

inline part_desc fresh_part(uint64_t offset = 0, uint64_t size = 0)
{
  part_desc part;
  memset(&part, 0, sizeof(part));
  // The reset comes after the clearing and before offset and size are set, so it cannot undo them.
  part_desc_reset(&part, nullptr);
  part.part_offset = offset;
  part.part_size = size;
  return part;
}

// Fields of a hand-built superblock, written through base's writers; at()
// keeps a field that would run past the fixture from being written.
inline unsigned char *fixture_field(std::vector<uint8_t> &b, size_t offset, size_t length)
{
  // Checks the last byte of the field, then steps back to its first. In a 512-byte sector, offset
  // 510 with length 2 checks byte 511 and is fine; offset 511 checks byte 512, and at() throws
  // before anything is written.
  return &b.at(offset + length - 1) - (length - 1);
}
inline void put_le16(std::vector<uint8_t> &b, size_t offset, uint32_t value)
{
  // Calls the overload taking a pointer, not itself. The value is cut to its low 16 bits.
  put_le16(fixture_field(b, offset, 2), (uint16_t)value);
}
inline void put_le32(std::vector<uint8_t> &b, size_t offset, uint32_t value) { put_le32(fixture_field(b, offset, 4), value); }
inline void put_le64(std::vector<uint8_t> &b, size_t offset, uint64_t value) { put_le64(fixture_field(b, offset, 8), value); }
inline void put_be16(std::vector<uint8_t> &b, size_t offset, uint32_t value)
{
  put_be16(fixture_field(b, offset, 2), (uint16_t)value);
}
inline void put_be32(std::vector<uint8_t> &b, size_t offset, uint32_t value) { put_be32(fixture_field(b, offset, 4), value); }
inline void put_be64(std::vector<uint8_t> &b, size_t offset, uint64_t value) { put_be64(fixture_field(b, offset, 8), value); }
inline void put_u16(std::vector<uint8_t> &b, size_t offset, uint32_t value, bool big_endian)
{
  // For formats that exist in both byte orders, the order is picked at run time.
  put_u16(fixture_field(b, offset, 2), (uint16_t)value, big_endian);
}
inline void put_u32(std::vector<uint8_t> &b, size_t offset, uint32_t value, bool big_endian)
{
  put_u32(fixture_field(b, offset, 4), value, big_endian);
}
inline void put_u64(std::vector<uint8_t> &b, size_t offset, uint64_t value, bool big_endian)
{
  put_u64(fixture_field(b, offset, 8), value, big_endian);
}
inline void put_text(std::vector<uint8_t> &b, size_t offset, const char *text)
{
  // Copies the characters without the closing zero, so the byte after the text keeps its value.
  memcpy(b.data() + offset, text, strlen(text));
}

// FAT boot sectors built by hand.
struct FatLayout {
  uint64_t clusters;
  // Chooses between the FAT32 layout and the older one; within the older one, the cluster count
  // decides between FAT12 and FAT16.
  bool fat32;
  const char *label;  // boot-sector label, 11 bytes blank-padded
};

// A consistent boot sector for a volume of exactly `clusters` clusters of one sector.
inline std::vector<uint8_t> make_fat_boot(const FatLayout &layout)
{
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  put_text(b, 3, "MSWIN4.1");
  put_le16(b, 11, 512);
  b[13] = 1;
  b[16] = 2;
  b[21] = 0xF8;
  put_le16(b, 24, 63);
  put_le16(b, 26, 255);
  put_le16(b, 510, 0xAA55);
  char label[12];
  // Pads short labels with blanks to 11 characters and cuts longer ones there; the twelfth byte is
  // the closing zero, which is not copied into the sector.
  snprintf(label, sizeof(label), "%-11s", layout.label);
  uint64_t total;
  if (layout.fat32) {
    put_le16(b, 14, 32);
    // Four bytes per entry, with two entries more than there are clusters, rounded up to sectors
    // plus one spare. For 70000 clusters that is 547 + 1 = 548, and the total is 32 + 2 * 548 +
    // 70000 = 71128 sectors.
    const uint64_t fat_length = ((layout.clusters + 2) * 4 + 511) / 512 + 1;
    put_le32(b, 36, (uint32_t)fat_length);
    put_le32(b, 44, 2);
    b[66] = 0x29;
    memcpy(b.data() + 71, label, 11);
    put_text(b, 82, "FAT32   ");
    total = 32 + 2 * fat_length + layout.clusters;
  } else {
    put_le16(b, 14, 1);
    // 512 root entries of 32 bytes fill 32 sectors, which is the 32 added to the total below.
    put_le16(b, 17, 512);
    const uint64_t fat_length = (layout.clusters * 2 + 2 + 511) / 512 + 1;
    put_le16(b, 22, (uint32_t)fat_length);
    b[38] = 0x29;
    memcpy(b.data() + 43, label, 11);
    // A FAT volume's type follows from its cluster count, and 4084 is the most FAT12 can have, so
    // the text agrees with the count.
    put_text(b, 54, layout.clusters <= 4084 ? "FAT12   " : "FAT16   ");
    total = 1 + 2 * fat_length + 32 + layout.clusters;
  }
  // A total that does not fit in 16 bits goes to the field at 32, and the one at 19 stays zero,
  // which is how fat_total knows where to look.
  if (total < 65536)
    put_le16(b, 19, (uint32_t)total);
  else
    put_le32(b, 32, (uint32_t)total);
  return b;
}

inline uint64_t fat_total(const std::vector<uint8_t> &b)
{
  const fs_bytes view = fs_view(b.data(), b.size());
  const uint16_t small = fs_le16(view, 19);
  return small != 0 ? small : fs_le32(view, 32);
}


// Hears what the steps working on a disk say while it lives.
class DiskLog {
public:
  // The disk keeps a pointer to the sink inside this object, so the disk must outlive the log, and
  // the log must not be copied.
  explicit DiskLog(disk_desc *disk, int verbose = 0) : disk_(disk)
  {
    disk->messages.log = &sink_;
    disk->messages.verbose = verbose;
  }
  ~DiskLog() { disk_->messages.log = nullptr; }
  DiskLog(const DiskLog &) = delete;
  DiskLog &operator=(const DiskLog &) = delete;
  const std::string &text() const { return text_; }

private:
  // A plain callback has no object of its own, so the sink passes this as user, and each message
  // is added to the end of text_.
  static void hear(void *user, uint32_t, const char *text) { static_cast<DiskLog *>(user)->text_ += text; }
  disk_desc *disk_;
  const message_sink sink_ = {hear, this};
  std::string text_;
};
