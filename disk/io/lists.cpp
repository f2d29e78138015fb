/*
 * Keeps doubly linked lists without a separate list object: a call that may change the head
 * answers the new one, which the caller must store. Disks stay in order of arrival and belong to
 * their list. Partitions are sorted by offset, then size, by part_list_insert, on which the
 * filtering and sorting calls are built and whose order the overlap check needs. Partition records
 * can be shared between lists, hence one call that frees them with the nodes and one that frees
 * the nodes alone.
 */
#include "disk/io/lists.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

void disk_desc_release(disk_desc *disk)
{
  if (disk == nullptr)
    return;
  // Runs first, while the texts and the record still exist; it must leave the record itself to the
  // free below.
  if (disk->clean != nullptr)
    disk->clean(disk);
  free(disk->device);
  free(disk->model);
  free(disk);
}

// Takes `disk` over in every case: a device name already listed, or no memory for a node, releases
// it, so the caller must not use it afterwards.
disk_list_node *disk_list_add(disk_list_node *list, disk_desc *disk)
{
  if (disk == nullptr)
    return list;
  disk_list_node *tail = nullptr;
  for (disk_list_node *node = list; node != nullptr; node = node->next) {
    if (strcmp(node->disk->device, disk->device) == 0) {
      disk_desc_release(disk);
      return list;
    }
    tail = node;
  }
  disk_list_node *node = static_cast<disk_list_node *>(checked_malloc(sizeof(disk_list_node)));
  if (node == nullptr) {
    disk_desc_release(disk);
    return list;
  }
  node->disk = disk;
  node->prev = tail;
  node->next = nullptr;
  if (tail == nullptr)
    return node;
  tail->next = node;
  return list;
}

int disk_list_free(disk_list_node *list)
{
  int write_used = 0;
  while (list != nullptr) {
    disk_list_node *next = list->next;
    // Gathered before the release frees the descriptor; the answer is non-zero when any disk had
    // it set.
    write_used |= list->disk->write_used;
    disk_desc_release(list->disk);
    free(list);
    list = next;
  }
  return write_used;
}

// True when `part` belongs before `node` in the list order.
static bool part_goes_before(const part_desc *part, const part_desc *node, int force)
{
  if (part->part_offset != node->part_offset)
    return part->part_offset < node->part_offset;
  if (part->part_size != node->part_size)
    return part->part_size < node->part_size;
  // Without force a tie stops the walk at the first node of equal offset and size, where
  // part_list_insert can compare the two. With force ties are ordered by superblock offset, and
  // full equals go after those listed.
  if (force == 0)
    return true;
  return part->found_superblock_offset < node->found_superblock_offset;
}

// Not symmetric: a new record of type UP_UNK matches any listed type, but a listed UP_UNK does not
// match a known new one.
static bool part_is_same(const part_desc *listed, const part_desc *part)
{
  return listed->part_offset == part->part_offset && listed->part_size == part->part_size &&
         listed->part_type_i386 == part->part_type_i386 && listed->part_type_mac == part->part_type_mac &&
         listed->part_type_sun == part->part_type_sun && listed->part_type_xbox == part->part_type_xbox &&
         (listed->upart_type == part->upart_type || part->upart_type == UP_UNK);
}

part_list_node *part_list_insert(part_list_node *list, part_desc *part, int force, int *already_present)
{
  part_list_node *prev = nullptr;
  part_list_node *node = list;
  while (node != nullptr && !part_goes_before(part, node->part, force)) {
    prev = node;
    node = node->next;
  }
  if (force == 0 && node != nullptr && part_is_same(node->part, part)) {
    // A partition found again revives its deleted entry; any other status is kept.
    if (node->part->status == STATUS_DELETED)
      node->part->status = part->status;
    if (already_present != nullptr)
      *already_present = 1;
    return list;
  }
  part_list_node *created = static_cast<part_list_node *>(checked_malloc(sizeof(part_list_node)));
  if (created == nullptr) {
    if (already_present != nullptr)
      *already_present = -1;
    return list;
  }
  created->part = part;
  created->prev = prev;
  created->next = node;
  created->to_be_removed = 0;
  if (node != nullptr)
    node->prev = created;
  if (already_present != nullptr)
    *already_present = 0;
  if (prev == nullptr)
    return created;
  prev->next = created;
  return list;
}

void part_list_free(part_list_node *list)
{
  while (list != nullptr) {
    part_list_node *next = list->next;
    free(list->part);
    free(list);
    list = next;
  }
}

// For lists that borrow their records, such as the one part_list_non_deleted builds.
part_list_node *part_list_free_nodes(part_list_node *list)
{
  while (list != nullptr) {
    part_list_node *next = list->next;
    free(list);
    list = next;
  }
  return nullptr;
}

// Comparing neighbours is enough in a list sorted by offset: if a partition reaches a later one,
// it also reaches the next.
int part_list_overlap(const part_list_node *list)
{
  if (list == nullptr)
    return 0;
  for (const part_list_node *a = list; a->next != nullptr; a = a->next) {
    const part_desc *first = a->part;
    const part_desc *second = a->next->part;
    const uint64_t end = first->part_offset + first->part_size - 1;
    if (second->part_offset <= end)
      return 1;
    // A logical partition must also leave a gap before it. After a partition at 1000 of size 500,
    // `end` is 1499: a logical one at 1500 is reported, one at 1501 is not.
    if ((first->status == STATUS_PRIM || first->status == STATUS_PRIM_BOOT || first->status == STATUS_LOG) &&
        second->status == STATUS_LOG && second->part_offset <= end + 1)
      return 1;
  }
  return 0;
}

// The new nodes point to the same records as `list`: release them with part_list_free_nodes, or
// the records are freed twice.
part_list_node *part_list_non_deleted(const part_list_node *list)
{
  part_list_node *res = nullptr;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    if (node->part->status != STATUS_DELETED) {
      int already = 0;
      res = part_list_insert(res, node->part, 1, &already);
    }
  }
  return res;
}

part_list_node *part_list_remove(part_list_node *list, part_list_node *node)
{
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    list = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  free(node->part);
  free(node);
  return list;
}

part_list_node *part_list_remove_deleted(part_list_node *list)
{
  for (part_list_node *node = list; node != nullptr;) {
    part_list_node *next = node->next;
    if (node->part->status == STATUS_DELETED)
      list = part_list_remove(list, node);
    node = next;
  }
  return list;
}

// Consumes `list`: its nodes are freed and its records move to the new list.
part_list_node *part_list_sort_unique(part_list_node *list)
{
  part_list_node *res = nullptr;
  while (list != nullptr) {
    part_list_node *next = list->next;
    int already = 0;
    res = part_list_insert(res, list->part, 0, &already);
    // Also true for -1, when no node could be made: the record has no owner left either way.
    if (already)
      free(list->part);
    free(list);
    list = next;
  }
  return res;
}
