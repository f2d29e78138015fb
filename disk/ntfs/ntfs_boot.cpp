// NTFS boot sectors: test, check of a known partition, the partition a boot
// sector (or its copy in the last sector) found by the search stands for, and
// the volume name read from the first MFT records.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/label_text.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_record.h"
#include "disk/ntfs/ntfs_record_layout.h"
#include "disk/kinds/probe_util.h"

namespace {

// Bytes the volume covers, the boot-sector copy included; false when the
// product does not fit 64 bits.
bool ntfs_volume_bytes(fs_bytes b, uint64_t *bytes)
{
  // The stored total leaves out the last sector, which holds the boot-sector copy, hence the added
  // 1: a total of 2047 with 512-byte sectors covers 2048 * 512 = 1048576 bytes.
  const uint64_t total = fs_le64(b, NTFS_BOOT_TOTAL_SECTORS);
  const uint64_t bps = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  // The largest total is refused first because adding 1 would wrap it to 0. A sector size of 0
  // skips the division and yields 0 bytes with true.
  if (total == UINT64_MAX || (bps != 0 && total + 1 > UINT64_MAX / bps))
    return false;
  *bytes = (total + 1) * bps;
  return true;
}

void ntfs_warn_geometry(const disk_desc *disk, fs_bytes b)
{
  // These geometry differences are reported and do not affect whether the sector is accepted.
  fs_warn_geometry(disk, fs_le16(b, NTFS_BOOT_HEADS), fs_le16(b, NTFS_BOOT_SECTORS_PER_TRACK), "NTFS");
  const unsigned int bps = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  if (bps != disk->sector_size)
    disk_show(disk, LOG_LEVEL_INFO, "Warning: Incorrect number of bytes per sector %u (NTFS) != %u (HD)\n", bps,
              disk->sector_size);
}

// Signed little-endian value of `length` bytes (1 to 8) of a mapping pair.
int64_t ntfs_run_value(fs_bytes a, size_t pos, unsigned int length)
{
  // The highest byte carries the sign and is extended first; the lower bytes are then appended
  // from high to low. The bytes 00 FF give -1, then -256. The shift works on the unsigned form
  // because the running value may be negative.
  int64_t value = (int8_t)fs_u8(a, pos + length - 1);
  for (int i = (int)length - 2; i >= 0; i--)
    value = (int64_t)(((uint64_t)value << 8) | fs_u8(a, pos + i));
  return value;
}

// First run of a non-resident attribute: its starting cluster, 0 when absent.
long ntfs_first_lcn(const disk_desc *disk, const unsigned char *attr, size_t attr_len)
{
  const int verbose = disk_verbosity(disk);
  const fs_bytes a = fs_view(attr, attr_len);
  size_t pos = fs_le16(a, NTFS_NON_RESIDENT_MAPPING_PAIRS);
  if (pos >= attr_len) {
    disk_error(disk, "Attribut AT_DATA: bad size\n");
    return 0;
  }
  const unsigned int header = fs_u8(a, pos);
  if (header == 0) {
    disk_error(disk, "Missing length entry in mapping pairs array.\n");
    return 0;
  }
  // The low half of the header is the byte count of the run length, the high half that of the
  // cluster number. The pair 21 18 34 56 has one length byte (24 clusters) and two cluster bytes
  // (0x5634).
  const unsigned int length_bytes = header & 0x0F;
  const unsigned int lcn_bytes = header >> 4;
  // The whole pair must lie inside the attribute before its values are read, and neither value may
  // exceed the 8 bytes that fit an int64_t.
  if (length_bytes == 0 || length_bytes > 8 || lcn_bytes > 8 || pos + 1 + length_bytes + lcn_bytes > attr_len) {
    disk_error(disk, "Invalid length in mapping pairs array.\n");
    return 0;
  }
  pos++;
  // The run length is decoded just to validate the pair; it is not returned.
  const int64_t length = ntfs_run_value(a, pos, length_bytes);
  if (length <= 0) {
    disk_error(disk, "Invalid length in mapping pairs array.\n");
    return 0;
  }
  pos += length_bytes;
  // A run without cluster bytes is a hole. It returns 0 as the errors do, so the caller cannot
  // tell them apart by the result.
  if (lcn_bytes == 0) {
    if (verbose > 1)
      disk_info(disk, "LCN_HOLE\n");
    return 0;
  }
  const int64_t lcn = ntfs_run_value(a, pos, lcn_bytes);
  // A value of -1 passes this test and is returned as it is, so callers can receive a negative
  // cluster.
  if (lcn < -1) {
    disk_error(disk, "Invalid LCN < -1 in mapping pairs array.");
    return 0;
  }
  if (verbose > 1)
    disk_info(disk, "LCN %ld\n", (long)lcn);
  // Cluster numbers in mapping pairs are relative to the previous run; the first one counts from 0
  // and so is already absolute.
  return (long)lcn;
}

const uint64_t NTFS_LARGEST_RECORD = 65536;

// A record size stored at `field` as NTFS stores them: clusters, or a
// negative n for 2^-n bytes; 0 for none.
uint64_t record_bytes_at(const unsigned char *boot, size_t field)
{
  const fs_bytes b = fs_view(boot, NTFS_BUFFER_SIZE);
  // The byte is signed. 0xF6 is -10 and gives 2^10 = 1024 bytes, whatever the cluster size; 1 with
  // 8 sectors of 512 bytes gives 4096. Values of -64 and below give 0, as the shift would not fit.
  const int clusters = (int8_t)fs_u8(b, field);
  const uint64_t bps = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  const uint64_t spc = fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  if (clusters > 0)
    return (uint64_t)clusters * spc * bps;
  return clusters < 0 && -clusters < 64 ? 1ull << -clusters : 0;
}

}  // namespace

unsigned int ntfs_boot_sector_size(const unsigned char *boot)
{
  return fs_le16(fs_view(boot, 512), NTFS_BOOT_BYTES_PER_SECTOR);
}

uint32_t ntfs_mft_record_size(const unsigned char *boot)
{
  // A return of 0 means the size is unusable and callers must stop. Three clusters of 4096 bytes
  // make 12288, which is in range but is refused as not a power of two.
  const uint64_t size = record_bytes_at(boot, NTFS_BOOT_CLUSTERS_PER_MFT_RECORD);
  // Only these sizes exist; anything else would size the MFT buffer from a forged byte.
  if (ntfs_boot_sector_size(boot) == 0 || size < 256 || size > NTFS_LARGEST_RECORD || (size & (size - 1)) != 0)
    return 0;
  return (uint32_t)size;
}

bool ntfs_repair_record_sizes(unsigned char *boot)
{
  bool repaired = false;
  // 0xF6 and 0xF4 are the stored forms of 1 KiB and 4 KiB, the sizes volumes have.
  const struct {
    size_t field;
    unsigned char usual;
  } records[] = {{NTFS_BOOT_CLUSTERS_PER_MFT_RECORD, 0xF6}, {NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD, 0xF4}};
  // The caller's buffer is changed in place, and only for sizes over 64 KiB. 0xE1 stands for 2^31
  // bytes and is replaced; a size of 0 is left for ntfs_mft_record_size to refuse.
  for (const auto &record : records)
    if (record_bytes_at(boot, record.field) > NTFS_LARGEST_RECORD) {
      boot[record.field] = record.usual;
      repaired = true;
    }
  return repaired;
}

// Returns 0 for an NTFS boot sector and 1 otherwise, the reverse of a bool. The type is stored in
// the partition only on success.
int test_NTFS(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, NTFS_BUFFER_SIZE);
  const unsigned int spc = fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  // NTFS leaves the FAT size and count fields at zero, which separates it from a FAT boot sector
  // with the same end marker. Sectors per cluster must be a power of two from 1 to 128.
  if (fs_le16(b, NTFS_BOOT_MARKER) != 0xAA55 || fs_le16(b, NTFS_BOOT_RESERVED_SECTORS) != 0 ||
      fs_u8(b, NTFS_BOOT_FAT_COUNT) != 0 || fs_le16(b, NTFS_BOOT_ROOT_ENTRIES) != 0 ||
      fs_le16(b, NTFS_BOOT_SECTORS16) != 0 || fs_le16(b, NTFS_BOOT_FAT_LENGTH) != 0 ||
      fs_le32(b, NTFS_BOOT_SECTORS32) != 0 || !fs_match(b, NTFS_BOOT_OEM_ID, "NTFS", 4) ||
      fs_le64(b, NTFS_BOOT_TOTAL_SECTORS) == 0 || spc == 0 || spc > 128 || (spc & (spc - 1)) != 0)
    return 1;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part, "NTFS at %u/%u/%u\n");
  ntfs_warn_geometry(disk, b);
  // A partition size of 0 means there is nothing to compare with yet, so the size check is
  // skipped.
  if (part->part_size != 0) {
    const uint64_t sectors = fs_le64(b, NTFS_BOOT_TOTAL_SECTORS) + 1;
    const uint64_t part_sectors = disk->sector_size != 0 ? part->part_size / disk->sector_size : 0;
    uint64_t bytes = 0;
    // The decision compares bytes, because the volume's sectors may differ in size from the
    // disk's; the sector counts serve the messages. A volume smaller than its partition is
    // accepted.
    if (!ntfs_volume_bytes(b, &bytes) || bytes > part->part_size) {
      disk_show(disk, LOG_LEVEL_ERROR, "Error: size boot_sector %lu > partition %lu\n", (unsigned long)sectors,
                (unsigned long)part_sectors);
      return 1;
    }
    if (disk_verbosity(disk) > 0 && sectors != part_sectors)
      disk_info(disk, "Info: size boot_sector %lu, partition %lu\n", (unsigned long)sectors,
                (unsigned long)part_sectors);
  }
  part->upart_type = UP_NTFS;
  return 0;
}

probe_result check_NTFS(disk_desc *disk, part_desc *part)
{
  unsigned char boot[NTFS_BUFFER_SIZE];
  if (!fs_read(disk, boot, sizeof(boot), part->part_offset))
    return probe_result::read_error;
  if (test_NTFS(disk, boot, part) != 0)
    return probe_result::no_match;
  set_NTFS_info(disk, boot, part);
  return probe_result::match;
}

probe_result recover_NTFS(disk_desc *disk, const unsigned char *boot, part_desc *part, int backup)
{
  // If the partition already has a size, the test also refuses a volume that is larger than it.
  if (test_NTFS(disk, boot, part) != 0)
    return probe_result::no_match;
  const fs_bytes b = fs_view(boot, NTFS_BUFFER_SIZE);
  uint64_t bytes = 0;
  if (!ntfs_volume_bytes(b, &bytes))
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0) {
    disk_info(disk, "filesystem size           %llu\n", (unsigned long long)fs_le64(b, NTFS_BOOT_TOTAL_SECTORS) + 1);
    disk_info(disk, "sectors_per_cluster       %u\n", fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER));
    disk_info(disk, "mft_lcn                   %lu\n", (unsigned long)fs_le64(b, NTFS_BOOT_MFT_LCN));
    disk_info(disk, "mftmirr_lcn               %lu\n", (unsigned long)fs_le64(b, NTFS_BOOT_MFTMIRR_LCN));
    disk_info(disk, "clusters_per_mft_record   %d\n", (int8_t)fs_u8(b, NTFS_BOOT_CLUSTERS_PER_MFT_RECORD));
    disk_info(disk, "clusters_per_index_record %d\n", (int8_t)fs_u8(b, NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD));
  }
  // Set before the backup branch, which works out the partition start from this size.
  part->part_size = bytes;
  part->superblock_offset = 0;
  part->superblock_size = 512;
  part->found_superblock_offset = 0;
  if (backup != 0) {
    const uint32_t ss = disk->sector_size;
    // Both subtractions below are unsigned. The first test refuses a start before the beginning of
    // the disk, the second a volume smaller than one sector.
    if (part->part_offset + ss < part->part_size || part->part_size < ss) {
      disk_info(disk, "NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n", (unsigned long long)part->part_offset,
                (unsigned long long)part->part_size, ss);
      disk_warning(disk, "NTFS partition cannot be added (part_offset<part_size).\n");
      return probe_result::no_match;
    }
    if (disk_verbosity(disk) > 1)
      disk_info(disk, "NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n", (unsigned long long)part->part_offset,
                (unsigned long long)part->part_size, ss);
    // For a backup, part_offset is where the copy was found, in the last sector. A copy at 2096640
    // of a 1048576-byte volume with 512-byte sectors gives a start of 2096640 - 1048064 = 1048576.
    part->part_offset -= part->part_size - ss;
    // A value other than 0 makes set_NTFS_info say that the backup sector was used.
    part->found_superblock_offset = part->part_size - ss;
    if (disk_verbosity(disk) > 1)
      disk_info(disk, "part_offset=%llu\n", (unsigned long long)part->part_offset);
  }
  fs_set_gpt_type(part, GPT_BASIC_DATA);
  part->part_type_i386 = 0x07;
  // Must follow the move of part_offset, because the volume name is read from the MFT relative to
  // it.
  set_NTFS_info(disk, boot, part);
  return probe_result::match;
}

int set_NTFS_info(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  // The label is cleared first because the lookup below sets one only when it finds a name. Its
  // result is ignored, so an unreadable MFT leaves an empty label and not a failure.
  part->label[0] = '\0';
  bounded_snprintf(part->info, sizeof(part->info), "%s",
                   part->found_superblock_offset != 0 ? "NTFS found using backup sector!" : "NTFS");
  ntfs_get_volume_name(boot, disk, part, NTFS_AT_VOLUME_NAME);
  return 0;
}

// Searches the first MFT records for attr_type and passes on the result of ntfs_get_attr, or 0
// when nothing is found or read. The label is set as a side effect of a volume name search.
long ntfs_get_volume_name(const unsigned char *boot, disk_desc *disk, part_desc *part, unsigned int attr_type)
{
  const fs_bytes b = fs_view(boot, NTFS_BUFFER_SIZE);
  const uint32_t record_size = ntfs_mft_record_size(boot);
  if (record_size == 0) {
    disk_error(disk, "Invalid MFT record size or NTFS sector size\n");
    return 0;
  }
  const uint64_t bps = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  const uint64_t mft_lcn = fs_le64(b, NTFS_BOOT_MFT_LCN);
  const uint64_t spc = fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  const uint64_t reserved = fs_le16(b, NTFS_BOOT_RESERVED_SECTORS);
  // Sectors of at most 65535 bytes and clusters of at most 255 sectors: the
  // MFT position fits when its cluster number stays below 2^39.
  if (mft_lcn >= (1ull << 39)) {
    disk_error(disk, "NTFS: Can't read MFT\n");
    return 0;
  }
  // Relative to the partition start. Cluster 786432 with 8 sectors of 512 bytes and no reserved
  // sectors gives 3221225472.
  const uint64_t mft_offset = (mft_lcn * spc + reserved) * bps;
  // The volume name is in the fourth MFT record, so four records are enough. At 64 KiB each they
  // take 262144 bytes.
  const unsigned int size = 4 * record_size;
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(size));
  if (buffer == nullptr)
    return 0;
  long result = 0;
  if (!fs_read(disk, buffer, size, part->part_offset + mft_offset)) {
    disk_error(disk, "NTFS: Can't read MFT\n");
  } else {
    const fs_bytes all = fs_view(buffer, size);
    size_t pos = 0;
    while (result == 0 && pos + NTFS_RECORD_HEADER_BYTES <= size) {
      const uint32_t allocated = fs_le32(all, pos + NTFS_RECORD_BYTES_ALLOCATED);
      // The lower bound makes the loop advance and the upper one keeps the record inside the
      // buffer. A bad value ends the walk, since the next record's place depends on it.
      if (allocated < NTFS_RECORD_HEADER_BYTES || allocated > size - pos)
        break;
      const unsigned int first_attr = fs_le16(all, pos + NTFS_RECORD_ATTRIBUTES);
      // A record that fails these tests is skipped, not fatal. The smallest attribute offset that
      // passes is 48, the first multiple of 8 above 41.
      if (fs_match(all, pos + NTFS_RECORD_MAGIC, "FILE", 4) && first_attr % 8 == 0 && first_attr > 41 &&
          first_attr < allocated)
        result = ntfs_get_attr(disk, buffer + pos + first_attr, attr_type, part, buffer + pos + allocated,
                               nullptr);
      pos += allocated;
    }
  }
  // The result is a plain number and the label has been copied out, so nothing refers to the
  // buffer any more.
  free(buffer);
  return result;
}

// Walks the attributes from attr up to end. The result depends on attr_type: 1 for a volume name
// or a matching file name, the block size for an index root, the first cluster for non-resident
// data, and 0 when nothing is found.
long ntfs_get_attr(const disk_desc *disk, const unsigned char *attr, unsigned int attr_type, part_desc *part,
                   const unsigned char *end, const char *file_name)
{
  const int verbose = disk_verbosity(disk);
  while (attr < end) {
    const size_t remaining = (size_t)(end - attr);
    if (remaining <= NTFS_RESIDENT_HEADER_BYTES) {
      if (verbose > 1)
        disk_error(disk, "ntfs_get_attr attr_record+0x18>=end\n");
      return 0;
    }
    const fs_bytes a = fs_view(attr, remaining);
    const uint32_t type = fs_le32(a, NTFS_ATTR_TYPE);
    // Tested before the length, which an end marker need not have.
    if (type == NTFS_AT_END)
      return 0;
    const uint32_t length = fs_le32(a, NTFS_ATTR_LENGTH);
    // A length of 0 would keep the loop on the same attribute for ever, so anything shorter than
    // the header ends the walk.
    if (length % 8 != 0 || length < NTFS_RESIDENT_HEADER_BYTES) {
      if (verbose > 1)
        disk_error(disk, "ntfs_get_attr attr_type=%x attr_len=%u (attr_len%%8!0)||(attr_len<0x18)\n", type, length);
      return 0;
    }
    const bool resident = fs_u8(a, NTFS_ATTR_NON_RESIDENT) == 0;
    // A length running past the end is cut to what is left, so the value and the mapping pairs are
    // looked up inside the record.
    const size_t attr_len = length < remaining ? length : remaining;
    if (verbose > 1) {
      disk_info(disk, "attr_type=%x %s\n", type, resident ? "resident" : "non resident");
      disk_dump_hex(disk, attr, (unsigned int)attr_len);
    }
    if (type == attr_type) {
      if (resident) {
        const fs_bytes v = ntfs_resident_value(fs_view(attr, attr_len));
        if (v.data != nullptr && fs_le16(a, NTFS_RESIDENT_VALUE_OFFSET) % 8 == 0) {
          char name[PART_TEXT_SIZE];
          switch (attr_type) {
          case NTFS_AT_VOLUME_NAME:
            // The value size is in bytes and the converter takes 16-bit units: 12 bytes are 6
            // units.
            utf16le_to_utf8(v, 0, v.size / 2, name, sizeof(name));
            set_part_label(part, name, (int)sizeof(name) - 1);
            return 1;
          case NTFS_AT_FILE_NAME: {
            const size_t units = fs_u8(v, NTFS_FN_NAME_UNITS);
            // The unit count comes from the disk, so the name must fit in the value before it is
            // converted.
            if (NTFS_FN_NAME + 2 * units <= v.size) {
              utf16le_to_utf8(v, NTFS_FN_NAME, units, name, sizeof(name));
              // Without a wanted name the names are just logged. With one, an exact match ends the
              // search, and a mismatch goes on because a file can have several name attributes.
              if (file_name == nullptr)
                disk_info(disk, "file_name=%s\n", name);
              else if (strcmp(name, file_name) == 0)
                return 1;
            }
            break;
          }
          case NTFS_AT_INDEX_ROOT:
            return (long)fs_le32(v, NTFS_IR_BLOCK_SIZE);
          default:
            break;
          }
        }
      } else if (attr_type == NTFS_AT_DATA) {
        return ntfs_first_lcn(disk, attr, attr_len);
      }
    }
    // Tested before the step, so attr is not moved beyond the end of the record.
    if (length >= remaining)
      return 0;
    attr += length;
  }
  return 0;
}
