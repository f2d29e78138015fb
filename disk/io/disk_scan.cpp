// Enumeration of the machine's disks and of its mounted partitions.
#include <cstdlib>
#include <cstring>

#include "disk/io/disk_desc.h"
#include "disk/io/disk_log.h"
#include "disk/io/lists.h"
#include "platform/block_device.h"

// Unlike sector sizes settle it at once. When both disks have a model the names decide, whatever
// the sizes; when neither has one, equal sizes count as the same medium. A model on one side alone
// is no match.
static bool same_medium(const disk_desc *a, const disk_desc *b)
{
  if (a->sector_size != b->sector_size)
    return false;
  if (a->model != nullptr && b->model != nullptr)
    return strcmp(a->model, b->model) == 0;
  if (a->model == nullptr && b->model == nullptr)
    return a->disk_size == b->disk_size;
  return false;
}

disk_list_node *disk_list_add_unique(disk_list_node *list, disk_desc *disk, const char *path)
{
  if (disk == nullptr)
    return list;
  // Disks with other sector sizes skip the medium comparison and are left to the device name check
  // of disk_list_add.
  if (disk->sector_size == 512) {
    for (const disk_list_node *node = list; node != nullptr; node = node->next) {
      if (same_medium(node->disk, disk)) {
        if (disk_verbosity(disk) > 1)
          disk_log(disk, LOG_LEVEL_VERBOSE, "%s is available but reject it to avoid duplicate disk.\n", path);
        disk_desc_release(disk);
        return list;
      }
    }
  }
  return disk_list_add(list, disk);
}

disk_list_node *disk_list_scan(disk_list_node *list, const arch_ops *arch, int flags)
{
  const bool keep_all = (flags & DISK_KEEP_ALL) != 0;
  // Taken before the loop, since the first disk added makes the list non-empty. A scan that starts
  // empty keeps disks of one model under different device names.
  const bool was_empty = list == nullptr;
  for (const std::string &path : platform_list_disks()) {
    disk_desc *disk = file_test_availability_win32(path.c_str(), arch, flags);
    if (was_empty || keep_all)
      list = disk_list_add(list, disk);
    else
      list = disk_list_add_unique(list, disk, path.c_str());
  }
  // Partitions come after the disks, so one that matches a listed disk is the one dropped.
  for (const std::string &path : platform_list_mounted_partitions()) {
    disk_desc *disk = file_test_availability_win32(path.c_str(), arch, flags);
    if (keep_all)
      list = disk_list_add(list, disk);
    else
      list = disk_list_add_unique(list, disk, path.c_str());
  }
  return list;
}
