// The "EFI GPT" kind: the primary header at LBA 1 and its entry array, both
// checked by CRC-32 and by placement before any entry is trusted.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/gpt_layout.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"

// Bounds applied before anything is allocated or read by the header's numbers. At the limits, 4096
// entries of 4096 bytes make 16 MiB, which still fits the 32-bit product read_part_gpt computes;
// 16,384 is 128 entries of 128 bytes.
enum {
  GPT_MAX_ENTRIES = 4096,
  GPT_MIN_ENTRY_SIZE = 128,
  GPT_MAX_ENTRY_SIZE = 4096,
  GPT_MIN_ARRAY = 16384,
};

struct gpt_type_name {
  const uint8_t *guid;
  const char *name;
};

// The names are also keys: is_gpt_data_type compares the text of two rows, so renaming "MS Data"
// or "MS Reserved" changes its answer. The row with a null name must stay last, as the search
// stops there.
static const gpt_type_name gpt_types[] = {
    {GPT_EFI_SYSTEM, "EFI System"},
    {GPT_MBR, "MBR"},
    {GPT_FREEBSD, "FreeBSD"},
    {GPT_FREEBSD_SWAP, "FreeBSD Swap"},
    {GPT_FREEBSD_UFS, "FreeBSD UFS"},
    {GPT_FREEBSD_VINUM, "FreeBSD Vinum"},
    {GPT_MS_RESERVED, "MS Reserved"},
    {GPT_BASIC_DATA, "MS Data"},
    {GPT_MS_LDM_METADATA, "MS LDM MetaData"},
    {GPT_MS_LDM_DATA, "MS LDM Data"},
    {GPT_LINUX_RAID, "Linux Raid"},
    {GPT_LINUX_SWAP, "Linux Swap"},
    {GPT_LINUX_LVM, "Linux LVM"},
    {GPT_LINUX_RESERVED, "Linux Reserved"},
    {GPT_HPUX_DATA, "HPUX Data"},
    {GPT_HPUX_SERVICE, "HPUX Service"},
    {GPT_APPLE_HFSP, "Mac HFS"},
    {GPT_MAC_UFS, "Mac UFS"},
    {GPT_MAC_RAID, "Mac Raid"},
    {GPT_MAC_RAID_OFFLINE, "Mac Raid (Offline)"},
    {GPT_MAC_BOOT, "Mac Boot"},
    {GPT_MAC_LABEL, "Mac Label"},
    {GPT_MAC_TV_RECOVERY, "Mac TV Recovery"},
    {GPT_SOLARIS_BOOT, "Solaris /boot"},
    {GPT_SOLARIS_ROOT, "Solaris /"},
    {GPT_SOLARIS_SWAP, "Solaris Swap"},
    {GPT_SOLARIS_BACKUP, "Solaris Backup"},
    {GPT_SOLARIS_USR, "Solaris /usr"},
    {GPT_SOLARIS_VAR, "Solaris /var"},
    {GPT_SOLARIS_HOME, "Solaris /home"},
    {GPT_SOLARIS_EFI_ALT, "Solaris EFI Alt."},
    {GPT_SOLARIS_RESERVED1, "Solaris Reserved1"},
    {GPT_SOLARIS_RESERVED2, "Solaris Reserved2"},
    {GPT_SOLARIS_RESERVED3, "Solaris Reserved3"},
    {GPT_SOLARIS_RESERVED4, "Solaris Reserved4"},
    {GPT_SOLARIS_RESERVED5, "Solaris Reserved5"},
    {nullptr, nullptr},
};

static const uint8_t zero_guid[16] = {0};

static const char *gpt_type_name_of(const uint8_t guid[16])
{
  for (const gpt_type_name *row = gpt_types; row->name != nullptr; row++) {
    if (memcmp(row->guid, guid, 16) == 0)
      return row->name;
  }
  return nullptr;
}

static const char *type_name_gpt(const part_desc *part) { return gpt_type_name_of(part->part_type_gpt); }

static bool is_type_known_gpt(const part_desc *part)
{
  return memcmp(part->part_type_gpt, zero_guid, sizeof(zero_guid)) != 0;
}

// Handlers not named here stay at their default, so this kind offers no type id setter or boot
// code writer through the table. Both status directions use the same toggle, as the help text
// lists just two states, primary and deleted.
static const arch_ops arch_gpt = {
    .name = "EFI GPT",
    .option_name = "partition_gpt",
    .status_help = "                P=Primary  D=Deleted",
    .read_part = read_part_gpt,
    .write_table = write_part_gpt,
    .init_part_order = init_part_order_gpt,
    .check_part = check_part_gpt,
    .status_prev = status_toggle,
    .status_next = status_toggle,
    .test_structure = test_structure_no_overlap,
    .init_structure = init_structure_common,
    .type_name = type_name_gpt,
    .is_type_known = is_type_known_gpt,
};

const arch_ops *get_arch_gpt(void) { return &arch_gpt; }

bool is_gpt_data_type(const uint8_t guid[16])
{
  const char *name = gpt_type_name_of(guid);
  return name != nullptr && (strcmp(name, "MS Data") == 0 || strcmp(name, "MS Reserved") == 0);
}

struct gpt_header {
  uint32_t revision;
  uint32_t size;
  uint32_t crc;
  uint32_t reserved;
  uint64_t lba_self;
  uint64_t lba_alt;
  uint64_t lba_start;
  uint64_t lba_end;
  uint64_t lba_table;
  uint32_t entries;
  uint32_t entry_size;
  uint32_t table_crc;
};

// Only decodes; the values mean nothing until header_is_valid has accepted them.
static gpt_header parse_header(fs_bytes v)
{
  gpt_header h;
  h.revision = fs_le32(v, GPT_HEADER_REVISION);
  h.size = fs_le32(v, GPT_HEADER_SIZE);
  h.crc = fs_le32(v, GPT_HEADER_CRC);
  h.reserved = fs_le32(v, GPT_HEADER_RESERVED);
  h.lba_self = fs_le64(v, GPT_HEADER_MY_LBA);
  h.lba_alt = fs_le64(v, GPT_HEADER_ALTERNATE_LBA);
  h.lba_start = fs_le64(v, GPT_HEADER_FIRST_USABLE);
  h.lba_end = fs_le64(v, GPT_HEADER_LAST_USABLE);
  h.lba_table = fs_le64(v, GPT_HEADER_ENTRIES_LBA);
  h.entries = fs_le32(v, GPT_HEADER_ENTRY_COUNT);
  h.entry_size = fs_le32(v, GPT_HEADER_ENTRY_SIZE);
  h.table_crc = fs_le32(v, GPT_HEADER_ENTRIES_CRC);
  return h;
}

// Runs before validation, so a refused header can still be studied in the log. The expected
// alternate LBA is the last sector: 1,048,576 bytes with 512-byte sectors give 1048575 / 512 =
// 2047. A mismatch is logged but does not refuse the header.
static void log_header(const disk_desc *disk, const gpt_header *h)
{
  disk_info(disk, "hdr_size=%llu\n", (unsigned long long)h->size);
  disk_info(disk, "hdr_lba_self=%llu\n", (unsigned long long)h->lba_self);
  disk_info(disk, "hdr_lba_alt=%llu (expected %llu)\n", (unsigned long long)h->lba_alt,
           (unsigned long long)((disk->disk_size - 1) / disk->sector_size));
  disk_info(disk, "hdr_lba_start=%llu\n", (unsigned long long)h->lba_start);
  disk_info(disk, "hdr_lba_end=%llu\n", (unsigned long long)h->lba_end);
  disk_info(disk, "hdr_lba_table=%llu\n", (unsigned long long)h->lba_table);
  disk_info(disk, "hdr_entries=%llu\n", (unsigned long long)h->entries);
  disk_info(disk, "hdr_entsz=%llu\n", (unsigned long long)h->entry_size);
}

// The header tests in their order: the first that fails puts its text on
// the screen and the header is refused.
static bool header_is_valid(const disk_desc *disk, const unsigned char *sector, const gpt_header *h)
{
  const uint32_t sector_size = disk->sector_size;
  // Must come before the checksum, which runs over h->size bytes of a buffer only one sector long.
  if (h->size < GPT_HEADER_BYTES || h->size > sector_size) {
    disk_screen(disk, "GPT: invalid header size.\n");
    return false;
  }
  if (gpt_header_crc(sector, h->size) != h->crc) {
    disk_screen(disk, "Bad GPT partition, invalid header checksum.\n");
    return false;
  }
  if (h->lba_self != 1) {
    disk_screen(disk, "Bad GPT partition, invalid LBA self location.\n");
    return false;
  }
  if (h->lba_start >= h->lba_end) {
    disk_screen(disk, "Bad GPT partition, invalid LBA start/end location.\n");
    return false;
  }
  // Revision and reserved field only warn; the header goes on to the remaining tests.
  if (h->revision != GPT_REVISION_1)
    disk_screen(disk, "GPT: Warning - not revision 1.0\n");
  if (h->reserved != 0)
    disk_screen(disk, "GPT: Warning - __reserved!=0\n");
  if (h->entries == 0 || h->entries > GPT_MAX_ENTRIES) {
    disk_screen(disk, "GPT: invalid number (%u) of partition entries.\n", h->entries);
    return false;
  }
  if (h->entry_size % 8 != 0 || h->entry_size < GPT_MIN_ENTRY_SIZE || h->entry_size > GPT_MAX_ENTRY_SIZE) {
    disk_screen(disk, "GPT: invalid partition entry size.\n");
    return false;
  }
  const uint64_t array_size = (uint64_t)h->entries * h->entry_size;
  if (array_size < GPT_MIN_ARRAY) {
    disk_screen(disk, "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n");
    return false;
  }
  uint64_t array_offset = 0;
  uint64_t first_usable = 0;
  // An LBA read from the disk may overflow when turned into bytes, so each product and the array's
  // end are checked for wrapping before they are compared.
  const bool fits = mul_u64(h->lba_table, sector_size, &array_offset) &&
                    mul_u64(h->lba_start, sector_size, &first_usable) && array_offset + array_size >= array_offset;
  // Example with 512-byte sectors, table LBA 2, 128 entries of 128 bytes and header size 92: the
  // array spans bytes 1024 to 17408, past the header's end at 604. A first usable LBA of 34 is
  // byte 17408 and passes; 33 is 16896 and fails.
  if (!fits || array_offset < (uint64_t)sector_size + h->size || array_offset + array_size > first_usable) {
    disk_screen(disk, "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                "Table Header and end before the FirstUsableLBA.\n");
    return false;
  }
  return true;
}

// Returns null for an unused or impossible entry as well as when memory runs out; otherwise the
// caller owns the record.
static part_desc *entry_to_partition(const disk_desc *disk, fs_bytes e, int index)
{
  uint8_t type[16];
  fs_copy16(e, GPT_ENTRY_TYPE, type);
  const uint64_t first = fs_le64(e, GPT_ENTRY_FIRST_LBA);
  const uint64_t last = fs_le64(e, GPT_ENTRY_LAST_LBA);
  // The end must fit 64 bits too: overlap tests add size to offset.
  uint64_t end;
  // The last LBA is inclusive, so the end is last + 1; UINT64_MAX is refused first because adding
  // 1 would wrap to 0. First 2048 and last 4095 at 512 bytes give offset 1048576, end 2097152 and
  // size 1048576.
  if (memcmp(type, zero_guid, sizeof(zero_guid)) == 0 || last <= first || last == UINT64_MAX ||
      !mul_u64(last + 1, disk->sector_size, &end))
    return nullptr;
  const uint64_t offset = first * disk->sector_size;
  const uint64_t size = end - offset;
  part_desc *part = part_desc_new(&arch_gpt);
  if (part == nullptr)
    return nullptr;
  // The slot number, gaps included: write_part_gpt puts order n back into slot n - 1.
  part->order = index + 1;
  memcpy(part->part_type_gpt, type, sizeof(type));
  fs_copy16(e, GPT_ENTRY_UNIQUE, part->part_uuid);
  part->part_offset = offset;
  part->part_size = size;
  part->status = STATUS_PRIM;
  uint8_t name[2 * GPT_NAME_UNITS];
  get_bytes(e, GPT_ENTRY_NAME, name, sizeof(name));
  const int copied = utf16_to_latin1(part->entry_name, name, GPT_NAME_UNITS);
  // entry_name must have room for GPT_NAME_UNITS characters plus this terminator, since a
  // full-length name comes back without one.
  part->entry_name[copied] = '\0';
  return part;
}

// Returns null when the table is refused or cannot be read, and also when an accepted one has no
// usable entry. The header is checked first, then the array it points to, and only then are
// entries turned into records; the caller gets the list.
part_list_node *read_part_gpt(disk_desc *disk, int saveheader)
{
  screen_buffer_reset(disk->messages.screen);
  const uint32_t sector_size = disk->sector_size;
  if (sector_size < 512)
    return nullptr;
  unsigned char *sector = static_cast<unsigned char *>(checked_malloc(sector_size));
  if (sector == nullptr)
    return nullptr;
  const fs_bytes v{sector, sector_size};
  if (!fs_read(disk, sector, sector_size, sector_size)) {
    free(sector);
    return nullptr;
  }
  if (!fs_match(v, GPT_HEADER_SIGNATURE, GPT_SIGNATURE, sizeof(GPT_SIGNATURE)))
    disk_screen(disk, "Bad GPT partition, invalid signature.\n");
  const gpt_header h = parse_header(v);
  if (disk_verbosity(disk) > 0)
    log_header(disk, &h);
  const bool valid = header_is_valid(disk, sector, &h);
  free(sector);
  if (!valid)
    return nullptr;
  const unsigned int array_size = h.entries * h.entry_size;
  unsigned char *array = static_cast<unsigned char *>(checked_malloc(array_size));
  // The product cannot overflow, because header_is_valid has already computed it with a check.
  // free accepts the null of a failed allocation.
  if (array == nullptr || !fs_read(disk, array, array_size, h.lba_table * sector_size)) {
    free(array);
    return nullptr;
  }
  // Covers the whole array, unused slots included, so one damaged slot refuses the table.
  if (gpt_crc32(array, array_size) != h.table_crc) {
    disk_screen(disk, "Bad GPT partition entries, invalid checksum.\n");
    free(array);
    return nullptr;
  }
  part_list_node *list = nullptr;
  for (uint32_t i = 0; i < h.entries; i++) {
    // Steps by the entry size the header gives, which may exceed 128; the view covers exactly one
    // slot.
    part_desc *part = entry_to_partition(disk, {array + (size_t)i * h.entry_size, h.entry_size}, (int)i);
    if (part == nullptr)
      continue;
    arch_gpt.check_part(disk, part, saveheader);
    // An image of a failing disk's readable start: what it holds of the
    // partition is still that partition.
    part_clip_to_medium(part, disk->disk_size);
    // Shown before the insertion, which may free the record as a duplicate.
    disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
    list = insert_or_free(list, part);
  }
  free(array);
  return list;
}

// Numbers the records 1, 2, 3 in list order, closing gaps: slots 1, 3 and 5 become 1, 2 and 3.
// Records with no size or an all-zero type keep their number.
part_list_node *init_part_order_gpt(const disk_desc * /*disk*/, part_list_node *list)
{
  int order = 1;
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    if (node->part->part_size != 0 && is_type_known_gpt(node->part))
      node->part->order = order++;
  }
  return list;
}
