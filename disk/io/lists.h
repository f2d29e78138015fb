// Linked lists of disks and of partitions.
#pragma once
#include <cstdint>

struct disk_desc;
struct part_desc;
struct arch_ops;

struct disk_list_node {
  disk_desc *disk;
  disk_list_node *prev;
  disk_list_node *next;
};

struct part_list_node {
  part_desc *part;
  part_list_node *prev;
  part_list_node *next;
  uint32_t to_be_removed;
};

disk_list_node *disk_list_add(disk_list_node *list, disk_desc *disk);
int disk_list_free(disk_list_node *list);
// Releases one descriptor the way a list does: clean operation, texts, record.
void disk_desc_release(disk_desc *disk);

// `*already_present` (when given) says 0 when `part` was listed and is the
// list's from then on; 1 when an equal one was listed already, or -1 when
// there was no memory for its node: `part` then stays the caller's.
part_list_node *part_list_insert(part_list_node *list, part_desc *part, int force, int *already_present);
void part_list_free(part_list_node *list);
part_list_node *part_list_free_nodes(part_list_node *list);
int part_list_overlap(const part_list_node *list);
part_list_node *part_list_non_deleted(const part_list_node *list);
part_list_node *part_list_sort_unique(part_list_node *list);
// Unlinks `node` and frees it with its record; answers the list's new head.
part_list_node *part_list_remove(part_list_node *list, part_list_node *node);
// Drops the deleted records, freeing them; answers the list's new head.
part_list_node *part_list_remove_deleted(part_list_node *list);
