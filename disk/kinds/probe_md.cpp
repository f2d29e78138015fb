// Linux md RAID member superblocks: version 0.90 near the member's end and
// versions 1.0 (end), 1.1 (start) and 1.2 (4 KiB in), in either byte order.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const uint32_t MD_MAGIC = 0xA92B4EFC;

// Both versions open alike; their 32-bit words are read in the byte order
// the magic shows.
enum md_field {
  MD_SB_MAGIC = 0,          // u32 MD_MAGIC
  MD_SB_MAJOR_VERSION = 4,  // u32, 0 or 1
};

enum md_090_field {
  MD_090_MINOR_VERSION = 8,  // u32
  MD_090_PATCH_VERSION = 12, // u32
  MD_090_UUID0 = 20,         // u32, the first word of the set's UUID
  MD_090_LEVEL = 28,         // u32, RAID level
  MD_090_SIZE = 32,          // u32, KiB of each member in use
  MD_090_MD_MINOR = 44,      // u32, the N of mdN
  MD_090_UUID1 = 52,         // u32, the other three words of the UUID
  MD_090_UUID2 = 56,
  MD_090_UUID3 = 60,
  MD_090_CHUNK_SIZE = 260,   // u32, bytes
  MD_090_DISKS = 512,        // MD_090_DISK_COUNT descriptors, see md_090_disk_field
  MD_090_THIS_DISK = 3968,   // the descriptor of this member
};

enum { MD_090_DISK_COUNT = 27, MD_090_DISK_SIZE = 128 };

enum md_090_disk_field {
  MD_DISK_NUMBER = 0,  // u32
  MD_DISK_MAJOR = 4,   // u32, device numbers; both 0 for an unused slot
  MD_DISK_MINOR = 8,   // u32
};

enum md_1x_field {
  MD_1X_SET_UUID = 16,      // 16 bytes
  MD_1X_SET_NAME = 32,      // 32 bytes
  MD_1X_LEVEL = 72,         // u32, RAID level
  MD_1X_SIZE = 80,          // u64, sectors of each member in use
  MD_1X_SUPER_OFFSET = 144, // u64, sectors from the member's start to this superblock
  MD_1X_DEV_NUMBER = 160,   // u32, this member's slot
  MD_1X_MAX_DEV = 220,      // u32, entries of the role table
  MD_1X_DEV_ROLES = 256,    // u16 per slot, up to the end of the 4 KiB
};

enum { MD_1X_NAME_SIZE = 32, MD_ROLE_EMPTY = 0xFFFF, MD_ROLE_FAILED = 0xFFFE };

const uint32_t MD_1X_MAX_ROLES = (MD_BUFFER_SIZE - MD_1X_DEV_ROLES) / 2;

// Byte order of a superblock by its magic: 0 little-endian, 1 big-endian, -1 none.
int md_order(fs_bytes b)
{
  if (fs_le32(b, MD_SB_MAGIC) == MD_MAGIC)
    return 0;
  if (fs_be32(b, MD_SB_MAGIC) == MD_MAGIC)
    return 1;
  return -1;
}

probe_result md_test(const unsigned char *sb, part_desc *part, const disk_desc *disk, bool big_endian)
{
  const fs_bytes b = fs_view(sb, MD_BUFFER_SIZE);
  if (fs_get32(b, MD_SB_MAGIC, big_endian) != MD_MAGIC)
    return probe_result::no_match;
  const uint32_t major = fs_get32(b, MD_SB_MAJOR_VERSION, big_endian);
  if (major != 0 && major != 1)
    return probe_result::no_match;
  part->upart_type = major == 0 ? UP_MD : UP_MD1;
  fs_log_at(disk, part, "\nRaid magic value at %u/%u/%u\n");
  if (major == 0) {
    disk_info(disk, "Raid apparent size: %llu sectors\n", (unsigned long long)fs_get32(b, MD_090_SIZE, big_endian) * 2);
    disk_info(disk, "Raid chunk size: %llu bytes\n", (unsigned long long)fs_get32(b, MD_090_CHUNK_SIZE, big_endian));
  } else {
    disk_info(disk, "Raid apparent size: %llu sectors\n", (unsigned long long)fs_get64(b, MD_1X_SIZE, big_endian));
  }
  return probe_result::match;
}

// Appends to an 80-byte text, cutting what does not fit.
void append(char *text, const char *format, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0)
{
  const size_t used = strlen(text);
  if (used + 1 < PART_TEXT_SIZE)
    snprintf(text + used, PART_TEXT_SIZE - used, format, a, b, c);
}

void set_MD_info(fs_bytes b, part_desc *part)
{
  const bool be = md_order(b) == 1;
  char text[PART_TEXT_SIZE];
  if (fs_get32(b, MD_SB_MAJOR_VERSION, be) == 0) {
    bounded_snprintf(text, sizeof(text), "md %u.%u.%u Raid %u: devices", fs_get32(b, MD_SB_MAJOR_VERSION, be),
                     fs_get32(b, MD_090_MINOR_VERSION, be), fs_get32(b, MD_090_PATCH_VERSION, be),
                     fs_get32(b, MD_090_LEVEL, be));
    const uint32_t this_number = fs_get32(b, MD_090_THIS_DISK + MD_DISK_NUMBER, be);
    for (unsigned int i = 0; i < MD_090_DISK_COUNT && strlen(text) < 54; i++) {
      const size_t disk = MD_090_DISKS + MD_090_DISK_SIZE * i;
      const uint32_t major = fs_get32(b, disk + MD_DISK_MAJOR, be);
      const uint32_t minor = fs_get32(b, disk + MD_DISK_MINOR, be);
      if (major == 0 && minor == 0)
        continue;
      const uint32_t number = fs_get32(b, disk + MD_DISK_NUMBER, be);
      append(text, " %u(%u,%u)", number, major, minor);
      if (number == this_number)
        append(text, "*");
    }
    char label[PART_TEXT_SIZE];
    bounded_snprintf(label, sizeof(label), "md%u", fs_get32(b, MD_090_MD_MINOR, be));
    set_part_label(part, label, (int)sizeof(label) - 1);
  } else {
    bounded_snprintf(text, sizeof(text), "md %u.x Raid %u - Array Slot : %lu (",
                     fs_get32(b, MD_SB_MAJOR_VERSION, be), fs_get32(b, MD_1X_LEVEL, be),
                     (unsigned long)fs_get32(b, MD_1X_DEV_NUMBER, be));
    uint32_t roles = fs_get32(b, MD_1X_MAX_DEV, be);
    if (roles > MD_1X_MAX_ROLES)
      roles = MD_1X_MAX_ROLES;
    while (roles > 0 && fs_get16(b, MD_1X_DEV_ROLES + 2 * (roles - 1), be) == MD_ROLE_EMPTY)
      roles--;
    for (uint32_t i = 0; i < roles; i++) {
      const unsigned int role = fs_get16(b, MD_1X_DEV_ROLES + 2 * i, be);
      if (i > 0)
        append(text, ", ");
      if (role == MD_ROLE_EMPTY)
        append(text, "empty");
      else if (role == MD_ROLE_FAILED)
        append(text, "failed");
      else
        append(text, "%u", role);
    }
    append(text, ")");
    fs_set_label(part, b, MD_1X_SET_NAME, MD_1X_NAME_SIZE);
  }
  memcpy(part->info, text, sizeof(part->info));
  part->info[sizeof(part->info) - 1] = '\0';
}

// Tries one place of a member: little-endian, then big-endian, each with the
// version and the superblock's own offset the place calls for.
probe_result md_try(disk_desc *disk, part_desc *part, unsigned char *sb, uint64_t position, uint32_t major,
                    bool check_offset, uint64_t super_offset, const char *name)
{
  if (!fs_read(disk, sb, MD_BUFFER_SIZE, part->part_offset + position))
    return probe_result::read_error;
  const fs_bytes b = fs_view(sb, MD_BUFFER_SIZE);
  for (int be = 0; be < 2; be++) {
    if (md_test(sb, part, disk, be != 0) != probe_result::match || fs_get32(b, MD_SB_MAJOR_VERSION, be != 0) != major)
      continue;
    if (check_offset && fs_get64(b, MD_1X_SUPER_OFFSET, be != 0) != super_offset)
      continue;
    disk_info(disk, "check_MD %s%s\n", name, be != 0 ? " (BigEndian)" : "");
    set_MD_info(b, part);
    return probe_result::match;
  }
  return probe_result::no_match;
}

}  // namespace

uint64_t md_090_sector(uint64_t sectors)
{
  // Below 64 KiB the place would lie before the member's start.
  if (sectors < 128)
    return 0;
  return (sectors & ~(uint64_t)127) - 128;
}

uint64_t md_10_sector(uint64_t sectors)
{
  if (sectors < 16)
    return 0;
  return (sectors - 16) & ~(uint64_t)7;
}

uint64_t md_super_offset(const unsigned char *sb)
{
  const fs_bytes b = fs_view(sb, MD_BUFFER_SIZE);
  const int order = md_order(b);
  if (order < 0 || fs_get32(b, MD_SB_MAJOR_VERSION, order == 1) != 1)
    return 0;
  return fs_get64(b, MD_1X_SUPER_OFFSET, order == 1);
}

probe_result test_MD(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  return md_test(sb, part, disk, false);
}

probe_result test_MD_be(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  return md_test(sb, part, disk, true);
}

probe_result check_MD(disk_desc *disk, part_desc *part)
{
  unsigned char *sb = static_cast<unsigned char *>(checked_malloc(MD_BUFFER_SIZE));
  if (sb == nullptr)
    return probe_result::read_error;
  const uint64_t sectors = part->part_size / 512;
  // A place that could not be read leaves the answer a read error unless another holds the superblock.
  probe_result result = probe_result::no_match;
  const auto found = [&result](probe_result answer) {
    if (answer == probe_result::read_error)
      result = answer;
    return answer == probe_result::match;
  };
  bool matched = found(md_try(disk, part, sb, 0, 1, true, 0, "1.1")) ||
                 found(md_try(disk, part, sb, 4096, 1, true, 8, "1.2"));
  uint64_t sector = md_090_sector(sectors);
  if (!matched && sectors >= 128) {
    if (disk_verbosity(disk) > 1)
      disk_info(disk, "Raid md 0.90 offset %llu\n", (unsigned long long)sector * 512);
    matched = found(md_try(disk, part, sb, sector * 512, 0, false, 0, "0.90"));
  }
  sector = md_10_sector(sectors);
  if (!matched && part->part_size > 8192) {
    if (disk_verbosity(disk) > 1)
      disk_info(disk, "Raid md 1.0 offset %llu\n", (unsigned long long)sector * 512);
    matched = found(md_try(disk, part, sb, sector * 512, 1, true, sector, "1.0"));
  }
  free(sb);
  return matched ? probe_result::match : result;
}

probe_result recover_MD(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, MD_BUFFER_SIZE);
  const int order = md_order(b);
  if (order < 0)
    return probe_result::no_match;
  const probe_result tested = md_test(sb, part, disk, order == 1);
  if (tested != probe_result::match)
    return tested;
  const bool be = order == 1;
  if (disk_dumps(disk) != 0)
    disk_dump_hex(disk, sb, 512);
  if (fs_get32(b, MD_SB_MAJOR_VERSION, be) == 0) {
    part->part_size = (uint64_t)fs_get32(b, MD_090_SIZE, be) * 2 * disk->sector_size + 65536;
    const size_t words[4] = {MD_090_UUID0, MD_090_UUID1, MD_090_UUID2, MD_090_UUID3};
    for (int i = 0; i < 4; i++) {
      const uint32_t word = fs_get32(b, words[i], be);
      memcpy(part->part_uuid + 4 * i, &word, 4);
    }
  } else {
    const uint64_t sectors = fs_get64(b, MD_1X_SIZE, be);
    if (disk->sector_size != 0 && sectors > (UINT64_MAX - 4096) / disk->sector_size)
      return probe_result::no_match;
    part->part_size = sectors * disk->sector_size + 4096;
    fs_copy16(b, MD_1X_SET_UUID, part->part_uuid);
  }
  set_MD_info(b, part);
  part->part_type_i386 = 0xFD;
  part->part_type_sun = 0xFD;
  fs_set_gpt_type(part, GPT_LINUX_RAID);
  return probe_result::match;
}

// The search offers version 1.x superblocks at the member's start (1.1) and
// 4 KiB in (1.2): the member starts super_offset sectors before the superblock.
static probe_result recover_MD1_at(disk_desc *disk, const unsigned char *sb, part_desc *part, uint32_t place)
{
  if (fs_le32({sb, MD_BUFFER_SIZE}, MD_SB_MAJOR_VERSION) != 1)
    return probe_result::no_match;
  probe_result answer = test_MD(disk, sb, part);
  if (answer == probe_result::match)
    answer = recover_MD(disk, sb, part);
  if (answer != probe_result::match)
    return answer;
  const uint64_t back = md_super_offset(sb);
  const uint64_t superblock = part->part_offset + place;
  if (back > superblock / 512)
    return probe_result::no_match;
  part->part_offset = superblock - back * 512;
  return probe_result::match;
}

const fs_kind fs_kind_md = {
    .name = "md RAID",
    .types = {{UP_MD, "Linux md 0.9 RAID"}, {UP_MD1, "Linux md 1.x RAID"}},
    .magics = {{"\xFC\x4E\x2B\xA9", 4, MD_SB_MAGIC}, {"\xA9\x2B\x4E\xFC", 4, MD_SB_MAGIC}},
    .places = {0, 4096},
    .buffer_size = MD_BUFFER_SIZE,
    .check = check_MD,
    .recover = recover_MD,
    .recover_at = recover_MD1_at,
};
