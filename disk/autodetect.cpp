// Picks a disk's partition-table kind by trying each reader in turn.
#include <cstdlib>

#include "disk/log.h"
#include "disk/partition.h"
#include "disk/partition_internal.h"

// A lone type-0xEE entry only guards a GPT disk against old tools.
static bool is_protective_mbr(const part_list_node *list)
{
  return list != nullptr && list->next == nullptr && list->part->part_type_i386 == 0xEE;
}

// The list `arch` reads on `disk`, or null when this kind does not win.
static part_list_node *try_kind(disk_desc *disk, const arch_ops *arch)
{
  disk->arch = arch;
  part_list_node *list = arch->read_part(disk, 0, 0);
  if (arch == get_arch_none() && list != nullptr && list->part->upart_type == UP_UNK) {
    part_list_free(list);
    return nullptr;
  }
  if (arch == get_arch_i386() && is_protective_mbr(list)) {
    part_list_node *gpt = try_kind(disk, get_arch_gpt());
    if (gpt != nullptr) {
      part_list_free(list);
      return gpt;
    }
    disk->arch = arch;
  }
  return list;
}

void autodetect_arch(disk_desc *disk)
{
  static const arch_ops *(*const order[])(void) = {get_arch_i386, get_arch_none, get_arch_xbox,
                                                    get_arch_gpt,  get_arch_sun,  get_arch_mac};
  const arch_ops *saved_arch = disk->arch;
  const uint32_t saved_levels = log_set_levels(0);
  part_list_node *list = nullptr;
  for (const auto getter : order) {
    list = try_kind(disk, getter());
    if (list != nullptr)
      break;
  }
  if (list == nullptr)
    disk->arch = saved_arch;
  part_list_free(list);
  log_set_levels(saved_levels);
  if (disk->arch != nullptr)
    log_info("Partition table type (auto): %s\n", disk->arch->name);
}
