// The "Intel" kind: the classic MBR and its chain of extended boot records.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_layout.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"

static const unsigned int line_flags = PART_LINE_ORDER | PART_LINE_STATUS;

// Logical numbers start at 5; the walk stops before number 30.
enum { FIRST_LOGICAL = 5, LOGICAL_LIMIT = 30 };
// A chain may hold link-only records that do not advance the number: the
// walk also stops after this many extended boot records.
enum { EBR_READ_LIMIT = 64 };

// Id 0 is a real row here, so the null name alone marks the end. An id with no row, such as 0x08,
// has no name and log_i386_entry prints it as a number.
static const type_name_entry i386_types[] = {
    {0x00, "No partition"},
    {0x01, "FAT12"},
    {0x02, "XENIX root"},
    {0x03, "XENIX /usr"},
    {0x04, "FAT16 <32M"},
    {0x05, "extended"},
    {0x06, "FAT16 >32M"},
    {0x07, "HPFS - NTFS"},
    {0x09, "AIX data"},
    {0x0A, "OS/2 Boot Manager"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 LBA"},
    {0x0E, "FAT16 LBA"},
    {0x0F, "extended LBA"},
    {0x10, "OPUS"},
    {0x11, "hid. FAT12"},
    {0x12, "Compaq Diagnostics"},
    {0x14, "hid. FAT16 <32M"},
    {0x16, "hid. FAT16 >32M"},
    {0x17, "hid. HPFS/NTFS"},
    {0x18, "AST swap"},
    {0x19, "Willowtech Photon"},
    {0x1B, "hid. FAT32"},
    {0x1C, "hid. FAT32 LBA"},
    {0x1E, "hid. FAT16 LBA"},
    {0x20, "Willowsoft OFS1"},
    {0x24, "NEC MS-DOS 3.x"},
    {0x27, "Windows RE(store)"},
    {0x38, "Theos"},
    {0x3C, "PMagic recovery"},
    {0x40, "VENIX 80286"},
    {0x41, "PPC PReP Boot"},
    {0x42, "W2K Dynamic/SFS"},
    {0x50, "OnTrack DM RO"},
    {0x51, "OnTrack DM RW-NOVEL"},
    {0x52, "CP/M-Microport V/386"},
    {0x53, "OnTrack DM WO ???"},
    {0x54, "OnTrack DM DDO"},
    {0x55, "EZ-Drive"},
    {0x56, "GoldenBow VFeature"},
    {0x61, "SpeedStor"},
    {0x63, "Unixware, HURD, SCO"},
    {0x64, "NetWare 286"},
    {0x65, "NetWare 3.11+"},
    {0x67, "Novell"},
    {0x68, "Novell"},
    {0x69, "Novell"},
    {0x70, "DiskSecure MB"},
    {0x75, "PC/IX"},
    {0x80, "Minix v1.1-1.4a"},
    {0x81, "Minix / old Linux"},
    {0x82, "Linux Swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x86, "NT FAT16 V/S set"},
    {0x87, "HPFS FT mirror-V/S set"},
    {0x8E, "Linux LVM"},
    {0x93, "Amoeba"},
    {0x94, "Amoeba bad block"},
    {0xA0, "NoteBIOS save2disk"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA8, "Darwin UFS"},
    {0xA9, "NetBSD"},
    {0xAB, "Darwin boot"},
    {0xAF, "HFS"},
    {0xB7, "BSDI"},
    {0xB8, "BSDI swap"},
    {0xBC, "Acronis"},
    {0xBE, "Solaris boot"},
    {0xBF, "Solaris"},
    {0xC1, "secured FAT12"},
    {0xC4, "secured FAT16"},
    {0xC6, "sec. Huge-bad FAT16"},
    {0xC7, "Syrinx Boot-bad NTFS"},
    {0xD8, "CP/M-86"},
    {0xDB, "CP/M"},
    {0xDE, "Dell Utility"},
    {0xE1, "SpeedStor FAT12 ext"},
    {0xE3, "DOS RO"},
    {0xE4, "SpeedStor FAT16 ext"},
    {0xEB, "BeFS"},
    {0xEE, "EFI GPT"},
    {0xEF, "EFI (FAT-12/16/32)"},
    {0xF0, "Linux/PA-RISC boot"},
    {0xF1, "Storage Dimensions"},
    {0xF2, "DOS secondary"},
    {0xF4, "SpeedStor"},
    {0xFD, "Linux RAID"},
    {0xFE, "LANstep"},
    {0xFF, "Xenix bad block"},
    {0, nullptr},
};

static const arch_ops arch_i386 = {
    .name = "Intel",
    .option_name = "partition_i386",
    .status_help = "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
    .read_part = read_part_i386,
    .write_table = write_part_i386,
    .init_part_order = init_part_order_i386,
    .get_geometry_from_mbr = get_geometry_from_i386mbr,
    .check_part = check_part_i386,
    .write_boot_code = write_boot_code_i386,
    .status_prev = status_prev_i386,
    .status_next = status_next_i386,
    .test_structure = test_structure_i386,
    .get_type_id = get_type_id_i386,
    .set_type_id = set_type_id_i386,
    .init_structure = init_structure_i386,
    .erase_table = erase_table_i386,
    .type_name = type_name_i386,
    .is_type_known = is_type_known_i386,
};

const arch_ops *get_arch_i386(void) { return &arch_i386; }

// These three types are containers: they lead to a chain of boot records instead of holding a file
// system, so the reader, the type setter and the structure test treat them apart.
static bool is_extended_type(unsigned int type)
{
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// Fields of a 16-byte entry.
static fs_bytes entry_view(const uint8_t *e) { return {e, MBR_ENTRY_SIZE}; }
static unsigned int entry_status(const uint8_t *e) { return fs_u8(entry_view(e), MBR_ENTRY_STATUS); }
static unsigned int entry_type(const uint8_t *e) { return fs_u8(entry_view(e), MBR_ENTRY_TYPE); }
// The sector byte carries two fields: its low six bits are the sector, its top two are bits 8 and
// 9 of the cylinder.
static unsigned int chs_sector(const uint8_t *e, unsigned int chs)
{
  return fs_u8(entry_view(e), chs + MBR_CHS_SECTOR) & 0x3F;
}
static unsigned int chs_head(const uint8_t *e, unsigned int chs) { return fs_u8(entry_view(e), chs + MBR_CHS_HEAD); }
// Sector byte 0xC1 with cylinder byte 0xFF gives 0x300 | 0xFF = 1023, the largest cylinder the ten
// bits can hold.
static unsigned int chs_cylinder(const uint8_t *e, unsigned int chs)
{
  return ((fs_u8(entry_view(e), chs + MBR_CHS_SECTOR) & 0xC0) << 2) | fs_u8(entry_view(e), chs + MBR_CHS_CYLINDER);
}
static unsigned int entry_start_sector(const uint8_t *e) { return chs_sector(e, MBR_ENTRY_START_CHS); }
static unsigned int entry_start_head(const uint8_t *e) { return chs_head(e, MBR_ENTRY_START_CHS); }
static unsigned int entry_start_cylinder(const uint8_t *e) { return chs_cylinder(e, MBR_ENTRY_START_CHS); }
static unsigned int entry_end_sector(const uint8_t *e) { return chs_sector(e, MBR_ENTRY_END_CHS); }
static unsigned int entry_end_head(const uint8_t *e) { return chs_head(e, MBR_ENTRY_END_CHS); }
static unsigned int entry_end_cylinder(const uint8_t *e) { return chs_cylinder(e, MBR_ENTRY_END_CHS); }
static uint32_t entry_first_sector(const uint8_t *e) { return fs_le32(entry_view(e), MBR_ENTRY_FIRST_SECTOR); }
static uint32_t entry_sector_count(const uint8_t *e) { return fs_le32(entry_view(e), MBR_ENTRY_SECTOR_COUNT); }

const char *type_name_i386(const part_desc *part)
{
  return type_name_lookup(i386_types, part->part_type_i386);
}

bool is_type_known_i386(const part_desc *part)
{
  return part->part_type_i386 != 0x00 && part->part_type_i386 != 0xFF;
}

unsigned int get_type_id_i386(const part_desc *part) { return part->part_type_i386; }

// Returns 1 and leaves the part unchanged for a refused id. Extended types are refused because
// they describe a container, which a plain change of the id would not create.
int set_type_id_i386(part_desc *part, unsigned int id)
{
  if (id < 1 || id > 255 || is_extended_type(id))
    return 1;
  part->part_type_i386 = id;
  return 0;
}

// The texts begin with a newline because screen_entry prints them right after the partition's
// line. An unknown code is logged and gives an empty string, so the result is never null.
const char *errmsg_i386_entry2partition(const disk_desc *disk, int errcode)
{
  switch (errcode) {
  case I386_ERR_NONE:
    return "";
  case I386_ERR_START_SECTOR:
    return "\nWarning: Bad starting sector (CHS and LBA don't match)";
  case I386_ERR_END_SECTOR:
    return "\nWarning: Bad ending sector (CHS and LBA don't match)";
  case I386_ERR_START_HEAD:
    return "\nWarning: Bad starting head (CHS and LBA don't match)";
  case I386_ERR_END_HEAD:
    return "\nWarning: Bad ending head (CHS and LBA don't match)";
  case I386_ERR_END_BEFORE_START:
    return "\nPartition end < start !";
  case I386_ERR_BAD_RS:
    return "\nBad relative sector.";
  case I386_ERR_START_CYLINDER:
    return "\nWarning: Bad starting cylinder (CHS and LBA don't match)";
  case I386_ERR_END_CYLINDER:
    return "\nWarning: Bad ending cylinder (CHS and LBA don't match)";
  case I386_ERR_BAD_SECTOR_COUNT:
    return "\nBad sector count.";
  default:
    disk_log(disk, LOG_LEVEL_CRITICAL, "errmsg_i386_entry2partition: unhandled error\n");
    return "";
  }
}

void log_i386_entry(const disk_desc *disk, const uint8_t entry[MBR_ENTRY_SIZE])
{
  const char *name = type_name_lookup(i386_types, entry_type(entry));
  if (name != nullptr)
    disk_info(disk, " %-20s ", name);
  else
    disk_info(disk, " Sys=%02X               ", entry_type(entry));
  disk_info(disk, "%4u %3u %2u %4u %3u %2u %10lu %10lu\n", entry_start_cylinder(entry), entry_start_head(entry),
           entry_start_sector(entry), entry_end_cylinder(entry), entry_end_head(entry), entry_end_sector(entry),
           (unsigned long)entry_first_sector(entry), (unsigned long)entry_sector_count(entry));
}

// Whether CHS fields name the sector at byte `offset`. Beyond cylinder 1023
// the fields cannot hold the position: 1023 or the cylinder modulo 1024 pass.
static bool chs_matches(const disk_desc *disk, uint64_t offset, unsigned int cylinder, unsigned int head,
                        unsigned int sector, uint64_t *chs_sector)
{
  // CHS sectors count from 1, hence the - 1. With 255 heads and 63 sectors, 0/1/1 gives (0 * 255 +
  // 1) * 63 + 1 - 1 = 63, byte 32256 on 512-byte sectors. The number is stored even when the
  // fields do not match, so the caller can log it.
  const chs_geometry_t *g = &disk->chs_geometry;
  *chs_sector = ((uint64_t)cylinder * g->heads_per_cylinder + head) * g->sectors_per_head + sector - 1;
  const unsigned int real_cylinder = offset_to_cylinder(disk, offset);
  // For real cylinder 1500 the stored value may be 1023 or 1500 - 1024 = 476; head and sector are
  // not compared.
  if (real_cylinder > 1023)
    return cylinder == 1023 || cylinder == real_cylinder % 1024;
  return *chs_sector * disk->sector_size == offset;
}

// Fills part from one raw entry and returns 0 even when the entry looks bad; the problem goes to
// part->errcode. base is the byte position the entry's first sector counts from: 0 in the MBR, the
// extended partition's start for a link, the current boot record for a logical.
int i386_entry_to_partition(const uint8_t entry[MBR_ENTRY_SIZE], disk_desc *disk, part_desc *part, uint64_t base,
                            int status, int order, int saveheader)
{
  part_desc_reset(part, &arch_i386);
  part->part_type_i386 = entry_type(entry);
  part->part_offset = base + (uint64_t)entry_first_sector(entry) * disk->sector_size;
  part->part_size = (uint64_t)entry_sector_count(entry) * disk->sector_size;
  part->order = order;
  // A caller passing STATUS_PRIM lets the entry decide between extended, bootable and plain
  // primary; another status is taken as it is.
  if (status == STATUS_PRIM) {
    if (is_extended_type(entry_type(entry))) {
      part->status = STATUS_EXT;
      part->upart_type = UP_EXTENDED;
    } else {
      part->status = entry_status(entry) != 0 ? STATUS_PRIM_BOOT : STATUS_PRIM;
    }
  } else {
    part->status = status;
  }
  const chs_geometry_t *g = &disk->chs_geometry;
  // The first problem found is the one kept, since each later test stores its code only while err
  // is still none. The CHS fields are tested against the geometry first, then CHS is compared with
  // LBA.
  int err = I386_ERR_NONE;
  if (entry_start_sector(entry) == 0 || entry_start_sector(entry) > g->sectors_per_head)
    err = I386_ERR_START_SECTOR;
  else if (entry_end_sector(entry) == 0 || entry_end_sector(entry) > g->sectors_per_head)
    err = I386_ERR_END_SECTOR;
  else if (entry_start_head(entry) >= g->heads_per_cylinder)
    err = I386_ERR_START_HEAD;
  else if (entry_start_cylinder(entry) >= g->cylinders)
    err = I386_ERR_START_CYLINDER;
  else if (entry_end_head(entry) >= g->heads_per_cylinder)
    err = I386_ERR_END_HEAD;
  else if (entry_end_cylinder(entry) >= g->cylinders)
    err = I386_ERR_END_CYLINDER;
  const uint64_t sector_size = disk_sector_size(disk);
  uint64_t chs_sector = 0;
  if (!chs_matches(disk, part->part_offset, entry_start_cylinder(entry), entry_start_head(entry),
                   entry_start_sector(entry), &chs_sector)) {
    disk_error(disk, "BAD_RS LBA=%lu %lu\n", (unsigned long)(part->part_offset / sector_size), (unsigned long)chs_sector);
    if (err == I386_ERR_NONE)
      err = I386_ERR_BAD_RS;
  }
  // The end CHS names the last sector itself, so one sector is taken off. Start 63 with 16002
  // sectors ends at 16064, which is 0/254/63 with 255 heads: 254 * 63 + 62 = 16064.
  const uint64_t last_sector_offset = part->part_offset + part->part_size - disk->sector_size;
  if (!chs_matches(disk, last_sector_offset, entry_end_cylinder(entry), entry_end_head(entry),
                   entry_end_sector(entry), &chs_sector) &&
      err == I386_ERR_NONE)
    err = I386_ERR_BAD_SECTOR_COUNT;
  part->errcode = err;
  part->arch->check_part(disk, part, saveheader);
  return 0;
}

// Guesses the geometry from where the used entries end, as partitions traditionally end on the
// last head and sector of a cylinder. Returns 1, with geometry untouched, only when the end mark
// is absent; read_part_i386 uses that as its MBR test.
int get_geometry_from_i386mbr(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry)
{
  const fs_bytes v{sector, 512};
  if (!has_end_mark(v))
    return 1;
  chs_geometry_t found{0, 0, 0};
  for (int i = 0; i < MBR_ENTRIES; i++) {
    const uint8_t *e = sector + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE;
    if (entry_type(e) == 0)
      continue;
    if (entry_end_cylinder(e) > found.cylinders)
      found.cylinders = entry_end_cylinder(e);
    // Heads are numbered from 0, so end head 254 means 255 heads; sectors are numbered from 1 and
    // need no correction.
    if (entry_end_head(e) + 1 > found.heads_per_cylinder)
      found.heads_per_cylinder = entry_end_head(e) + 1;
    if (entry_end_sector(e) > found.sectors_per_head)
      found.sectors_per_head = entry_end_sector(e);
  }
  const unsigned int heads = found.heads_per_cylinder;
  const unsigned int sectors = found.sectors_per_head;
  // Other combinations suggest entries that do not end on a cylinder boundary, so the guess is
  // dropped and zeros are stored, still with result 0. 255 heads with 63 sectors is kept, 100 with
  // 63 is not; 32 sectors pass with any head count.
  const bool usual = sectors == 32 || (sectors == 63 && (heads == 16 || heads == 32 || heads == 64 || heads == 128 ||
                                                         heads == 240 || heads == 255));
  if (usual) {
    disk_info(disk, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
    *geometry = found;
  } else {
    if (heads != 0 || sectors != 0)
      disk_warning(disk, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
    *geometry = chs_geometry_t{0, 0, 0};
  }
  return 0;
}

// Tells a file system that starts at sector 0 from an MBR, as both can carry the same end mark. A
// FAT32 label needs two further signatures in the information sector the boot sector points to.
bool is_whole_disk_boot_sector(disk_desc *disk, const unsigned char *sector)
{
  const fs_bytes v{sector, 512};
  if (!has_end_mark(v))
    return false;
  if (fs_match(v, NTFS_BOOT_OEM_ID, "NTFS", 4) || fs_match(v, FAT16_BOOT_FS_TYPE, "FAT", 3))
    return true;
  if (!fs_match(v, FAT32_BOOT_FS_TYPE, "FAT32", 5))
    return false;
  const uint32_t sector_size = disk->sector_size;
  if (sector_size < 512)
    return false;
  unsigned char *info = static_cast<unsigned char *>(checked_malloc(sector_size));
  if (info == nullptr)
    return false;
  const fs_bytes iv{info, sector_size};
  const bool res = fs_read(disk, info, sector_size, (uint64_t)fs_le16(v, FAT32_BOOT_INFO_SECTOR) * sector_size) &&
                   fs_match(iv, FAT32_INFO_LEAD_SIGNATURE, "RRaA", 4) &&
                   fs_match(iv, FAT32_INFO_STRUCT_SIGNATURE, "rrAa", 4);
  free(info);
  return res;
}

static void screen_entry(disk_desc *disk, const part_desc *part)
{
  char line[PARTITION_LINE_SIZE];
  disk_screen(disk, "%s", partition_line(line, line_flags, disk, part));
  if (part->errcode != I386_ERR_NONE)
    disk_screen(disk, "%s", errmsg_i386_entry2partition(disk, part->errcode));
  disk_screen(disk, "\n");
}

// Only prints warnings; the list is not changed. It must see the list before test_logical adds
// logical records, whose status would fall into the error case.
static void test_MBR_data(const disk_desc *disk, const part_list_node *list)
{
  unsigned int bootable = 0;
  unsigned int dos_fat = 0;
  unsigned int extended = 0;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    switch (part->status) {
    case STATUS_PRIM_BOOT:
      bootable++;
      /* fall through */
    case STATUS_PRIM:
      if (part->part_type_i386 == 0x01 || part->part_type_i386 == 0x04 || part->part_type_i386 == 0x06)
        dos_fat++;
      break;
    case STATUS_EXT:
      extended++;
      break;
    default:
      disk_log(disk, LOG_LEVEL_CRITICAL, "test_MBR_data: severe error\n");
      break;
    }
  }
  if (dos_fat > 1)
    disk_screen(disk, "Partition Table contains two or more Primary DOS FAT partitions\n");
  if (extended > 1)
    disk_screen(disk, "Partition Table may contain only one Extended partition\n");
  if (bootable == 0)
    disk_screen(disk, "No partition is bootable\n");
  else if (bootable > 1)
    disk_screen(disk, "Only one partition must be bootable\n");
}

static void screen_pair(const char *message, disk_desc *disk, const part_desc *a, const part_desc *b)
{
  disk_screen(disk, "%s", message);
  disk_screen_line(disk, line_flags, a);
  disk_screen_line(disk, line_flags, b);
}

// Compares neighbours, relying on offset order. It runs before the logical partitions are added,
// because these lie inside the extended one and would be reported as conflicts. A partition
// starting exactly where the previous one ends is no conflict.
static void test_space_conflicts(const part_list_node *list, disk_desc *disk)
{
  for (const part_list_node *node = list; node != nullptr && node->next != nullptr; node = node->next) {
    const part_desc *a = node->part;
    const part_desc *b = node->next->part;
    if (b->part_offset < a->part_offset + a->part_size)
      screen_pair("Space conflict between the following two partitions\n", disk, a, b);
  }
}

// True when `inner` starts after `outer`'s start and ends no later than it.
static bool lies_inside(const part_desc *inner, const part_desc *outer)
{
  // The start must be strictly later, because the extended partition's first sector holds its own
  // boot record.
  return inner->part_offset > outer->part_offset &&
         inner->part_offset + inner->part_size <= outer->part_offset + outer->part_size;
}

// The order of arguments matters: part may lie apart from listed or within it, but not around it.
// With listed at 100-200, part 120-150 and 200-300 give false, 150-250 and 50-250 give true.
static bool overlaps_partly(const part_desc *listed, const part_desc *part)
{
  const uint64_t listed_end = listed->part_offset + listed->part_size;
  const uint64_t part_end = part->part_offset + part->part_size;
  const bool outside = listed_end <= part->part_offset || listed->part_offset >= part_end;
  const bool contains = listed->part_offset <= part->part_offset && listed_end >= part_end;
  return !outside && !contains;
}

// Reports oddities without stopping the walk. An ordinary boot record here holds one logical
// partition and at most one link to the next record, which prints nothing.
static void test_ebr_entries(const disk_desc *disk, const uint8_t *sector)
{
  unsigned int bootable = 0, links = 0, os2 = 0, hidden = 0, others = 0;
  for (int i = 0; i < MBR_ENTRIES; i++) {
    const uint8_t *e = sector + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE;
    const unsigned int type = entry_type(e);
    if (entry_status(e) == MBR_BOOTABLE)
      bootable++;
    if (type == 0)
      continue;
    if (is_extended_type(type))
      links++;
    else if (type == 0x0A)
      os2++;
    else if (type == 0x14 || type == 0x16 || type == 0x17)
      hidden++;
    else
      others++;
  }
  if (hidden > 0)
    disk_screen(disk, "Partition must not be hidden\n");
  if (os2 > 0)
    disk_screen(disk, "Multiboot must be a primary partition, not a logical\n");
  if (links > 1)
    disk_screen(disk, "A logical partition must not have more than one link to another logical partition\n");
  if (others > 1)
    disk_screen(disk, "A logical partition must contain only one partition\n");
  if (bootable > 0)
    disk_screen(disk, "Logical partition must not be bootable\n");
}

// Follows the chain from the extended partition and adds what it finds to list. An unreadable
// sector or one without the end mark ends the walk with the records gathered so far, so the
// returned list must replace the caller's in each case.
static part_list_node *test_logical(part_list_node *list, disk_desc *disk, int saveheader)
{
  const part_desc *extended = nullptr;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    if (node->part->status == STATUS_EXT)
      extended = node->part;
  }
  if (extended == nullptr)
    return list;
  // The list may free a duplicate record: keep the values the walk needs.
  const part_desc ext = *extended;
  uint64_t visited[EBR_READ_LIMIT];
  int reads = 0;
  uint64_t link_offset = ext.part_offset;
  int number = FIRST_LOGICAL;
  uint8_t sector[512];
  const fs_bytes v{sector, sizeof(sector)};
  bool have_link = true;
  while (have_link && number < LOGICAL_LIMIT && reads < EBR_READ_LIMIT) {
    // A link back to a record already read ends the walk; otherwise the same partitions would be
    // visited again until a limit stopped it.
    bool seen = false;
    for (int i = 0; i < reads; i++)
      seen = seen || visited[i] == link_offset;
    if (seen)
      break;
    visited[reads++] = link_offset;
    if (!fs_read(disk, sector, sizeof(sector), link_offset))
      return list;
    if (!has_end_mark(v)) {
      disk_screen(disk, "\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55\n");
      return list;
    }
    test_ebr_entries(disk, sector);
    // Kept apart because a link entry changes link_offset while later entries of this sector still
    // count from the present one.
    const uint64_t current = link_offset;
    have_link = false;
    for (int i = 0; i < MBR_ENTRIES; i++) {
      const uint8_t *e = sector + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE;
      if (entry_type(e) == 0)
        continue;
      part_desc *part = part_desc_new(&arch_i386);
      if (part == nullptr)
        break;
      if (is_extended_type(entry_type(e))) {
        // Links count from the extended partition's start, logicals from their own boot record.
        // With the extended at sector 2048, a logical entry of 2048 in its first record starts at
        // 4096; a link of 100000 leads to sector 102048, where a logical entry of 2048 starts at
        // 104096.
        i386_entry_to_partition(e, disk, part, ext.part_offset, STATUS_EXT_IN_EXT, number, saveheader);
        if (!lies_inside(part, &ext))
          screen_pair("Must be in extended partition\n", disk, &ext, part);
        for (const part_list_node *node = list; node != nullptr; node = node->next) {
          if (node->part->status == STATUS_EXT_IN_EXT && overlaps_partly(node->part, part))
            screen_pair("Logical partition must be in its own extended partition\n", disk, node->part, part);
        }
        // Taken before insert_or_free below, which may free part.
        link_offset = part->part_offset;
        have_link = true;
      } else {
        i386_entry_to_partition(e, disk, part, current, STATUS_LOG, number, saveheader);
        part_clip_to_medium(part, disk->disk_size);
        // A link does not advance the number: one listed after logical 5 carries 6, and so does
        // the logical found in the record it leads to.
        number++;
        if (!lies_inside(part, &ext))
          screen_pair("Space conflict between the following two partitions\n", disk, &ext, part);
      }
      list = insert_or_free(list, part);
    }
  }
  return list;
}

// Score of a head count: partitions starting on sector 1 of head 0 or 1,
// and those that also end on the last head.
static unsigned int geometry_score(const disk_desc *disk, const part_list_node *list)
{
  // A partition can earn two points, one for its start and one for its end. With 255 heads and 63
  // sectors, one from sector 63 to 16064 starts at 0/1/1 and ends on head 254, so it scores 2.
  unsigned int score = 0;
  const unsigned int heads = disk->chs_geometry.heads_per_cylinder;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (offset_to_sector(disk, part->part_offset) != 1 || offset_to_head(disk, part->part_offset) > 1)
      continue;
    score++;
    const uint64_t last_byte = part->part_offset + part->part_size - 1;
    if (part->part_size != 0 && offset_to_head(disk, last_byte) == heads - 1) {
      score++;
      if (disk_verbosity(disk) > 1)
        disk_log_partition(disk, part);
    }
  }
  if (score > 0)
    disk_info(disk, "get_geometry_from_list_part_aux head=%u nbr=%u\n", heads, score);
  return score;
}

unsigned int get_geometry_from_list_part(const disk_desc *disk, const part_list_node *list)
{
  static const unsigned int candidates[] = {8, 16, 32, 64, 128, 240, 255};
  // Head counts are tried on a copy, so the disk's own geometry stays as it was.
  disk_desc copy = *disk;
  unsigned int best_heads = disk->chs_geometry.heads_per_cylinder;
  unsigned int best_score = geometry_score(&copy, list);
  for (unsigned int heads : candidates) {
    copy.chs_geometry.heads_per_cylinder = heads;
    const unsigned int score = geometry_score(&copy, list);
    // A tie goes to the later, larger candidate: when 64 and 255 both reach the top score, 255 is
    // returned.
    if (score >= best_score) {
      best_score = score;
      best_heads = heads;
    }
  }
  return best_heads;
}

static bool is_power_of_two_cluster(unsigned int sectors_per_cluster)
{
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. The
  // range test also excludes 0, which this bit test alone would accept.
  return sectors_per_cluster >= 1 && sectors_per_cluster <= 128 &&
         (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
}

// Describes the whole disk as one bootable partition of the file system found. Nonzero means the
// check refused it, and the caller then frees part. Repairs go into copy; the check functions get
// both this and the untouched sector.
int whole_disk_partition(disk_desc *disk, part_desc *part, const unsigned char *sector)
{
  unsigned char copy[512];
  memcpy(copy, sector, sizeof(copy));
  const fs_bytes v{sector, 512};
  if (fs_match(v, FAT32_BOOT_FS_TYPE, "FAT32", 5))
    part->part_type_i386 = 0x0B;
  else if (fs_match(v, FAT16_BOOT_FS_TYPE, "FAT16", 5))
    part->part_type_i386 = 0x04;
  else if (fs_match(v, FAT16_BOOT_FS_TYPE, "FAT12", 5))
    part->part_type_i386 = 0x01;
  else if (fs_match(v, NTFS_BOOT_OEM_ID, "NTFS", 4))
    part->part_type_i386 = 0x07;
  else
    part->part_type_i386 = 0;
  part->part_offset = 0;
  part->part_size = disk->disk_size;
  part->order = 1;
  part->status = STATUS_PRIM_BOOT;
  // FAT and NTFS keep both fields at the same offsets.
  const unsigned int bytes_per_sector = fs_le16(v, FAT_BOOT_BYTES_PER_SECTOR);
  if (bytes_per_sector != 512 && bytes_per_sector != 1024 && bytes_per_sector != 2048 && bytes_per_sector != 4096) {
    copy[FAT_BOOT_BYTES_PER_SECTOR] = 0x00;
    copy[FAT_BOOT_BYTES_PER_SECTOR + 1] = 0x02;
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
  }
  if (!is_power_of_two_cluster(copy[FAT_BOOT_SECTORS_PER_CLUSTER])) {
    copy[FAT_BOOT_SECTORS_PER_CLUSTER] = disk->disk_size <= (4ULL << 30) ? 8 : 16;
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
  }
  switch (part->part_type_i386) {
  case 0x01:
  case 0x04:
  case 0x0B:
    return whole_disk_check_fat(disk, part, sector, copy);
  case 0x07:
    return whole_disk_check_ntfs(disk, part, sector, copy);
  default:
    return 0;
  }
}

// Reads sector 0, makes records of the entries in use, warns about them and then follows the
// extended partition's chain. Null can mean an unreadable or unmarked sector as well as an empty
// table.
part_list_node *read_part_i386(disk_desc *disk, int saveheader)
{
  screen_buffer_reset(disk->messages.screen);
  const unsigned int size = disk->sector_size > 512 ? disk->sector_size : 512;
  unsigned char *sector = static_cast<unsigned char *>(checked_malloc(size));
  if (sector == nullptr)
    return nullptr;
  part_list_node *list = nullptr;
  if (!fs_read(disk, sector, size, 0)) {
    disk_screen(disk, "\nPartition: Read error\n");
    free(sector);
    return nullptr;
  }
  // Has to precede the MBR path: such a boot sector passes the end mark test too, and its bytes
  // would be read as partition entries.
  if (is_whole_disk_boot_sector(disk, sector)) {
    part_desc *part = part_desc_new(&arch_i386);
    if (part != nullptr && whole_disk_partition(disk, part, sector) == 0)
      list = insert_or_free(list, part);
    else
      free(part);
    free(sector);
    return list;
  }
  chs_geometry_t geometry;
  if (get_geometry_from_i386mbr(disk, sector, &geometry) != 0) {
    disk_screen(disk, "\nPartition sector doesn't have the endmark 0xAA55\n");
    free(sector);
    return nullptr;
  }
  for (int i = 0; i < MBR_ENTRIES; i++) {
    const uint8_t *e = sector + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE;
    if (entry_type(e) == 0)
      continue;
    part_desc *part = part_desc_new(&arch_i386);
    if (part == nullptr)
      break;
    const int status = is_extended_type(entry_type(e)) ? STATUS_EXT : STATUS_PRIM;
    // Empty slots are skipped but still count, so the order is the slot number starting from 1.
    i386_entry_to_partition(e, disk, part, 0, status, i + 1, saveheader);
    part_clip_to_medium(part, disk->disk_size);
    if (disk_verbosity(disk) > 1)
      log_i386_entry(disk, e);
    screen_entry(disk, part);
    list = insert_or_free(list, part);
  }
  free(sector);
  // These two need the primary entries alone, so test_logical has to follow them.
  test_MBR_data(disk, list);
  test_space_conflicts(list, disk);
  list = test_logical(list, disk, saveheader);
  get_geometry_from_list_part(disk, list);
  return list;
}

// Primary and extended partitions share one count from 1, logical ones count from 5. A list of P,
// E, L, L, P is numbered 1, 2, 5, 6, 3. A record of another status keeps its order and is logged
// as an error.
part_list_node *init_part_order_i386(const disk_desc *disk, part_list_node *list)
{
  int primary = 1;
  int logical = FIRST_LOGICAL;
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    part_desc *part = node->part;
    switch (part->status) {
    case STATUS_PRIM:
    case STATUS_PRIM_BOOT:
    case STATUS_EXT:
      part->order = primary++;
      break;
    case STATUS_LOG:
      part->order = logical++;
      break;
    default:
      disk_log(disk, LOG_LEVEL_CRITICAL, "init_part_order_i386: severe error\n");
      break;
    }
  }
  return list;
}

// Returns 1 for two bootable records or a layout the four MBR slots cannot hold, else the result
// of the overlap test. The logical partitions together need one extended slot, so they must be
// neighbours: P, L, L, P uses three slots, while L, P, L has two runs and is refused.
int test_structure_i386(const disk_desc *disk, const part_list_node *list)
{
  unsigned int primaries = 0;
  unsigned int logical_runs = 0;
  bool bootable_seen = false;
  bool in_run = false;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    switch (part->status) {
    case STATUS_DELETED:
      break;
    case STATUS_PRIM_BOOT:
      if (bootable_seen)
        return 1;
      bootable_seen = true;
      /* fall through */
    case STATUS_PRIM:
      primaries++;
      in_run = false;
      break;
    case STATUS_LOG:
      if (is_extended_type(part->part_type_i386))
        return 1;
      if (!in_run) {
        logical_runs++;
        in_run = true;
      }
      break;
    default:
      disk_log(disk, LOG_LEVEL_CRITICAL, "test_structure_i386: severe error\n");
      break;
    }
  }
  if (logical_runs > 1 || logical_runs + primaries > 4)
    return 1;
  return test_structure_no_overlap(disk, list);
}

// Classic layouts put a logical partition's boot record one track before it, so a start on head 0
// leaves no room for it in that cylinder. A start at 0/1/1 would put that record on the MBR's own
// track.
bool can_be_logical(const disk_desc *disk, const part_desc *part)
{
  if (offset_to_head(disk, part->part_offset) == 0)
    return false;
  if (offset_to_cylinder(disk, part->part_offset) == 0 && offset_to_head(disk, part->part_offset) == 1 &&
      offset_to_sector(disk, part->part_offset) == 1)
    return false;
  return true;
}

static bool is_swap_or_lvm(const part_desc *part)
{
  return part->upart_type == UP_LINSWAP || part->upart_type == UP_LVM || part->upart_type == UP_LVM2;
}

// The first three records primary (the first that is neither swap nor LVM
// bootable), every later one logical.
static void layout_three_primaries(part_list_node *list)
{
  int index = 0;
  bool bootable_given = false;
  for (part_list_node *node = list; node != nullptr; node = node->next, index++) {
    part_desc *part = node->part;
    if (index >= 3) {
      part->status = STATUS_LOG;
    } else if (!bootable_given && !is_swap_or_lvm(part)) {
      part->status = STATUS_PRIM_BOOT;
      bootable_given = true;
    } else {
      part->status = STATUS_PRIM;
    }
  }
}

// Proposes statuses for the found records. Overlapping and foreign ones are set aside and keep the
// status they came with; for the rest, one logical run is tried first, then three primaries plus
// logicals, and if that fails the structure test too they are marked deleted.
void init_structure_i386(const disk_desc *disk, part_list_node *list)
{
  mark_overlapping(list);
  bool aligned = false;
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (part->arch != nullptr && part->arch != disk->arch)
      node->to_be_removed = 1;
    // One record with start and size on 1 MiB boundaries is enough to treat the disk as laid out
    // without regard to tracks, where can_be_logical's test tells nothing.
    if (part->part_offset % (1024 * 1024) == 0 && part->part_size % (1024 * 1024) == 0)
      aligned = true;
  }
  // New nodes around the same part records, so a status set through work also shows in list, while
  // the marks of the two lists are separate.
  part_list_node *work = unmarked_records(list);
  if (!aligned) {
    unsigned int primaries = 0;
    unsigned int blocks = 0;
    part_list_node *run_end = nullptr;
    bool in_run = false;
    for (part_list_node *node = work; node != nullptr; node = node->next) {
      if (can_be_logical(disk, node->part)) {
        if (!in_run)
          blocks++;
        in_run = true;
        run_end = node;
      } else {
        primaries++;
        in_run = false;
      }
    }
    if (disk_verbosity(disk) > 1)
      disk_info(disk, "\nRes: nbr_prim %u, nbr_log_block %u, vista_partition=%u\n", primaries, blocks, 0U);
    // A count of 4 may still fail: with N for a start that can't be logical and Y for one that
    // can, N Y Y N Y gives 2 primaries and 2 blocks, but only the last Y becomes logical, leaving
    // 4 primaries plus a run. The structure test below then refuses it.
    if (primaries + blocks <= 4) {
      // The working list's own marks tell the logical run from the rest.
      for (part_list_node *node = work; node != nullptr; node = node->next)
        node->to_be_removed = 0;
      // Walks back from the run's end and stops at the first record that cannot be logical, so
      // earlier runs become primary.
      for (part_list_node *node = run_end; node != nullptr && can_be_logical(disk, node->part); node = node->prev) {
        node->part->status = STATUS_LOG;
        node->to_be_removed = 1;
      }
      bool bootable_given = false;
      for (part_list_node *node = work; node != nullptr; node = node->next) {
        if (node->to_be_removed)
          continue;
        if (!bootable_given && !is_swap_or_lvm(node->part)) {
          node->part->status = STATUS_PRIM_BOOT;
          bootable_given = true;
        } else {
          node->part->status = STATUS_PRIM;
        }
      }
    }
  }
  // When the attempt above was skipped for too many blocks, the records still have their incoming
  // statuses, and these are kept if they pass the test.
  if (aligned || test_structure_i386(disk, work) != 0)
    layout_three_primaries(work);
  if (test_structure_i386(disk, work) != 0) {
    for (part_list_node *node = work; node != nullptr; node = node->next)
      node->part->status = STATUS_DELETED;
  }
  part_list_free_nodes(work);
}
