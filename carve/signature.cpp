/*
 * Sorts format signatures into an index and finds the format whose signature and check accept a
 * block. register_signature queues signatures on the run's pending list, index_pending_signatures
 * files them into groups, and the probes read only those groups. A keyed group picks one byte
 * position of the block, and that byte's value picks the bucket, so a probe compares just the
 * signatures that can share that byte. The index owns its nodes until free_signature_index, but
 * not the signature bytes they point to.
 */
#include "carve/signature.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"

// Signatures without bytes sort first, then lower offsets, then smaller bytes. When one value is
// the start of another the two compare equal, so insert_sorted leaves them in the order they were
// registered.
int compare_signatures(const format_signature *a, const format_signature *b)
{
  if (a->length == 0 && b->length != 0)
    return -1;
  if (a->length != 0 && b->length == 0)
    return 1;
  // The unsigned difference is read as signed, so the order holds for offsets less than 2^31
  // apart.
  if (a->offset != b->offset)
    return (int32_t)(a->offset - b->offset);
  const uint32_t common = a->length < b->length ? a->length : b->length;
  for (uint32_t i = 0; i < common; i++) {
    if (a->value[i] != b->value[i])
      return a->value[i] < b->value[i] ? -1 : 1;
  }
  return 0;
}

// Inserts `sig` into the null-ended list at `*first` before the first element
// that compares greater, so equal elements keep their insertion order.
static void insert_sorted(format_signature **first, format_signature *sig)
{
  format_signature *prev = nullptr;
  format_signature *cur = *first;
  while (cur != nullptr && compare_signatures(cur, sig) <= 0) {
    prev = cur;
    cur = cur->next;
  }
  sig->prev = prev;
  sig->next = cur;
  if (cur != nullptr)
    cur->prev = sig;
  if (prev != nullptr)
    prev->next = sig;
  else
    *first = sig;
}

void register_signature(uint32_t offset, const void *value, uint32_t length, signature_check check,
                        format_stats *stats)
{
  carve_run *run = carve_run_of(stats);
  if (run == nullptr)
    return;
  format_signature *sig = (format_signature *)checked_malloc(sizeof(format_signature));
  if (sig == nullptr) {
    // Nothing is returned to the caller, so the lost signature is reported through the run.
    run->short_of_memory = true;
    return;
  }
  // Only the pointer is kept: the bytes must outlive the index.
  sig->value = (const unsigned char *)value;
  sig->length = length;
  sig->offset = offset;
  sig->check = check;
  sig->stats = stats;
  // No probe sees the signature until index_pending_signatures has moved it into a group.
  insert_sorted(&run->index.pending_first, sig);
}

static signature_group *new_group(uint32_t key_offset, uint32_t keyed)
{
  // The buckets and the filled bits are not set here; they start empty because checked_malloc
  // gives zeroed memory.
  signature_group *group = (signature_group *)checked_malloc(sizeof(signature_group));
  if (group == nullptr)
    return nullptr;
  group->key_offset = key_offset;
  group->keyed = keyed;
  return group;
}

// Files `sig` into bucket `bucket` of `group`.
static void file_signature(signature_group *group, unsigned int bucket, format_signature *sig)
{
  insert_sorted(&group->buckets[bucket], sig);
  // One bit per bucket lets a probe pass over an empty bucket without reading its list. Bucket 80
  // is bit 16 of word 1.
  group->filled[bucket / 64] |= (uint64_t)1 << (bucket % 64);
}

// Links `group` before `before`, or at the end when `before` is null.
static void link_group(signature_index *index, signature_group *group, signature_group *before,
                       signature_group *last)
{
  // The last group is used only when there is none to insert before; an empty index passes null
  // for both.
  if (before != nullptr) {
    group->next = before;
    group->prev = before->prev;
    if (before->prev != nullptr)
      before->prev->next = group;
    else
      index->groups_first = group;
    before->prev = group;
    return;
  }
  group->prev = last;
  group->next = nullptr;
  if (last != nullptr)
    last->next = group;
  else
    index->groups_first = group;
}

// Keyed groups stay in ascending order of key offset: a signature joins the first group at or past
// its offset if its bytes cover the key position, or else gets a new group just before it. False
// means there was no memory for the group; the signature is then in no list and still the caller's
// to free.
bool index_signature(signature_index *index, format_signature *sig)
{
  // The old links belong to the pending list, so the caller must have read the next signature
  // before this call.
  sig->next = nullptr;
  sig->prev = nullptr;
  signature_group *last = nullptr;
  for (signature_group *group = index->groups_first; group != nullptr; group = group->next) {
    last = group;
    if (sig->length == 0) {
      // All signatures without bytes share one group and its bucket 0, as they have no byte to be
      // sorted by.
      if (!group->keyed) {
        file_signature(group, 0, sig);
        return true;
      }
      continue;
    }
    if (!group->keyed || group->key_offset < sig->offset)
      continue;
    // A signature of 4 bytes at offset 4 covers key position 6 and is filed under its byte 2. For
    // key position 10 the difference is 6, so it needs a group of its own at offset 4.
    if (group->key_offset - sig->offset < sig->length) {
      file_signature(group, sig->value[group->key_offset - sig->offset], sig);
      return true;
    }
    signature_group *inserted = new_group(sig->offset, 1);
    if (inserted == nullptr)
      return false;
    link_group(index, inserted, group, nullptr);
    file_signature(inserted, sig->value[0], sig);
    return true;
  }
  // No group could take it: the index is empty, or each keyed group has a key before this offset,
  // or the group for signatures without bytes does not exist yet.
  signature_group *appended = new_group(sig->offset, sig->length != 0 ? 1 : 0);
  if (appended == nullptr)
    return false;
  link_group(index, appended, nullptr, last);
  file_signature(appended, sig->length != 0 ? sig->value[0] : 0, sig);
  return true;
}

bool index_pending_signatures(signature_index *index)
{
  format_signature *sig = index->pending_first;
  // The list is detached first, so the index holds no link to a signature that is freed below.
  index->pending_first = nullptr;
  bool all = true;
  while (sig != nullptr) {
    format_signature *next = sig->next;
    if (!index_signature(index, sig)) {
      // A signature that could not be filed is dropped and the rest still go in; the false answer
      // tells the caller that the index is incomplete.
      free(sig);
      all = false;
    }
    sig = next;
  }
  return all;
}

static void free_signature_list(format_signature *sig)
{
  while (sig != nullptr) {
    format_signature *next = sig->next;
    free(sig);
    sig = next;
  }
}

void free_signature_index(signature_index *index)
{
  signature_group *group = index->groups_first;
  while (group != nullptr) {
    signature_group *next = group->next;
    for (unsigned int i = 0; i < SIGNATURE_BUCKETS; i++)
      free_signature_list(group->buckets[i]);
    free(group);
    group = next;
  }
  // Both list heads are cleared, so the index can be filled again and a second call frees nothing.
  index->groups_first = nullptr;
  free_signature_list(index->pending_first);
  index->pending_first = nullptr;
}

// The first signature of `group` whose bytes match the block and whose check
// accepts it; `keyed_bytes`, when given, is set once a signature's bytes are met.
static inline __attribute__((always_inline)) const format_signature *
probe_group(const signature_group *group, const unsigned char *block, unsigned int read_size,
            unsigned int safe_header_only, const file_recovery *current, file_recovery *fresh, bool *keyed_bytes)
{
  unsigned int bucket = 0;
  if (group->keyed) {
    // Each signature in the group covers the key position, so none can fit in a block that ends
    // before it.
    if (group->key_offset >= read_size)
      return nullptr;
    bucket = block[group->key_offset];
  }
  if ((group->filled[bucket / 64] & ((uint64_t)1 << (bucket % 64))) == 0)
    return nullptr;
  for (const format_signature *sig = group->buckets[bucket]; sig != nullptr; sig = sig->next) {
    if (sig->length != 0) {
      // The sum is taken in 64 bits so that a large offset cannot wrap and pass the test. A
      // signature that runs past the block is skipped, and a shorter one later in the bucket may
      // still match.
      if ((uint64_t)sig->offset + sig->length > read_size)
        continue;
      if (memcmp(block + sig->offset, sig->value, sig->length) != 0)
        continue;
      // Set before the check runs, so it stays true even when the check then refuses the block.
      if (keyed_bytes != nullptr)
        *keyed_bytes = true;
    }
    // A refusal moves on to the next signature in the bucket, so several formats can share the
    // same leading bytes.
    if (sig->check(block, read_size, safe_header_only, current, fresh) != SIGNATURE_NO_MATCH)
      return sig;
  }
  return nullptr;
}

// The probe: `keyed` false leaves the keyed groups out. The keyed groups come
// first: a block that a specific format's header check accepts belongs to that
// format even when it also reads as text; the checks without signature bytes
// (the generic text kinds) take only what no keyed check claims.
static inline __attribute__((always_inline)) format_stats *probe(const signature_index *index, const unsigned char *block, unsigned int read_size,
                           unsigned int safe_header_only, const file_recovery *current, file_recovery *fresh,
                           bool keyed, bool *keyed_bytes)
{
  const format_signature *found = nullptr;
  if (keyed)
    for (const signature_group *group = index->groups_first; group != nullptr && found == nullptr; group = group->next)
      if (group->keyed)
        found = probe_group(group, block, read_size, safe_header_only, current, fresh, keyed_bytes);
  for (const signature_group *group = index->groups_first; group != nullptr && found == nullptr; group = group->next)
    if (!group->keyed)
      found = probe_group(group, block, read_size, safe_header_only, current, fresh, keyed_bytes);
  if (found == nullptr)
    return nullptr;
  // Set only on a match; without one this field of the fresh record is left alone.
  fresh->stats = found->stats;
  return found->stats;
}

format_stats *probe_signatures(const signature_index *index, const unsigned char *block, unsigned int read_size,
                               unsigned int safe_header_only, const file_recovery *current, file_recovery *fresh)
{
  return probe(index, block, read_size, safe_header_only, current, fresh, true, nullptr);
}

format_stats *probe_signatures_noting(const signature_index *index, const unsigned char *block, unsigned int read_size,
                                      unsigned int safe_header_only, const file_recovery *current,
                                      file_recovery *fresh, bool *keyed_bytes)
{
  // The flag is only ever raised here, so the caller must clear it before each probe.
  return probe(index, block, read_size, safe_header_only, current, fresh, true, keyed_bytes);
}

format_stats *probe_unkeyed_signatures(const signature_index *index, const unsigned char *block,
                                       unsigned int read_size, unsigned int safe_header_only,
                                       const file_recovery *current, file_recovery *fresh)
{
  // This agrees with the full probe only where no keyed signature's bytes lie in the block, which
  // is what keyed_sectors_none_at tells.
  return probe(index, block, read_size, safe_header_only, current, fresh, false, nullptr);
}

int block_check_size(const unsigned char * /*buffer*/, unsigned int /*buffer_size*/, file_recovery *rec)
{
  // Carving goes on until the file reaches its calculated size, then the surplus of the last block
  // is cut: 1536 bytes against a calculated 1300 end as 1300.
  if (rec->file_size < rec->calculated_file_size)
    return BLOCK_CONTINUE;
  rec->file_size = rec->calculated_file_size;
  return BLOCK_END;
}

void final_check_size(file_recovery *rec)
{
  // A longer file is trimmed, while one that stopped short gets size 0: with 1300 calculated, 1536
  // becomes 1300 and 1000 becomes 0.
  if (rec->file_size >= rec->calculated_file_size)
    rec->file_size = rec->calculated_file_size;
  else
    rec->file_size = 0;
}
