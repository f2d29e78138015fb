// Picks a disk's partition-table kind by trying each reader in turn.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"

// A type-0xEE entry guards a GPT disk against old tools, alone or beside
// entries that mirror some GPT partitions (a hybrid MBR).
static bool has_gpt_guard(const part_list_node *list)
{
  for (; list != nullptr; list = list->next)
    if (list->part->part_type_i386 == 0xEE)
      return true;
  return false;
}

// Boot code that happens to end in 0x55AA reads as entries that lie far past
// the medium; a table has at least one partition that starts inside it. One
// that only runs past the end is an image of a failing disk's readable start,
// whose reader clipped the entry to the medium.
static bool has_partition_inside(const disk_desc *disk, const part_list_node *list)
{
  for (; list != nullptr; list = list->next) {
    const part_desc *part = list->part;
    if (part->part_size != 0 && part->part_offset < disk->disk_size)
      return true;
  }
  return false;
}

// The list `arch` reads on `disk`, or null when this kind does not win.
static part_list_node *try_kind(disk_desc *disk, const arch_ops *arch)
{
  disk->arch = arch;
  part_list_node *list = arch->read_part(disk, 0);
  if (arch == get_arch_none() && list != nullptr && list->part->upart_type == UP_UNK) {
    part_list_free(list);
    return nullptr;
  }
  if (arch == get_arch_i386() && has_gpt_guard(list)) {
    part_list_node *gpt = try_kind(disk, get_arch_gpt());
    if (gpt != nullptr) {
      part_list_free(list);
      return gpt;
    }
    disk->arch = arch;
  }
  if (arch == get_arch_i386() && list != nullptr && !has_partition_inside(disk, list)) {
    part_list_free(list);
    return nullptr;
  }
  return list;
}

// The geometry the table was written with, as the kind found reads it from
// sector 0: the one guessed when an image was opened, or the one the system
// reports for a disk, is not always it, and every entry would then show a
// false CHS warning.
static void settle_geometry(disk_desc *disk)
{
  if (disk->autodetect != 0) {
    autoset_geometry(disk);
    return;
  }
  if (disk->arch == nullptr || disk->arch->get_geometry_from_mbr == nullptr)
    return;
  const unsigned int size = disk_sector_size(disk);
  unsigned char *sector = static_cast<unsigned char *>(checked_malloc(size));
  chs_geometry_t found = {0, 0, 0};
  if (sector != nullptr && disk->pread(disk, sector, size, 0) == (int)size)
    disk->arch->get_geometry_from_mbr(disk, sector, &found);
  free(sector);
  if (found.heads_per_cylinder == 0 || found.sectors_per_head == 0)
    return;
  disk->chs_geometry.heads_per_cylinder = found.heads_per_cylinder;
  disk->chs_geometry.sectors_per_head = found.sectors_per_head;
  const uint64_t per_cylinder = (uint64_t)found.heads_per_cylinder * found.sectors_per_head * size;
  const uint64_t cylinders = disk->disk_size / per_cylinder;
  disk->chs_geometry.cylinders = cylinders == 0 ? 1 : (uint32_t)cylinders;
}

void autodetect_arch(disk_desc *disk)
{
  static const arch_ops *(*const order[])(void) = {get_arch_i386, get_arch_none, get_arch_xbox,
                                                    get_arch_gpt,  get_arch_sun,  get_arch_mac};
  // The kinds that do not win must not fill the log; what the view settles
  // is then the disk's.
  disk_desc quiet = disk_quiet_view(disk);
  part_list_node *list = nullptr;
  for (const auto getter : order) {
    list = try_kind(&quiet, getter());
    if (list != nullptr)
      break;
  }
  if (list == nullptr)
    quiet.arch = disk->arch;
  part_list_free(list);
  settle_geometry(&quiet);
  disk->arch = quiet.arch;
  disk->chs_geometry = quiet.chs_geometry;
  disk->autodetect = quiet.autodetect;
  if (disk->arch != nullptr)
    disk_info(disk, "Partition table type (auto): %s\n", disk->arch->name);
}
