/*
 * Appends partition lists to a text backup, reads them back for one disk, and appends partition
 * headers to a second file. A saved list is a "#" line with the time and the disk's text, then one
 * line per partition in sectors. Loading compares that text with disk_text of the current disk to
 * decide which lists to take, so saving and loading must agree on the line format, the status
 * letters and disk_text. Loaded lists belong to the caller until partition_backups_free.
 */
#include "disk/text/partition_backup.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"

namespace {

// Doubles as the key that ties a saved list to its disk: if this text changes, lists saved earlier
// no longer match.
const char *disk_text(disk_desc *disk)
{
  if (disk->description != nullptr)
    return disk->description(disk);
  return disk->device != nullptr ? disk->device : "";
}

// 0 marks a status that is not saved, such as a deleted partition. status_of_letter must stay the
// inverse for the four letters.
char status_letter(int status)
{
  switch (status) {
  case STATUS_PRIM:
    return 'P';
  case STATUS_PRIM_BOOT:
    return '*';
  case STATUS_LOG:
    return 'L';
  case STATUS_EXT:
    return 'E';
  default:
    return 0;
  }
}

int status_of_letter(char c)
{
  switch (c) {
  case 'P':
    return STATUS_PRIM;
  case '*':
    return STATUS_PRIM_BOOT;
  case 'L':
    return STATUS_LOG;
  case 'E':
    return STATUS_EXT;
  default:
    return -1;
  }
}

const arch_ops *arch_of(const disk_desc *disk) { return disk->arch != nullptr ? disk->arch : get_arch_none(); }

}  // namespace

int partition_save_path(const char *path, disk_desc *disk, const part_list_node *list)
{
  // Append mode keeps the lists already in the file; each call adds one block.
  FILE *f = fopen(path, "a");
  if (f == nullptr) {
    disk_error(disk, "Can't create backup.log file: %s\n", strerror(errno));
    return -1;
  }
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "partition_save\n");
  const uint32_t ss = disk_sector_size(disk);
  fprintf(f, "#%u %s\n", (unsigned int)time(nullptr), disk_text(disk));
  const arch_ops *arch = arch_of(disk);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    const char letter = status_letter(part->status);
    if (letter == 0)
      continue;
    const unsigned int id = arch->get_type_id != nullptr ? arch->get_type_id(part) : 0;
    // Offset and size are written in sectors: with 512-byte sectors, offset 1048576 becomes
    // start=2048. Loading multiplies by the sector size of the disk it is given.
    fprintf(f, "%2d : start=%9lu, size=%9lu, Id=%02X, %c\n", part->order, (unsigned long)(part->part_offset / ss),
            (unsigned long)(part->part_size / ss), id, letter);
  }
  // The error flag is read before fclose ends the stream, and fclose stands first in the condition
  // so that it runs even after a failed write.
  const bool ok = ferror(f) == 0;
  return fclose(f) == 0 && ok ? 0 : -1;
}

int partition_save(disk_desc *disk, const part_list_node *list)
{
  return partition_save_path("backup.log", disk, list);
}

std::vector<partition_backup> partition_load_path(const char *path, disk_desc *disk)
{
  std::vector<partition_backup> backups;
  FILE *f = fopen(path, "r");
  if (f == nullptr) {
    disk_error(disk, "Can't open backup.log file: %s\n", strerror(errno));
    return backups;
  }
  // One byte more than fread may fill, for the terminator strtok_r relies on.
  char text[BACKUP_LOAD_LIMIT + 1];
  const size_t length = fread(text, 1, BACKUP_LOAD_LIMIT, f);
  fclose(f);
  text[length] = '\0';
  const uint32_t ss = disk_sector_size(disk);
  const arch_ops *arch = arch_of(disk);
  const std::string own = disk_text(disk);
  // Tells whether the latest "#" line named this disk. When it turns true a backup is pushed at
  // once, so backups.back() below has an element to refer to.
  bool ours = false;
  char *save = nullptr;
  for (char *line = strtok_r(text, "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save)) {
    if (line[0] == '#') {
      unsigned int when = 0;
      int used = 0;
      // %n is not counted in sscanf's result, so 1 means the time was read. used is then where the
      // description starts: 6 for "#1000 disk".
      if (sscanf(line, "#%u %n", &when, &used) < 1 || used == 0) {
        // Partition lines after an unreadable heading are skipped rather than added to the list
        // before it.
        ours = false;
        continue;
      }
      if (disk_verbosity(disk) > 0)
        disk_info(disk, "new disk: %s\n", line + used);
      ours = own == line + used;
      if (ours)
        backups.push_back({when, line + used, nullptr});
      continue;
    }
    if (!ours)
      continue;
    unsigned int order = 0, id = 0;
    unsigned long start = 0, size = 0;
    char letter = 0;
    // All five fields have to match; a partial match and an unknown letter both end as -1.
    const int status = sscanf(line, "%2u : start=%10lu, size=%10lu, Id=%02X, %c", &order, &start, &size, &id,
                              &letter) == 5
                           ? status_of_letter(letter)
                           : -1;
    // The sector numbers become bytes: a value that can't be one is no partition.
    if (status < 0 || start > UINT64_MAX / ss || size > UINT64_MAX / ss - start) {
      // Only this line is dropped; the following ones are still read.
      disk_error(disk, "partition_load: sscanf failed\n");
      continue;
    }
    part_desc *part = part_desc_new(arch);
    if (part == nullptr)
      break;
    part->order = (int32_t)order;
    part->part_offset = (uint64_t)start * ss;
    part->part_size = (uint64_t)size * ss;
    part->status = status;
    // "Intel" keeps extended ids, which its type operation refuses.
    if (arch == get_arch_i386())
      part->part_type_i386 = id;
    else if (arch->set_type_id != nullptr)
      arch->set_type_id(part, id);
    // When the insert reports the partition as already there, the new one is freed here, so part
    // must not be used after this point.
    int already = 0;
    backups.back().list = part_list_insert(backups.back().list, part, 0, &already);
    if (already != 0)
      free(part);
  }
  return backups;
}

std::vector<partition_backup> partition_load(disk_desc *disk)
{
  return partition_load_path("backup.log", disk);
}

void partition_backups_free(std::vector<partition_backup> *backups)
{
  for (partition_backup &b : *backups)
    part_list_free(b.list);
  // Clearing the vector drops the released pointers, so a second call finds nothing to free.
  backups->clear();
}

int save_header_path(const char *path, disk_desc *disk, const part_desc *part)
{
  FILE *f = fopen(path, "ab");
  if (f == nullptr) {
    disk_error(disk, "Can't create header.log file: %s\n", strerror(errno));
    return -1;
  }
  if (disk_verbosity(disk) > 1)
    disk_info(disk, "save_header\n");
  chs_position start, end;
  offset_to_chs(disk, part->part_offset, &start);
  // The end is the last byte inside the partition, hence the -1; an empty partition ends where it
  // starts instead of one byte before.
  offset_to_chs(disk, part->part_offset + (part->part_size > 0 ? part->part_size - 1 : 0), &end);
  const arch_ops *arch = part->arch != nullptr ? part->arch : arch_of(disk);
  const unsigned int id = arch->get_type_id != nullptr ? arch->get_type_id(part) : 0;
  // Statuses that the backup leaves out appear here as D.
  const char letter = status_letter(part->status) != 0 ? status_letter(part->status) : 'D';
  char block[HEADER_TEXT_SIZE];
  // Zero padding brings the text to a fixed 512 bytes, and snprintf cuts it at 511 characters, so
  // the data starts at the same distance in each record. A full record takes 512 + 131072 = 131584
  // bytes.
  memset(block, 0, sizeof(block));
  snprintf(block, sizeof(block), "%s\n%2u %c Sys=%02X %5u %3u %2u %5u %3u %2u %10lu\n", disk_text(disk),
           (unsigned int)part->order, letter, id, start.cylinder, start.head, start.sector, end.cylinder, end.head,
           end.sector, (unsigned long)(part->part_size / disk_sector_size(disk)));
  std::vector<unsigned char> data(HEADER_DATA_SIZE, 0);
  disk->pread(disk, data.data(), HEADER_DATA_SIZE, part->part_offset);
  const bool ok = fwrite(block, 1, sizeof(block), f) == sizeof(block) &&
                  fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok ? 0 : -1;
}

int save_header(disk_desc *disk, const part_desc *part)
{
  return save_header_path("header.log", disk, part);
}

int change_part_type(const disk_desc *disk, part_desc *part, unsigned int id)
{
  disk_info(disk, "Change partition type:\n");
  // The partition's own arch goes before the disk's. Without a set_type_id operation the answer is
  // 1, the same as for a refused id.
  const arch_ops *arch = part->arch != nullptr ? part->arch : arch_of(disk);
  return arch->set_type_id != nullptr ? arch->set_type_id(part, id) : 1;
}
