/*
 * Fills the text, label and type fields of a part_desc for the probes, and logs where a file
 * system lies or how its geometry differs from the disk's. Superblock bytes come in through a
 * bounded view and go out into fixed-size fields. Nothing is kept between calls, so a later call
 * simply overwrites what an earlier one set: a probe that wants another GPT type sets it after
 * fs_set_linux_ids.
 */
#include "disk/kinds/probe_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/label_text.h"
#include "disk/text/screen.h"

void fs_copy16(fs_bytes b, size_t offset, uint8_t destination[16])
{
  // The copy is whole or not at all: with 10 bytes left in the view the destination becomes 16
  // zeros, not a partial value.
  if (b.data != nullptr && span_fits(b.size, offset, 16))
    memcpy(destination, b.data + offset, 16);
  else
    memset(destination, 0, 16);
}

void fs_set_label(part_desc *part, fs_bytes b, size_t offset, size_t length)
{
  label_bytes_to_utf8(b, offset, length, part->label, sizeof(part->label));
}

bool fs_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  // A negative error result and a short read both differ from count, so both give false; count
  // must fit an int.
  return disk->pread(disk, buffer, count, offset) == (int)count;
}

void fs_set_gpt_type(part_desc *part, const uint8_t guid[16])
{
  memcpy(part->part_type_gpt, guid, 16);
}

void fs_set_linux_ids(part_desc *part)
{
  part->part_type_i386 = 0x83;
  part->part_type_sun = 0x83;
  part->part_type_mac = 0x83;
  fs_set_gpt_type(part, GPT_BASIC_DATA);
}

void fs_set_info(part_desc *part, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  // Text longer than the field is cut and still ends in a zero byte.
  vsnprintf(part->info, sizeof(part->info), format, ap);
  va_end(ap);
}

void fs_warn_geometry(const disk_desc *disk, unsigned int heads, unsigned int sectors, const char *kind)
{
  const unsigned int disk_heads = disk->chs_geometry.heads_per_cylinder;
  const unsigned int disk_sectors = disk->chs_geometry.sectors_per_head;
  if (heads != disk_heads) {
    disk_show(disk, LOG_LEVEL_INFO, "Warning: Incorrect number of heads/cylinder %u (%s) != %u (HD)\n", heads, kind,
              disk_heads);
    disk_warning(disk, "heads/cylinder %u (%s) != %u (HD)\n", heads, kind, disk_heads);
  }
  if (sectors != disk_sectors) {
    disk_show(disk, LOG_LEVEL_INFO, "Warning: Incorrect number of sectors per track %u (%s) != %u (HD)\n", sectors,
              kind, disk_sectors);
    disk_warning(disk, "sect/track %u (%s) != %u (HD)\n", sectors, kind, disk_sectors);
  }
}

void fs_log_at(const disk_desc *disk, const part_desc *part, const char *format)
{
  chs_position position;
  // The position is computed from part_offset as it stands now, so a caller that moves the
  // partition must do so before logging.
  offset_to_chs(disk, part->part_offset, &position);
  disk_info(disk, format, position.cylinder, position.head, position.sector);
}
