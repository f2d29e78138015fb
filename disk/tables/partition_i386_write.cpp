// Writing the "Intel" table: the MBR and the chain of extended boot records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_write.h"
#include "disk/tables/mac_layout.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"
#include "disk/tables/sun_layout.h"

namespace {

enum { EXTENDED_TYPE = 0x05 };

bool is_extended_type(unsigned int type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The table and end mark occupy the first 512 bytes, so buffers are never smaller than that even
// when the disk reports a smaller sector size.
unsigned int table_sector_size(const disk_desc *disk)
{
  const uint32_t size = disk_sector_size(disk);
  return size > 512 ? size : 512;
}

// Cylinder, head and sector fields of a position; beyond cylinder 1023 the
// fields cannot hold it and take their largest values.
void put_chs(const disk_desc *disk, uint8_t *field, uint64_t offset)
{
  chs_position p;
  offset_to_chs(disk, offset, &p);
  // The clamp must come before the packing below, which keeps only ten bits of cylinder: cylinder
  // 1024 would otherwise be stored as 0.
  if (p.cylinder > 1023) {
    p.cylinder = 1023;
    p.head = disk->chs_geometry.heads_per_cylinder > 0 ? disk->chs_geometry.heads_per_cylinder - 1 : 0;
    p.sector = disk->chs_geometry.sectors_per_head;
  }
  field[MBR_CHS_HEAD] = (uint8_t)p.head;
  // The sector takes the low six bits and cylinder bits 8 and 9 the top two. Cylinder 700 (0x2BC)
  // with sector 5 gives 0x85 here and 0xBC in the cylinder byte.
  field[MBR_CHS_SECTOR] = (uint8_t)((p.sector & 0x3F) | ((p.cylinder >> 2) & 0xC0));
  field[MBR_CHS_CYLINDER] = (uint8_t)(p.cylinder & 0xFF);
}

// Converts bytes to whole sectors, rounding down, and saturates at 0xFFFFFFFF instead of wrapping,
// so an oversized value cannot turn into a small, plausible one.
uint32_t sectors_u32(uint64_t bytes, uint32_t sector_size)
{
  const uint64_t sectors = bytes / sector_size;
  return sectors > 0xFFFFFFFEULL ? 0xFFFFFFFFU : (uint32_t)sectors;
}

// A short write counts as a failure, just like an error return.
bool write_sector(disk_desc *disk, const uint8_t *sector, unsigned int size, uint64_t offset)
{
  return disk->pwrite(disk, sector, size, offset) == (int)size;
}

}  // namespace

// Fills one table entry. The CHS fields are absolute, but the first sector is counted from base: 0
// for the MBR, the EBR's own offset for a logical partition, the start of the extended partition
// for a link. A null part leaves an all-zero, empty entry.
void partition_to_i386_entry(const disk_desc *disk, uint8_t entry[MBR_ENTRY_SIZE], const part_desc *part, uint64_t base)
{
  memset(entry, 0, MBR_ENTRY_SIZE);
  if (part == nullptr)
    return;
  const uint32_t ss = disk_sector_size(disk);
  switch (part->status) {
  case STATUS_PRIM_BOOT:
    entry[MBR_ENTRY_STATUS] = MBR_BOOTABLE;
    entry[MBR_ENTRY_TYPE] = (uint8_t)part->part_type_i386;
    break;
  // Links in the chain are written with type 0x05 even when the extended partition itself is 0x0F
  // or 0x85.
  case STATUS_EXT_IN_EXT:
    entry[MBR_ENTRY_TYPE] = EXTENDED_TYPE;
    break;
  default:
    entry[MBR_ENTRY_TYPE] = (uint8_t)part->part_type_i386;
    break;
  }
  put_chs(disk, entry + MBR_ENTRY_START_CHS, part->part_offset);
  // The end field names the last sector, not the one after it. A size below one sector would put
  // the end before the start, so the start is used for both.
  const uint64_t last = part->part_size >= ss ? part->part_offset + part->part_size - ss : part->part_offset;
  put_chs(disk, entry + MBR_ENTRY_END_CHS, last);
  // The subtraction is unsigned, so a partition before base would wrap; it gets the saturated
  // value instead.
  put_le32(entry + MBR_ENTRY_FIRST_SECTOR,
           part->part_offset >= base ? sectors_u32(part->part_offset - base, ss) : 0xFFFFFFFFU);
  put_le32(entry + MBR_ENTRY_SECTOR_COUNT, sectors_u32(part->part_size, ss));
}

// Logs nothing when the sectors match. Both buffers must hold size bytes and include the whole
// table.
void compare_sectors_log(const disk_desc *disk, const uint8_t *original, const uint8_t *sector, unsigned int size)
{
  if (memcmp(original, sector, size) == 0)
    return;
  disk_info(disk, "\nSectors are different.\n");
  disk_info(disk, "buffer_org\n");
  for (int i = 0; i < MBR_ENTRIES; i++)
    log_i386_entry(disk, original + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE);
  disk_info(disk, "buffer\n");
  for (int i = 0; i < MBR_ENTRIES; i++)
    log_i386_entry(disk, sector + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE);
  // One line for each changed byte: offset, old value, new value, all in hex.
  for (unsigned int i = 0; i < size; i++) {
    if (original[i] != sector[i])
      disk_info(disk, "%02X %02X %02X\n", i, original[i], sector[i]);
  }
}

// Returns 0 on success and 1 when a read or write fails. With ro set, the sector is built and
// compared but not written. Syncing is left to the caller.
int write_mbr_i386(disk_desc *disk, const part_list_node *list, int ro)
{
  const int verbose = disk_verbosity(disk);
  if (verbose > 0)
    disk_log(disk, LOG_LEVEL_TRACE, "\nwrite_mbr_i386: starting...\n");
  const unsigned int size = table_sector_size(disk);
  std::vector<uint8_t> original(size, 0);
  // The old sector is needed for its boot code, so a failed read ends the work before anything is
  // written.
  if (disk->pread(disk, original.data(), size, 0) != (int)size) {
    disk_error(disk, "\nPartition: Read error\n");
    return 1;
  }
  std::vector<uint8_t> sector(size, 0);
  if (mbr_has_end_mark(original.data(), original.size())) {
    memcpy(sector.data(), original.data(), MBR_BOOT_CODE_SIZE);
  } else {
    fill_boot_code(sector.data());
    disk_info(disk, "Store new MBR code\n");
  }
  // A leftover Apple driver map or Sun label would make the disk read as that kind.
  if (memcmp(sector.data() + MAC_DRIVER_SIGNATURE, MAC_DRIVER_MAGIC, MAC_SIGNATURE_SIZE) == 0)
    memset(sector.data() + MAC_DRIVER_SIGNATURE, 0, MAC_SIGNATURE_SIZE);
  // Both signature clears come before the entries are filled in, so they cannot damage the new
  // table.
  sector[SUN_MAGIC_OFFSET] = sector[SUN_MAGIC_OFFSET + 1] = 0;
  // Slots that no record claims stay empty, which is how a partition dropped from the list
  // disappears from the disk.
  memset(sector.data() + MBR_TABLE_OFFSET, 0, MBR_ENTRIES * MBR_ENTRY_SIZE);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    switch (part->status) {
    case STATUS_PRIM:
    case STATUS_PRIM_BOOT:
    case STATUS_EXT:
      // Order is 1-based: order 3 lands two entries into the table. Other orders are skipped, and
      // if two records share an order the later one in the list wins.
      if (part->order >= 1 && part->order <= MBR_ENTRIES)
        partition_to_i386_entry(disk, sector.data() + MBR_TABLE_OFFSET + (part->order - 1) * MBR_ENTRY_SIZE, part,
                                0);
      break;
    case STATUS_LOG:
      break;
    // A record with any other status, such as a deleted one, is logged and left out, but the write
    // still goes ahead.
    default:
      disk_log(disk, LOG_LEVEL_CRITICAL, "write_mbr_i386: severe error\n");
      break;
    }
  }
  mbr_set_end_mark(sector.data());
  // A dry run logs the comparison whatever the verbosity, as that is its result.
  if (verbose > 0 || ro)
    compare_sectors_log(disk, original.data(), sector.data(), size);
  if (ro)
    return 0;
  return write_sector(disk, sector.data(), size, 0) ? 0 : 1;
}

// The extended record and the logical records, in disk order;
// false when the list has no usable extended record.
static bool logical_chain(const disk_desc *disk, const part_list_node *list, const part_desc **extended,
                          std::vector<const part_desc *> *logicals)
{
  *extended = nullptr;
  // The first record with an extended type wins; further ones are only logged.
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    if (node->part->status != STATUS_EXT)
      continue;
    if (!is_extended_type(node->part->part_type_i386))
      disk_log(disk, LOG_LEVEL_CRITICAL, "write_all_log_i386: STATUS_EXT with bad part_type\n");
    else if (*extended != nullptr)
      disk_log(disk, LOG_LEVEL_CRITICAL, "write_all_log_i386: pos_ext already defined\n");
    else
      *extended = node->part;
  }
  if (*extended == nullptr)
    return false;
  // Records are taken in list order without sorting, so the list must already be ordered by
  // offset; chain_fits refuses one that is not.
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (part->status == STATUS_LOG)
      logicals->push_back(part);
  }
  return true;
}

// Every logical partition lies inside the extended one, and its EBR needs
// the sector before it, after the end of the logical partition before it.
static bool chain_fits(const disk_desc *disk, const part_desc *ext, const std::vector<const part_desc *> &logicals)
{
  const uint32_t ss = disk_sector_size(disk);
  // With the extended partition at sector 2048, the first logical may start at 2049 at the
  // earliest, leaving 2048 for its EBR. If it ends just before sector 4096, the next may start at
  // 4097.
  for (size_t i = 0; i < logicals.size(); i++) {
    const uint64_t after = i == 0 ? ext->part_offset : logicals[i - 1]->part_offset + logicals[i - 1]->part_size;
    if (logicals[i]->part_offset < after + ss ||
        logicals[i]->part_offset + logicals[i]->part_size > ext->part_offset + ext->part_size) {
      chs_position p;
      offset_to_chs(disk, logicals[i]->part_offset - ss, &p);
      disk_error(disk, "nextext_start %lu/%u/%u %lu ? %lu\n", (unsigned long)p.cylinder, p.head, p.sector,
                (unsigned long)(logicals[i]->part_offset / ss - 1), (unsigned long)(after / ss));
      return false;
    }
  }
  return true;
}

// Having no extended partition counts as success. The fit is checked here as well as in
// write_part_i386, since this function can be called on its own.
int write_all_log_i386(disk_desc *disk, const part_list_node *list, int ro)
{
  const int verbose = disk_verbosity(disk);
  if (verbose > 0)
    disk_log(disk, LOG_LEVEL_TRACE, "write_all_log_i386: starting...\n");
  const part_desc *ext = nullptr;
  std::vector<const part_desc *> logicals;
  if (!logical_chain(disk, list, &ext, &logicals)) {
    if (verbose > 0)
      disk_info(disk, "No extended partition\n");
    return 0;
  }
  if (!chain_fits(disk, ext, logicals))
    return 1;
  const uint32_t ss = disk_sector_size(disk);
  const unsigned int size = table_sector_size(disk);
  std::vector<uint8_t> sector(size, 0);
  std::vector<uint8_t> original(size, 0);
  // The first EBR sits at the very start of the extended partition, however far away the first
  // logical is; later ones sit directly before their partition.
  uint64_t current = ext->part_offset;
  // An empty extended partition still gets a sector with a blank table, so an old chain there is
  // no longer followed.
  if (logicals.empty()) {
    mbr_set_end_mark(sector.data());
    return ro || write_sector(disk, sector.data(), size, current) ? 0 : 1;
  }
  int res = 0;
  for (size_t i = 0; i < logicals.size(); i++) {
    const part_desc *part = logicals[i];
    // An EBR keeps any code before its table.
    memset(sector.data(), 0, size);
    // Unlike in the MBR, a failed read is not fatal: the EBR is built without old code and
    // compared against zeros.
    if (disk->pread(disk, original.data(), size, current) == (int)size)
      memcpy(sector.data(), original.data(), MBR_BOOT_CODE_SIZE);
    else
      memset(original.data(), 0, size);
    // With the extended partition at sector 2048 and logicals at 4096 and 10240, the first EBR
    // stores 2048 for its partition and 8191 (10239 - 2048) for the link. The second EBR, at
    // 10239, stores 1.
    partition_to_i386_entry(disk, sector.data() + MBR_TABLE_OFFSET, part, current);
    uint64_t next = 0;
    if (i + 1 < logicals.size()) {
      const part_desc *following = logicals[i + 1];
      next = following->part_offset - ss;
      part_desc link;
      part_desc_copy(&link, ext);
      link.status = STATUS_EXT_IN_EXT;
      link.part_offset = next;
      // The link spans the next EBR and its partition, so it is one sector longer than the
      // partition.
      link.part_size = following->part_offset + following->part_size - next;
      if (verbose > 0) {
        chs_position p;
        offset_to_chs(disk, next, &p);
        disk_info(disk, "write_all_log_i386: CHS: %u/%u/%u,lba=%lu\n", p.cylinder, p.head, p.sector,
                 (unsigned long)((next - ext->part_offset) / ss));
      }
      partition_to_i386_entry(disk, sector.data() + MBR_TABLE_OFFSET + MBR_ENTRY_SIZE, &link, ext->part_offset);
    }
    mbr_set_end_mark(sector.data());
    if (verbose > 0 || ro)
      compare_sectors_log(disk, original.data(), sector.data(), size);
    // A failed write is remembered in the result, and the remaining EBRs are still attempted.
    if (!ro && !write_sector(disk, sector.data(), size, current))
      res = 1;
    // After the last logical next is 0, but the loop ends there, so sector 0 is never used as an
    // EBR position.
    current = next;
  }
  return res;
}

int write_part_i386(disk_desc *disk, const part_list_node *list, int ro)
{
  // A chain that cannot be written leaves the MBR as it was.
  const part_desc *ext = nullptr;
  std::vector<const part_desc *> logicals;
  // Without a usable extended record there is no chain to check and the MBR is written alone.
  if (logical_chain(disk, list, &ext, &logicals) && !chain_fits(disk, ext, logicals))
    return 1;
  int res = write_mbr_i386(disk, list, ro);
  // The chain is written only after the MBR succeeded.
  if (res == 0 && write_all_log_i386(disk, list, ro) != 0)
    res = 1;
  // The sync also runs after a failure, because some sectors may already have been written.
  if (!ro && disk->sync != nullptr)
    disk->sync(disk);
  return res;
}

int write_boot_code_i386(disk_desc *disk)
{
  const unsigned int size = table_sector_size(disk);
  std::vector<uint8_t> sector(size, 0);
  if (disk->pread(disk, sector.data(), size, 0) != (int)size)
    return 1;
  // The code is built in a separate buffer so that only its first MBR_BOOT_CODE_SIZE bytes reach
  // the sector and the existing partition table survives.
  uint8_t code[512];
  fill_boot_code(code);
  memcpy(sector.data(), code, MBR_BOOT_CODE_SIZE);
  mbr_set_end_mark(sector.data());
  if (!write_sector(disk, sector.data(), size, 0))
    return 1;
  if (disk->sync != nullptr)
    disk->sync(disk);
  return 0;
}

int erase_table_i386(disk_desc *disk)
{
  const unsigned int size = table_sector_size(disk);
  std::vector<uint8_t> sector(size, 0);
  if (disk->pread(disk, sector.data(), size, 0) != (int)size)
    return 1;
  // Only the four entries are cleared. Boot code and end mark stay as read, and EBRs elsewhere on
  // the disk are not touched.
  memset(sector.data() + MBR_TABLE_OFFSET, 0, MBR_ENTRIES * MBR_ENTRY_SIZE);
  if (!write_sector(disk, sector.data(), size, 0))
    return 1;
  if (disk->sync != nullptr)
    disk->sync(disk);
  return 0;
}

// Deleted, primary, primary bootable, logical and round again; a partition
// that cannot hold an EBR before it is never offered as logical.
void status_next_i386(const disk_desc *disk, part_desc *part)
{
  // The increment relies on the four statuses having consecutive values. A status outside that
  // range restarts at deleted.
  part->status = part->status >= STATUS_LOG || part->status < STATUS_DELETED ? STATUS_DELETED : part->status + 1;
  if (part->status == STATUS_LOG && !can_be_logical(disk, part))
    part->status = STATUS_DELETED;
}

void status_prev_i386(const disk_desc *disk, part_desc *part)
{
  // Stepping back from deleted, or from a status out of range, tries logical first; if the
  // partition cannot be logical, the check below moves on to primary bootable.
  part->status = part->status <= STATUS_DELETED || part->status > STATUS_LOG ? STATUS_LOG : part->status - 1;
  if (part->status == STATUS_LOG && !can_be_logical(disk, part))
    part->status = STATUS_PRIM_BOOT;
}
