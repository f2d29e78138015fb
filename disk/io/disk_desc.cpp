/*
 * Keeps the state of a disk record: its initial values, its buffers, its size and its geometry.
 * The size known in bytes leads and the cylinder count follows from it; only when no size is known
 * is it worked out from the geometry. Heads and sectors per track can then be taken from sector 0
 * through the partition-table type's own hook. The conversions between byte offsets and cylinder,
 * head and sector use whatever geometry the record holds at that moment, so a result is valid only
 * until the geometry changes.
 */
#include "disk/io/disk_desc.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"

// The buffer pointers are overwritten without being freed, so this is meant for a new record that
// owns no buffers yet.
void disk_desc_reset(disk_desc *disk)
{
  disk->autodetect = 0;
  disk->disk_size = 0;
  disk->offset = 0;
  disk->read_bounce = nullptr;
  disk->write_bounce = nullptr;
  disk->read_bounce_size = 0;
  disk->write_bounce_size = 0;
  disk->model = nullptr;
  disk->write_used = 0;
  disk->read_errors = 0;
  disk->read_failures = 0;
  disk->unreadable = nullptr;
  disk->unreadable_watcher = nullptr;
  disk->messages = disk_messages{};
  disk->description_text[0] = '\0';
  disk->description_short_text[0] = '\0';
  disk->unit = UNIT_CHS;
}

// Pointers and sizes are cleared along with the memory, so a second call does no harm and the
// bounce buffers can be grown again from nothing. Whatever the private record itself holds, such
// as an open handle, must be released before this.
void disk_private_free(disk_desc *disk)
{
  free(disk->private_data);
  disk->private_data = nullptr;
  free(disk->read_bounce);
  disk->read_bounce = nullptr;
  disk->read_bounce_size = 0;
  free(disk->write_bounce);
  disk->write_bounce = nullptr;
  disk->write_bounce_size = 0;
}

// A geometry with a zero head or sector count would divide by zero below.
static uint32_t heads_of(const disk_desc *disk)
{
  return disk->chs_geometry.heads_per_cylinder != 0 ? disk->chs_geometry.heads_per_cylinder : 1;
}

static uint32_t sectors_of(const disk_desc *disk)
{
  return disk->chs_geometry.sectors_per_head != 0 ? disk->chs_geometry.sectors_per_head : 1;
}

// Makes sure no stale bytes follow a short read: with 512 of 1024 bytes read, the second half is
// cleared. With DISK_SECTOR_RETRY the buffer is left alone, since the result then counts only up
// to the first failed sector and good data may lie after it.
int disk_pread_or_zero(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const int res = disk->pread(disk, buffer, count, offset);
  if ((disk->access_mode & DISK_SECTOR_RETRY) == 0) {
    // Capped at `count`, or the length passed to memset would wrap around.
    const unsigned int got = res <= 0 ? 0 : ((unsigned int)res > count ? count : (unsigned int)res);
    memset(static_cast<unsigned char *>(buffer) + got, 0, count - got);
  }
  return res;
}

// The fallback of 512 also keeps the divisions by this value from dividing by zero.
uint32_t disk_sector_size(const disk_desc *disk)
{
  return disk->sector_size != 0 ? disk->sector_size : 512;
}

// A product that does not fit in 64 bits gives 0, the same answer as a geometry with a zero field.
uint64_t chs_size_bytes(uint32_t sector_size, const chs_geometry_t *geometry)
{
  uint64_t size = 0;
  if (__builtin_mul_overflow((uint64_t)sector_size, (uint64_t)geometry->sectors_per_head, &size) ||
      __builtin_mul_overflow(size, (uint64_t)geometry->heads_per_cylinder, &size) ||
      __builtin_mul_overflow(size, (uint64_t)geometry->cylinders, &size))
    return 0;
  return size;
}

void disk_update_size(disk_desc *disk)
{
  if (disk->real_size != 0) {
    // Rounds down: 1 GiB with 255 heads, 63 sectors and 512-byte sectors gives 130 cylinders, and
    // the part of a cylinder left over is not counted.
    const uint64_t cylinders = disk->real_size / heads_of(disk) / sectors_of(disk) / disk_sector_size(disk);
    // A disk smaller than one cylinder gives 0 here and keeps the count it had.
    if (cylinders != 0 && cylinders != disk->chs_geometry.cylinders) {
      disk_log(disk, LOG_LEVEL_DEBUG, "Fix cylinder count for %s: number of cylinders %lu !=  %lu (calculated)\n",
               disk->device, (unsigned long)disk->chs_geometry.cylinders, (unsigned long)cylinders);
      disk->chs_geometry.cylinders = (uint32_t)cylinders;
    }
  } else if (disk->chs_geometry.cylinders != 0) {
    disk_warning(disk, "Fix disk size using CHS\n");
    disk->real_size = chs_size_bytes(disk->sector_size, &disk->chs_geometry);
  }
  // Even a disk smaller than one cylinder is given one.
  if (disk->chs_geometry.cylinders == 0)
    disk->chs_geometry.cylinders = 1;
  disk->disk_size = disk->real_size;
}

// Uses disk_size for the cylinder count, so disk_update_size has to run first. `found` stays zero
// when the table type has no hook or the hook finds nothing, and then 255 heads and 63 sectors are
// used.
void set_geometry_from_sector0(disk_desc *disk, const unsigned char *sector0)
{
  chs_geometry_t found = {0, 0, 0};
  if (disk->arch != nullptr && disk->arch->get_geometry_from_mbr != nullptr)
    disk->arch->get_geometry_from_mbr(disk, sector0, &found);
  // Marks the geometry as detected, which is what lets autoset_geometry work it out again later.
  disk->autodetect = 1;
  if (found.heads_per_cylinder != 0 && found.sectors_per_head != 0) {
    disk->chs_geometry.heads_per_cylinder = found.heads_per_cylinder;
    disk->chs_geometry.sectors_per_head = found.sectors_per_head;
  } else {
    disk->chs_geometry.heads_per_cylinder = 255;
    disk->chs_geometry.sectors_per_head = 63;
  }
  const uint64_t per_cylinder = (uint64_t)disk->chs_geometry.heads_per_cylinder * disk->chs_geometry.sectors_per_head;
  const uint64_t sectors = disk->disk_size / disk_sector_size(disk);
  // Rounds up, so a partial last cylinder counts: 1 GiB is 2097152 sectors, and at 16065 per
  // cylinder that gives 131.
  disk->chs_geometry.cylinders = (uint32_t)((sectors + per_cylinder - 1) / per_cylinder);
}

void autoset_geometry(disk_desc *disk)
{
  if (disk->autodetect == 0)
    return;
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(disk_sector_size(disk)));
  // Unless the whole sector was read, the geometry stays as it was.
  if (buffer != nullptr && disk->pread(disk, buffer, disk_sector_size(disk), 0) == (int)disk_sector_size(disk))
    set_geometry_from_sector0(disk, buffer);
  free(buffer);
}

void hd_update_all_geometry(const disk_list_node *list)
{
  for (const disk_list_node *node = list; node != nullptr; node = node->next)
    autoset_geometry(node->disk);
}

disk_desc *autoset_unit(disk_desc *disk)
{
  if (disk == nullptr)
    return nullptr;
  // These two tables place partitions by sector number, not by cylinder. With one head and one
  // sector per track, a cylinder is just a sector, so that case gets the same unit.
  const bool sectors_only = disk->arch != nullptr && disk->arch->name != nullptr &&
                            (strcmp(disk->arch->name, "Mac") == 0 || strcmp(disk->arch->name, "EFI GPT") == 0);
  if (sectors_only || (disk->chs_geometry.heads_per_cylinder == 1 && disk->chs_geometry.sectors_per_head == 1))
    disk->unit = UNIT_SECTOR;
  else
    disk->unit = UNIT_CHS;
  return disk;
}

// Sectors count from 1, cylinders and heads from 0, so `sector` must be at least 1. With 255 heads
// and 63 sectors, cylinder 1, head 0, sector 1 is 255 * 63 + 1 - 1 = 16065.
uint64_t chs_to_lba(const disk_desc *disk, uint32_t cylinder, uint32_t head, uint32_t sector)
{
  return ((uint64_t)cylinder * disk->chs_geometry.heads_per_cylinder + head) * disk->chs_geometry.sectors_per_head +
         sector - 1;
}

uint64_t chs_to_offset(const disk_desc *disk, const chs_position *position)
{
  return chs_to_lba(disk, position->cylinder, position->head, position->sector) * disk->sector_size;
}

// Offset 8225280 with 512-byte sectors is sector number 16065; with 63 sectors and 255 heads it
// comes back as sector 1, head 0, cylinder 1.
uint32_t offset_to_sector(const disk_desc *disk, uint64_t offset)
{
  return (uint32_t)((offset / disk_sector_size(disk)) % sectors_of(disk) + 1);
}

uint32_t offset_to_head(const disk_desc *disk, uint64_t offset)
{
  return (uint32_t)((offset / disk_sector_size(disk) / sectors_of(disk)) % heads_of(disk));
}

uint32_t offset_to_cylinder(const disk_desc *disk, uint64_t offset)
{
  return (uint32_t)(offset / disk_sector_size(disk) / sectors_of(disk) / heads_of(disk));
}

void offset_to_chs(const disk_desc *disk, uint64_t offset, chs_position *position)
{
  position->cylinder = offset_to_cylinder(disk, offset);
  position->head = offset_to_head(disk, offset);
  position->sector = offset_to_sector(disk, offset);
}

// Copies the description of a disk but not its operations, private data, bounce buffers or error
// counts. The device and model strings are shared, not duplicated, so they must outlive both
// records and be freed only once.
void disk_desc_take_shape(disk_desc *to, const disk_desc *from)
{
  to->disk_size = from->disk_size;
  to->real_size = from->real_size;
  to->offset = from->offset;
  to->chs_geometry = from->chs_geometry;
  to->autodetect = from->autodetect;
  to->access_mode = from->access_mode;
  to->unit = from->unit;
  to->sector_size = from->sector_size;
  to->arch = from->arch;
  to->device = from->device;
  to->model = from->model;
  to->messages = from->messages;
}
