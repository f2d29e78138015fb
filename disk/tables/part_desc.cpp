/*
 * Creates, resets, copies and edits partition records. part_desc_new builds on part_desc_reset,
 * which gives a record its defaults but keeps part_offset, so a caller reusing a record sets the
 * offset itself. The text edits stay within the fixed arrays of the record.
 */
#include "disk/tables/part_desc.h"

#include <cstring>

#include "base/alloc.h"

const char part_clipped_text[] = "clipped to the end of the medium";

part_desc *part_desc_new(const arch_ops *arch)
{
  part_desc *part = static_cast<part_desc *>(checked_malloc(sizeof(part_desc)));
  if (part == nullptr)
    return nullptr;
  // Clears part_offset and the bytes behind the text terminators, which part_desc_reset leaves
  // alone.
  memset(part, 0, sizeof(*part));
  part_desc_reset(part, arch);
  return part;
}

void part_desc_reset(part_desc *part, const arch_ops *arch)
{
  part->part_size = 0;
  part->superblock_offset = 0;
  part->found_superblock_offset = 0;
  part->superblock_size = 0;
  part->blocksize = 0;
  part->part_type_i386 = 0;
  part->part_type_sun = 255;
  part->part_type_mac = 8;
  part->part_type_xbox = 0;
  memset(part->part_type_gpt, 0, sizeof(part->part_type_gpt));
  memset(part->part_uuid, 0, sizeof(part->part_uuid));
  part->upart_type = UP_UNK;
  part->status = STATUS_DELETED;
  part->order = 255;
  part->errcode = 0;
  part->label[0] = '\0';
  part->entry_name[0] = '\0';
  part->info[0] = '\0';
  part->arch = arch;
}

void part_desc_copy(part_desc *destination, const part_desc *source)
{
  memcpy(destination, source, sizeof(part_desc));
}

void set_part_label(part_desc *part, const char *text, int maximum)
{
  if (maximum <= 0) {
    part->label[0] = '\0';
    return;
  }
  if (maximum > (int)sizeof(part->label) - 1)
    maximum = (int)sizeof(part->label) - 1;
  int i;
  // The count is tested before the byte is read, so text needs no terminator within the first
  // maximum bytes.
  for (i = 0; i < maximum && text[i] != '\0'; i++)
    part->label[i] = text[i];
  part->label[i] = '\0';
}

bool part_clip_to_medium(part_desc *part, uint64_t medium_size)
{
  // The first test keeps the subtraction from wrapping, and comparing with the remainder avoids
  // overflowing offset + size. On a medium of 1000 bytes, offset 800 and size 300 leave 200.
  if (part->part_offset >= medium_size || part->part_size <= medium_size - part->part_offset)
    return false;
  part->part_size = medium_size - part->part_offset;
  const size_t used = strnlen(part->info, sizeof(part->info));
  if (used == 0)
    bounded_snprintf(part->info, sizeof(part->info), "%s", part_clipped_text);
  else if (used < sizeof(part->info))
    bounded_snprintf(part->info + used, sizeof(part->info) - used, ", %s", part_clipped_text);
  return true;
}
