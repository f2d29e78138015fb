/*
 * Finds and recovers file systems by walking one null-terminated table of kind descriptors. A
 * known partition goes through a kind's own check, or through a generic one that reads its
 * superblock, tests it and only then reads the label. Probing runs that same check for each kind
 * in turn on a scratch copy and stops at the first match. The lost-partition search works on bytes
 * its caller has already read, and cheap filters on place, size and magic bytes come before a
 * kind's recover step. Table order therefore decides which kind wins when several would accept the
 * same bytes.
 */
#include <cstdlib>
#include <cstring>

#include "disk/alloc.h"
#include "disk/fs_kind.h"
#include "disk/log.h"

// Within one place, the search tries the kinds in this order.
const fs_kind *const fs_kinds[] = {
    &fs_kind_swap,    &fs_kind_lvm,     &fs_kind_fat,  &fs_kind_exfat,  &fs_kind_hpfs,     &fs_kind_os2mb,
    &fs_kind_ntfs,    &fs_kind_netware, &fs_kind_xfs,  &fs_kind_fatx,   &fs_kind_luks,     &fs_kind_md,
    &fs_kind_freebsd, &fs_kind_openbsd, &fs_kind_befs, &fs_kind_cramfs, &fs_kind_sysv4,    &fs_kind_lvm2,
    &fs_kind_sun_i386, &fs_kind_ext2,   &fs_kind_hfs,  &fs_kind_hfsp,   &fs_kind_jfs,      &fs_kind_rfs,
    &fs_kind_ufs,     nullptr,
};

const fs_kind *fs_kind_of_type(int upart_type)
{
  // UP_UNK is the end mark of the types lists, so it can never name a kind.
  if (upart_type == UP_UNK)
    return nullptr;
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    for (int t = 0; t < FS_KIND_TYPES && fs_kinds[i]->types[t] != UP_UNK; t++) {
      if (fs_kinds[i]->types[t] == upart_type)
        return fs_kinds[i];
    }
  }
  return nullptr;
}

int fs_kind_check(const fs_kind *kind, disk_desc *disk, part_desc *part, int verbose)
{
  if (kind->check != nullptr)
    return kind->check(disk, part, verbose);
  unsigned char *sb = static_cast<unsigned char *>(checked_malloc(kind->buffer_size));
  int result = 1;
  // The order matters: the test sees only a buffer that was allocated and read, and the label is
  // taken only from a superblock the test accepted.
  if (sb != nullptr && fs_read(disk, sb, kind->buffer_size, part->part_offset + kind->places[0]) &&
      kind->test(sb, part, disk, verbose, 0) == 0) {
    kind->read_label(fs_view(sb, kind->buffer_size), part, verbose);
    result = 0;
  }
  free(sb);
  return result;
}

const fs_kind *fs_kind_probe(disk_desc *disk, part_desc *part)
{
  // Every kind that does not match would say so on the log.
  const int was_muted = log_mute(1);
  const fs_kind *found = nullptr;
  part_desc scratch;
  for (int i = 0; fs_kinds[i] != nullptr && found == nullptr; i++) {
    part_desc_copy(&scratch, part);
    // Cleared for each kind, so that a check which returns 0 without setting a type does not count
    // as a match.
    scratch.upart_type = UP_UNK;
    scratch.label[0] = '\0';
    scratch.info[0] = '\0';
    if (fs_kind_check(fs_kinds[i], disk, &scratch, 0) == 0 && scratch.upart_type != UP_UNK)
      found = fs_kinds[i];
  }
  log_mute(was_muted);
  // The loop stops at the first match, so the scratch record still holds what that kind filled in.
  if (found != nullptr) {
    part->upart_type = scratch.upart_type;
    memcpy(part->label, scratch.label, sizeof(part->label));
    memcpy(part->info, scratch.info, sizeof(part->info));
    part->blocksize = scratch.blocksize;
  }
  return found;
}

bool fs_kind_magic_matches(const fs_kind *kind, fs_bytes sb)
{
  if (kind->magics[0].bytes == nullptr)
    return true;
  for (int i = 0; i < FS_KIND_MAGICS && kind->magics[i].bytes != nullptr; i++) {
    const fs_magic &magic = kind->magics[i];
    if (fs_match(sb, magic.offset, magic.bytes, magic.length))
      return true;
  }
  return false;
}

static bool searched_at(const fs_kind *kind, uint32_t place)
{
  if (kind->recover == nullptr && kind->recover_at == nullptr)
    return false;
  // The first place is compared with no zero test because 0 is a real position there. With places
  // {65536, 0} a kind is searched at 65536 and not at 0.
  if (kind->places[0] == place)
    return true;
  for (int i = 1; i < FS_KIND_PLACES && kind->places[i] != 0; i++) {
    if (kind->places[i] == place)
      return true;
  }
  return false;
}

bool fs_kind_recover_first(uint32_t place, disk_desc *disk, fs_bytes sb, part_desc *part, int verbose, int dump)
{
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    const fs_kind *kind = fs_kinds[i];
    // The size is tested before the view is made, so the view never reaches past the bytes that
    // were read.
    if (!searched_at(kind, place) || kind->buffer_size > sb.size ||
        !fs_kind_magic_matches(kind, fs_view(sb.data, kind->buffer_size)))
      continue;
    const int answer = kind->recover_at != nullptr ? kind->recover_at(disk, sb.data, part, verbose, dump, place)
                                                   : kind->recover(disk, sb.data, part, verbose, dump);
    if (answer == 0)
      return true;
  }
  return false;
}
