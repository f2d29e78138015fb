// Writing an "EFI GPT" table: header and entry array at the start of the
// disk, their copies at its end, and the protective MBR.
#include <cstring>
#include <vector>

#include "base/byte_write.h"
#include "disk/io/disk_log.h"
#include "disk/tables/gpt_layout.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_write.h"
#include "platform/random.h"

namespace {

enum {
  GPT_ENTRIES = 128,
  GPT_ENTRY_SIZE = 128,
  GPT_ARRAY_BYTES = GPT_ENTRIES * GPT_ENTRY_SIZE,
  PROTECTIVE_TYPE = 0xEE,
};

bool is_zero_guid(const uint8_t guid[16])
{
  for (int i = 0; i < 16; i++) {
    if (guid[i] != 0)
      return false;
  }
  return true;
}

// A random (version 4) GUID in the byte order of a GPT field.
void new_random_guid(uint8_t guid[16])
{
  platform_random_bytes(guid, 16);
  // The version nibble sits in byte 7 because the GUID's third field is stored low byte first:
  // 0xA7 becomes 0x47. Byte 8 gets the variant bits 10: 0xFF becomes 0xBF.
  guid[7] = (uint8_t)((guid[7] & 0x0F) | 0x40);
  guid[8] = (uint8_t)((guid[8] & 0x3F) | 0x80);
}

// Sector numbers, both ends inclusive. A 1 GiB disk with 512-byte sectors has last_lba 2097151,
// array_sectors 32, first_usable 34, backup_array 2097119 and last_usable 2097118.
struct gpt_layout {
  uint32_t sector_size;
  uint64_t last_lba;
  uint64_t array_sectors;
  uint64_t first_usable;
  uint64_t last_usable;
  uint64_t backup_array;
};

// The two headers differ in their own, alternate and entry array positions, and therefore in their
// checksum. array_crc must already be that of the finished array.
void build_header(uint8_t *sector, const gpt_layout &l, const uint8_t disk_guid[16], uint32_t array_crc, bool backup)
{
  memset(sector, 0, l.sector_size);
  memcpy(sector + GPT_HEADER_SIGNATURE, GPT_SIGNATURE, sizeof(GPT_SIGNATURE));
  put_le32(sector + GPT_HEADER_REVISION, GPT_REVISION_1);
  put_le32(sector + GPT_HEADER_SIZE, GPT_HEADER_BYTES);
  put_le64(sector + GPT_HEADER_MY_LBA, backup ? l.last_lba : 1);
  put_le64(sector + GPT_HEADER_ALTERNATE_LBA, backup ? 1 : l.last_lba);
  put_le64(sector + GPT_HEADER_FIRST_USABLE, l.first_usable);
  put_le64(sector + GPT_HEADER_LAST_USABLE, l.last_usable);
  memcpy(sector + GPT_HEADER_DISK_GUID, disk_guid, 16);
  put_le64(sector + GPT_HEADER_ENTRIES_LBA, backup ? l.backup_array : 2);
  put_le32(sector + GPT_HEADER_ENTRY_COUNT, GPT_ENTRIES);
  put_le32(sector + GPT_HEADER_ENTRY_SIZE, GPT_ENTRY_SIZE);
  put_le32(sector + GPT_HEADER_ENTRIES_CRC, array_crc);
  // Has to be last, since it covers the fields set above.
  put_le32(sector + GPT_HEADER_CRC, gpt_header_crc(sector, GPT_HEADER_BYTES));
}

// The boot code survives only if the original sector has its end mark; old partition entries are
// dropped. The two buffers must be distinct, as sector is cleared first.
void build_protective_mbr(uint8_t *sector, const uint8_t *original, unsigned int size, uint64_t last_lba)
{
  memset(sector, 0, size);
  if (mbr_has_end_mark(original, size))
    memcpy(sector, original, MBR_BOOT_CODE_SIZE);
  uint8_t *e = sector + MBR_TABLE_OFFSET;
  e[MBR_ENTRY_START_CHS + MBR_CHS_SECTOR] = 2;  // CHS 0/0/2: the sector after the MBR
  e[MBR_ENTRY_TYPE] = PROTECTIVE_TYPE;
  memset(e + MBR_ENTRY_END_CHS, 0xFF, 3);
  put_le32(e + MBR_ENTRY_FIRST_SECTOR, 1);
  // Counting from sector 1, last_lba is also the number of remaining sectors; the 32-bit field is
  // capped for larger disks.
  put_le32(e + MBR_ENTRY_SECTOR_COUNT, last_lba > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : last_lba);
  mbr_set_end_mark(sector);
}

bool write_at(disk_desc *disk, const uint8_t *data, size_t size, uint64_t lba, uint32_t sector_size)
{
  return disk->pwrite(disk, data, (unsigned int)size, lba * sector_size) == (int)size;
}

}  // namespace

void latin1_to_utf16(uint8_t *destination, const char *source, unsigned int units)
{
  memset(destination, 0, 2 * (size_t)units);
  for (unsigned int i = 0; i < units && source[i] != '\0'; i++)
    destination[2 * i] = (uint8_t)source[i];
}

// Returns 0 on success and 1 on failure. With ro set, it does the same checks and builds the
// sectors but writes nothing.
int write_part_gpt(disk_desc *disk, const part_list_node *list, int ro)
{
  gpt_layout l;
  l.sector_size = disk->sector_size;
  if (l.sector_size < 512 || disk->disk_size / l.sector_size < 8) {
    disk_error(disk, "write_part_gpt: the disk can't hold a GPT\n");
    return 1;
  }
  l.last_lba = disk->disk_size / l.sector_size - 1;
  l.array_sectors = (GPT_ARRAY_BYTES + l.sector_size - 1) / l.sector_size;
  l.first_usable = GPT_ARRAY_BYTES / l.sector_size + 2;
  // Keeps the subtractions below from wrapping and leaves usable sectors between the two copies.
  // With 512-byte sectors last_lba must be at least 34 + 64 + 1 = 99, which leaves sectors 34 to
  // 66.
  if (l.last_lba < l.first_usable + 2 * l.array_sectors + 1) {
    disk_error(disk, "write_part_gpt: the disk can't hold a GPT\n");
    return 1;
  }
  l.backup_array = l.last_lba - l.array_sectors;
  l.last_usable = l.backup_array - 1;

  std::vector<uint8_t> array(l.array_sectors * l.sector_size, 0);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    // The order range keeps the slot inside the array: order 128 starts at byte 16256.
    if (part->status == STATUS_DELETED || part->order < 1 || part->order > GPT_ENTRIES)
      continue;
    const uint64_t first = part->part_offset / l.sector_size;
    // A part smaller than a sector gives 0 here, which is refused before the subtraction of 1
    // below could wrap.
    const uint64_t sectors = part->part_size / l.sector_size;
    // A partition over the table's own sectors would be destroyed by it.
    if (sectors == 0 || first < l.first_usable || first + sectors - 1 > l.last_usable) {
      disk_error(disk, "write_part_gpt: partition %d lies outside the usable sectors %llu-%llu\n", part->order,
                (unsigned long long)l.first_usable, (unsigned long long)l.last_usable);
      return 1;
    }
    uint8_t *e = array.data() + (size_t)(part->order - 1) * GPT_ENTRY_SIZE;
    memcpy(e + GPT_ENTRY_TYPE, part->part_type_gpt, 16);
    // The new GUID goes to the disk only; the record keeps its zero one.
    if (is_zero_guid(part->part_uuid))
      new_random_guid(e + GPT_ENTRY_UNIQUE);
    else
      memcpy(e + GPT_ENTRY_UNIQUE, part->part_uuid, 16);
    put_le64(e + GPT_ENTRY_FIRST_LBA, first);
    put_le64(e + GPT_ENTRY_LAST_LBA, first + sectors - 1);
    latin1_to_utf16(e + GPT_ENTRY_NAME, part->entry_name, GPT_NAME_UNITS);
    if (disk_verbosity(disk) > 0)
      disk_log_partition(disk, part);
  }
  // Only the 16,384 bytes of entries count, not the padding that rounds the array up to whole
  // sectors.
  const uint32_t array_crc = gpt_crc32(array.data(), GPT_ARRAY_BYTES);
  uint8_t disk_guid[16];
  new_random_guid(disk_guid);
  std::vector<uint8_t> primary(l.sector_size), backup(l.sector_size), mbr(l.sector_size), original(l.sector_size);
  build_header(primary.data(), l, disk_guid, array_crc, false);
  build_header(backup.data(), l, disk_guid, array_crc, true);
  // An unreadable sector 0 does not stop the write; cleared, it lacks the end mark, so no boot
  // code is carried over.
  if (disk->pread(disk, original.data(), l.sector_size, 0) != (int)l.sector_size)
    memset(original.data(), 0, l.sector_size);
  build_protective_mbr(mbr.data(), original.data(), l.sector_size, l.last_lba);
  if (ro)
    return 0;
  // The copies first: until the primary header is written the disk keeps its old table.
  const bool ok = write_at(disk, array.data(), array.size(), l.backup_array, l.sector_size) &&
                  write_at(disk, backup.data(), backup.size(), l.last_lba, l.sector_size) &&
                  write_at(disk, array.data(), array.size(), 2, l.sector_size) &&
                  write_at(disk, primary.data(), primary.size(), 1, l.sector_size) &&
                  write_at(disk, mbr.data(), mbr.size(), 0, l.sector_size);
  // Runs even after a failed write; a disk without the handler leaves it null.
  if (disk->sync != nullptr)
    disk->sync(disk);
  return ok ? 0 : 1;
}
