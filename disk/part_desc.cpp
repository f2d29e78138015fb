/*
 * Creates, resets, copies and labels partition records. part_desc_new runs its fresh memory
 * through part_desc_reset, so a new record and a wiped one share the same defaults. The reset
 * leaves part_offset as it was, so a caller that needs a given start must set it.
 */
#include "disk/part_desc.h"

#include <cstring>

#include "disk/alloc.h"

part_desc *part_desc_new(const arch_ops *arch)
{
  part_desc *part = static_cast<part_desc *>(checked_malloc(sizeof(part_desc)));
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
  // The arch pointer is copied as a pointer, so both records share the same arch.
  memcpy(destination, source, sizeof(part_desc));
}

void set_part_label(part_desc *part, const char *text, int maximum)
{
  if (maximum <= 0) {
    part->label[0] = '\0';
    return;
  }
  // Keeps one byte free for the terminator below.
  if (maximum > (int)sizeof(part->label) - 1)
    maximum = (int)sizeof(part->label) - 1;
  int i;
  for (i = 0; i < maximum && text[i] != '\0'; i++)
    part->label[i] = text[i];
  part->label[i] = '\0';
}
