/*
 * Holds the ordered list of kinds and the steps that walk it. A known upart_type leads to its kind
 * or name through type_of; a partition that may hold several kinds is walked with fs_kind_next_in
 * and tested with fs_kind_check. An unknown one goes through fs_kind_probe, which runs that same
 * check for each kind until one confirms. The lost-partition search instead hands bytes it has
 * already read to fs_kind_recover_first, which filters kinds by place, size and magic before
 * asking them. List order decides ties throughout, so moving a line can change which kind wins.
 */
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_kind.h"

// One line per kind, each the fs_kind_<name> its probe file defines. Within
// one place the search tries the kinds in this order, and a partition whose
// kind is unknown is probed in it.
#define FS_KINDS(X) \
  X(swap)           \
  X(lvm)            \
  X(fat)            \
  X(exfat)          \
  X(hpfs)           \
  X(os2mb)          \
  X(ntfs)           \
  X(netware)        \
  X(xfs)            \
  X(fatx)           \
  X(luks)           \
  X(md)             \
  X(freebsd)        \
  X(openbsd)        \
  X(befs)           \
  X(cramfs)         \
  X(sysv4)          \
  X(lvm2)           \
  X(sun_i386)       \
  X(ext2)           \
  X(hfs)            \
  X(hfsp)           \
  X(jfs)            \
  X(rfs)            \
  X(ufs)

#define FS_KIND_DECLARE(name) extern const fs_kind fs_kind_##name;
#define FS_KIND_ADDRESS(name) &fs_kind_##name,
// The list is expanded twice, so the declarations and the array cannot drift apart. The closing
// nullptr is what the loops below stop on.
FS_KINDS(FS_KIND_DECLARE)
const fs_kind *const fs_kinds[] = {FS_KINDS(FS_KIND_ADDRESS) nullptr};

// On failure `*kind` is left as it was, so callers set it to nullptr first. If two kinds gave the
// same type, the earlier in the list would answer.
static const fs_type *type_of(int upart_type, const fs_kind **kind)
{
  if (upart_type == UP_UNK)
    return nullptr;
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    for (const fs_type &type : fs_kinds[i]->types) {
      // A kind that fills all its slots has no UP_UNK entry; the array's end then stops the loop.
      if (type.upart_type == UP_UNK)
        break;
      if (type.upart_type == upart_type) {
        *kind = fs_kinds[i];
        return &type;
      }
    }
  }
  return nullptr;
}

const fs_kind *fs_kind_of_type(int upart_type)
{
  const fs_kind *kind = nullptr;
  type_of(upart_type, &kind);
  return kind;
}

const char *fs_type_name(int upart_type)
{
  const fs_kind *kind = nullptr;
  const fs_type *type = type_of(upart_type, &kind);
  return type != nullptr ? type->name : nullptr;
}

// A kind's place among the ones a partition may hold: rank, then table order.
static bool checked_before(const fs_kind *a, int a_index, const fs_kind *b, int b_index)
{
  return a->rank != b->rank ? a->rank < b->rank : a_index < b_index;
}

// Keeps no state between calls: each one rescans the list for the smallest kind that sorts after
// `after`. With kinds of rank 1, 0 and 1 at indexes 2, 5 and 7, the calls give 5, 2, 7, then
// nullptr.
const fs_kind *fs_kind_next_in(unsigned found_in, const fs_kind *after)
{
  int after_index = -1;
  for (int i = 0; after != nullptr && fs_kinds[i] != nullptr; i++) {
    if (fs_kinds[i] == after)
      after_index = i;
  }
  const fs_kind *next = nullptr;
  int next_index = -1;
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    const fs_kind *kind = fs_kinds[i];
    // The order is strict, so `after` does not sort before itself and is not returned again.
    if ((kind->found_in & found_in) == 0 || (after != nullptr && !checked_before(after, after_index, kind, i)))
      continue;
    if (next == nullptr || checked_before(kind, i, next, next_index)) {
      next = kind;
      next_index = i;
    }
  }
  return next;
}

probe_result fs_kind_check(const fs_kind *kind, disk_desc *disk, part_desc *part)
{
  if (kind->check != nullptr)
    return kind->check(disk, part);
  unsigned char *sb = static_cast<unsigned char *>(checked_malloc(kind->buffer_size));
  // Stands when the allocation or the read fails, so both are reported as a read error.
  probe_result result = probe_result::read_error;
  if (sb != nullptr && fs_read(disk, sb, kind->buffer_size, part->part_offset + kind->places[0])) {
    result = kind->test(disk, sb, part);
    if (result == probe_result::match)
      kind->read_label(fs_view(sb, kind->buffer_size), part);
  }
  free(sb);
  return result;
}

const fs_kind *fs_kind_probe(disk_desc *disk, part_desc *part)
{
  // Every kind that does not match would say so on the log.
  disk_desc quiet = disk_quiet_view(disk);
  const fs_kind *found = nullptr;
  part_desc scratch;
  for (int i = 0; fs_kinds[i] != nullptr && found == nullptr; i++) {
    // Copied afresh for each kind, because a test may write to the partition before it rejects it,
    // as test_BeFS does with the type.
    part_desc_copy(&scratch, part);
    scratch.upart_type = UP_UNK;
    scratch.label[0] = '\0';
    scratch.info[0] = '\0';
    if (fs_kind_check(fs_kinds[i], &quiet, &scratch) == probe_result::match && scratch.upart_type != UP_UNK)
      found = fs_kinds[i];
  }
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
  // The first place is compared before the loop because 0 is a real position there but ends the
  // list afterwards. Places {512, 0} therefore do not match place 0.
  if (kind->places[0] == place)
    return true;
  for (int i = 1; i < FS_KIND_PLACES && kind->places[i] != 0; i++) {
    if (kind->places[i] == place)
      return true;
  }
  return false;
}

probe_result fs_kind_recover_first(uint32_t place, disk_desc *disk, fs_bytes sb, part_desc *part)
{
  probe_result result = probe_result::no_match;
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    const fs_kind *kind = fs_kinds[i];
    // The size is compared first, so the view made for the magic test never reaches past the bytes
    // that were read.
    if (!searched_at(kind, place) || kind->buffer_size > sb.size ||
        !fs_kind_magic_matches(kind, fs_view(sb.data, kind->buffer_size)))
      continue;
    const probe_result answer =
        kind->recover_at != nullptr ? kind->recover_at(disk, sb.data, part, place) : kind->recover(disk, sb.data, part);
    if (answer == probe_result::match)
      return answer;
    // A kind that could not read the rest of its superblock does not keep
    // the next kinds from being asked.
    if (answer == probe_result::read_error)
      result = answer;
  }
  return result;
}
