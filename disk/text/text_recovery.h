// The text-mode partition recovery: the search without callbacks, the
// screens that show what it found, and the writing of the new table. Its
// choices come from a command script (disk/text_io.h).
#pragma once
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/text/text_io.h"

// The lost-partition walk and its rounding to the disk's alignment, with the
// statuses the disk's table kind gives. The caller owns the list.
part_list_node *search_part_text(disk_desc *disk, const part_list_node *seed, int fast_mode);

// "\nAnalyse " and the disk, the column header and one line per partition.
void text_list_partitions(text_io *io, const disk_desc *disk, const part_list_node *list);

// What interface_write was asked for.
enum text_write_choice { TEXT_QUIT = 0, TEXT_SEARCH = 1, TEXT_WRITE = 2 };
// Shows the partitions to recover and takes commands: "list" lists their
// files, "noconfirm" lets "write" go on without asking, "search" asks for a
// deeper search (only when `can_search_deeper`). Without a partition to
// write, or for a table kind that can't be written, "write" is refused.
text_write_choice interface_write(text_io *io, disk_desc *disk, const part_list_node *list, int can_search_deeper,
                                  int *no_confirm);

// Writes the boot sectors that a partition was found by (its backup copy)
// over its damaged first ones; with `ro` only tells which need it. 0, or 1
// when a sector could not be read or written.
int use_backup(disk_desc *disk, const part_list_node *list, int ro);

// Results of text_partition_recovery.
enum { TEXT_RECOVERY_DONE = 0, TEXT_RECOVERY_NOT_WRITTEN = 1, TEXT_RECOVERY_WRITE_ERROR = -1 };
// The whole flow on one disk: the current table, a quick search, then a
// deeper one when asked, the results and the write. A disk opened without
// write access gets a simulated write: the table is built and shown, never
// written.
int text_partition_recovery(text_io *io, disk_desc *disk);
