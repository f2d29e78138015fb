/*
 * Searches a disk for lost partitions, shows the result and, when the script asks, writes a new
 * table. text_partition_recovery drives it: the current table seeds search_part_text,
 * interface_write turns script words into a choice, and that choice loops back for a deeper
 * search, writes or ends. A write runs the table kind's own writer first and use_backup second.
 * Both get the same read-only flag, so a simulated run takes the same path as a real one.
 */
#include "disk/text/text_recovery.h"

#include <cstring>
#include <vector>

#include "disk/text/dir_text.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_write.h"
#include "disk/kinds/probe_util.h"
#include "disk/text/screen.h"
#include "disk/tables/search_part.h"

namespace {

// HFS_VOLUME_HEADER is a byte offset from the partition start, not a sector number.
enum { ALIGN_CYLINDER = 2, SEARCH_1MIB = 1, HFS_VOLUME_HEADER = 1024 };
// The first search is the quick one; asked again, it probes every head and
// keeps the backup-sector phases, so nothing the first found is lost.
enum { SEARCH_QUICK = 1, SEARCH_DEEP = 2 };

// write_part_none and write_part_refused are real functions, so a null check alone would take them
// for working writers; comparing their addresses rules those table kinds out.
bool table_writable(const arch_ops *arch)
{
  return arch != nullptr && arch->write_table != nullptr && arch->write_table != write_part_none &&
         arch->write_table != write_part_refused;
}

// An empty list and a list holding only deleted entries both give false, and interface_write then
// refuses "write".
bool has_partition_to_write(const part_list_node *list)
{
  for (const part_list_node *node = list; node != nullptr; node = node->next)
    if (node->part->status != STATUS_DELETED)
      return true;
  return false;
}

// Lists the files of every found partition that a directory reader opens.
void list_partition_files(text_io *io, disk_desc *disk, const part_list_node *list)
{
  char line[PARTITION_LINE_SIZE];
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    text_printf(io, "%s\n", partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, node->part));
    dir_partition_list(io, disk, node->part, "recursive,fullpathname");
  }
}

int no_progress(double, void *) { return 0; }

// With `ro` set the source is still read, so a simulated run reports an unreadable backup just as
// a real one would; only the write is left out.
bool sector_copy(disk_desc *disk, uint64_t from, uint64_t to, unsigned int size, int ro)
{
  std::vector<unsigned char> buffer(size);
  // A short read counts as a failure, so a partly filled buffer never reaches the disk.
  if (disk->pread(disk, buffer.data(), size, from) != (int)size)
    return false;
  return ro != 0 || disk->pwrite(disk, buffer.data(), size, to) == (int)size;
}

}  // namespace

part_list_node *search_part_text(disk_desc *disk, const part_list_node *seed, int fast_mode)
{
  part_list_node *list = search_part(disk, seed, fast_mode, SEARCH_1MIB, nullptr, no_progress, nullptr);
  return search_part_finish(disk, list, ALIGN_CYLINDER);
}

void text_list_partitions(text_io *io, const disk_desc *disk, const part_list_node *list)
{
  // The description callback takes a non-const disk, hence the cast.
  disk_desc *shown = const_cast<disk_desc *>(disk);
  text_printf(io, "\nAnalyse %s\n", shown->description != nullptr ? shown->description(shown) : shown->device);
  text_printf(io, "     Partition\t\t\tStart        End    Size in sectors\n");
  char line[PARTITION_LINE_SIZE];
  for (const part_list_node *node = list; node != nullptr; node = node->next)
    text_printf(io, "%s\n", partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, node->part));
}

text_write_choice interface_write(text_io *io, disk_desc *disk, const part_list_node *list, int can_search_deeper,
                                  int *no_confirm)
{
  disk_info(disk, "\ninterface_write()\n");
  const bool can_write = has_partition_to_write(list) && table_writable(disk->arch);
  if (!has_partition_to_write(list))
    text_printf(io, " \nNo partition found or selected for recovery\n");
  else if (!table_writable(disk->arch))
    text_printf(io, " \nWrite isn't available because the partition table type \"%s\" has been selected.\n",
                disk->arch != nullptr ? disk->arch->name : "");
  // "noconfirm" and "list" keep the loop going; the other words end it. The script "noconfirm
  // write" sets the flag on the first pass and returns TEXT_WRITE on the second. A "search" or
  // "write" that isn't allowed at this point falls through to the last branch and quits.
  std::string word;
  while (text_next_word(io, &word)) {
    if (word == "search" && can_search_deeper)
      return TEXT_SEARCH;
    if (word == "noconfirm")
      *no_confirm = 1;
    else if (word == "list")
      list_partition_files(io, disk, list);
    else if (word == "write" && can_write)
      return TEXT_WRITE;
    else
      return TEXT_QUIT;
  }
  return TEXT_QUIT;
}

int use_backup(disk_desc *disk, const part_list_node *list, int ro)
{
  if (disk_verbosity(disk) > 1)
    disk_log(disk, LOG_LEVEL_VERBOSE, "use_backup\n");
  int result = 0;
  const unsigned int ss = disk_sector_size(disk);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    // Equal offsets mean the partition was found by its primary sector, so there is nothing to
    // restore.
    if (part->status == STATUS_DELETED || part->found_superblock_offset == part->superblock_offset)
      continue;
    // Offsets in the descriptor are relative to the partition. For one starting at 1048576, found
    // at offset 3072 with its superblock at 0, the copy goes from 1051648 to 1048576.
    uint64_t from = part->part_offset + part->found_superblock_offset;
    uint64_t to = part->part_offset + part->superblock_offset;
    unsigned int size = ss;
    switch (part->upart_type) {
    case UP_FAT32:
    case UP_NTFS:
      break;
    case UP_HFS:
    case UP_HFSP:
    case UP_HFSX:
      // HFS kinds always restore to byte 1024 of the partition and copy 512 bytes, whatever the
      // disk's sector size.
      from = part->part_offset + part->found_superblock_offset;
      to = part->part_offset + HFS_VOLUME_HEADER;
      size = 512;
      break;
    default:
      continue;
    }
    disk_info(disk, "Need to fix\n");
    disk_log_partition(disk, part);
    // One failed copy marks the whole result but doesn't stop the loop, so the remaining
    // partitions still get their turn.
    if (!sector_copy(disk, from, to, size, ro))
      result = 1;
  }
  return result;
}

int text_partition_recovery(text_io *io, disk_desc *disk)
{
  // A table kind without a reader gives an empty list, and the search then starts without a seed.
  part_list_node *table = disk->arch != nullptr && disk->arch->read_part != nullptr
                              ? disk->arch->read_part(disk, 0)
                              : nullptr;
  text_list_partitions(io, disk, table);
  int fast_mode = SEARCH_QUICK;
  int no_confirm = 0;
  int result = TEXT_RECOVERY_NOT_WRITTEN;
  for (;;) {
    // Taken before the search, so the warning below compares against the geometry the search
    // started with.
    const unsigned int heads_before = disk->chs_geometry.heads_per_cylinder;
    part_list_node *found = search_part_text(disk, table, fast_mode);
    if (disk->arch->init_part_order != nullptr)
      found = disk->arch->init_part_order(disk, found);
    if (disk->arch == get_arch_i386()) {
      const unsigned int heads = get_geometry_from_list_part(disk, found);
      if (heads != 0 && heads != heads_before)
        text_printf(io, "Warning: the current number of heads per cylinder is %u but the correct value may be %u.\n",
                    heads_before, heads);
    }
    text_printf(io, "\nResults\n");
    text_list_partitions(io, disk, found);
    if (found != nullptr && disk->arch->test_structure != nullptr && disk->arch->test_structure(disk, found) != 0)
      text_printf(io, "Invalid partition structure.\n");
    // SEARCH_QUICK is below SEARCH_DEEP, so the first pass accepts "search"; after it fast_mode
    // equals SEARCH_DEEP and the word is no longer accepted, which limits the loop to two
    // searches.
    const text_write_choice choice = interface_write(io, disk, found, fast_mode < SEARCH_DEEP, &no_confirm);
    if (choice == TEXT_SEARCH) {
      // Only the found list is dropped here; `table` must survive because it seeds the next search
      // as well.
      part_list_free(found);
      fast_mode = SEARCH_DEEP;
      continue;
    }
    if (choice == TEXT_WRITE) {
      if (no_confirm == 0 && !ask_confirmation(io, "Write partition table, confirm ?")) {
        text_printf(io, "Don't write, no confirmation\n");
      } else {
        const int ro = (disk->access_mode & DISK_RW) == 0;
        text_printf(io, ro ? "simulate write!\n" : "write!\n");
        if (ro) {
          char line[PARTITION_LINE_SIZE];
          for (const part_list_node *node = found; node != nullptr; node = node->next)
            if (node->part->status != STATUS_DELETED)
              text_printf(io, "%s\n", partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, node->part));
        }
        // The order matters: when the table writer fails, the short circuit skips use_backup, so
        // no boot sector is touched for a table that didn't get written.
        const int failed = disk->arch->write_table(disk, found, ro) != 0 || use_backup(disk, found, ro) != 0;
        if (failed) {
          text_printf(io, "\nPartition: Write error\n");
          result = TEXT_RECOVERY_WRITE_ERROR;
        } else {
          if (!ro)
            text_printf(io, "You will have to reboot for the change to take effect.\n");
          result = TEXT_RECOVERY_DONE;
        }
      }
    }
    part_list_free(found);
    break;
  }
  part_list_free(table);
  return result;
}
