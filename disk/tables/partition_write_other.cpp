// What writing means for the kinds without a writer of their own.
#include "disk/io/disk_log.h"
#include "disk/tables/partition_write.h"

int write_part_none(disk_desc *, const part_list_node *, int) { return 0; }

int write_part_refused(disk_desc *disk, const part_list_node *, int ro)
{
  if (ro)
    return 0;
  disk_error(disk, "Write isn't available for the partition table type \"%s\".\n",
            disk->arch != nullptr ? disk->arch->name : "");
  return 1;
}

void status_toggle(const disk_desc *, part_desc *part)
{
  part->status = part->status == STATUS_PRIM ? STATUS_DELETED : STATUS_PRIM;
}
