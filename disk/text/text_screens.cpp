/*
 * Runs the script-driven screens for one partition: comparing and repairing its boot sector,
 * creating an image and listing deleted files. interface_adv is the outer loop; it keeps the
 * chosen partition and hands "boot" to boot_menu, which picks the screen by file system type. The
 * boot screens load both copies into a sector_pair through read_pair, judge them with the file
 * system checks and print them with show_pair. They then take words until one isn't theirs. All of
 * them read the same script, so a word that one loop doesn't take is there for the loop around it.
 */
#include "disk/text/text_screens.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_read.h"
#include "disk/text/dir_text.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_layout.h"
#include "disk/fat/fat_repair.h"
#include "disk/kinds/fs_checks.h"
#include "disk/io/image_create.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_repair.h"
#include "disk/text/partition_backup.h"
#include "disk/text/screen.h"

namespace {

enum { HFS_HEADER_SIZE = 512 };

// The read flags are kept apart from the bytes because a failed read still leaves a full-size
// buffer, which would otherwise pass for real sector contents.
struct sector_pair {
  uint64_t original;  // byte offsets from the partition start
  uint64_t backup;
  unsigned int size;
  std::vector<unsigned char> first;
  std::vector<unsigned char> second;
  bool first_read;
  bool second_read;
};

// Both buffers are resized and zeroed first, so a second call on the same pair leaves no bytes of
// the earlier read behind.
void read_pair(disk_desc *disk, const part_desc *part, sector_pair *pair)
{
  pair->first.assign(pair->size, 0);
  pair->second.assign(pair->size, 0);
  pair->first_read = disk->pread(disk, pair->first.data(), pair->size, part->part_offset + pair->original) ==
                     (int)pair->size;
  // The bound is tested before the read: a backup that would end past the partition is never
  // fetched from the neighbouring space and shows as unreadable. With 512-byte sectors a backup at
  // 3072 needs a partition of at least 3584 bytes.
  pair->second_read = pair->backup + pair->size <= part->part_size &&
                      disk->pread(disk, pair->second.data(), pair->size, part->part_offset + pair->backup) ==
                          (int)pair->size;
}

// A failed read wins over the check's verdict, since that verdict was reached on a buffer the disk
// didn't fill.
const char *status_text(bool read, bool valid)
{
  return !read ? "Unreadable" : valid ? "OK" : "Bad";
}

void show_pair(text_io *io, const char *header, bool first_ok, bool second_ok, const sector_pair &pair)
{
  text_printf(io, "%s", header);
  text_printf(io, "Status: %-27s Status: %s\n", status_text(pair.first_read, first_ok),
              status_text(pair.second_read, second_ok));
  // Both reads must have worked, or two zeroed buffers would be reported as identical.
  const bool same = pair.first_read && pair.second_read && pair.first == pair.second;
  text_printf(io, same ? "Sectors are identical.\n" : "Sectors are not identical.\n");
  // When both copies are valid no advice is printed, even if their bytes differ.
  if (!first_ok && second_ok)
    text_printf(io, "The backup is valid: it can replace the damaged original.\n");
  else if (first_ok && !second_ok)
    text_printf(io, "The original is valid: it can replace the damaged backup.\n");
  else if (!first_ok && !second_ok)
    text_printf(io, "Neither is valid: the boot sector can be rebuilt.\n");
}

void dump_pair(text_io *io, const disk_desc *disk, const sector_pair &pair)
{
  text_printf(io, "Dump of the boot sector and its backup in the log.\n");
  disk_dump_hex_pair(disk, pair.first.data(), pair.second.data(), pair.size);
}

// Writes one copy over the other; with the disk opened read-only this fails.
int copy_over(text_io *io, disk_desc *disk, const part_desc *part, const std::vector<unsigned char> &from, uint64_t to)
{
  if (disk->pwrite(disk, from.data(), (unsigned int)from.size(), part->part_offset + to) != (int)from.size()) {
    text_printf(io, "Write error: Can't write the boot sector\n");
    return 1;
  }
  // The sync callback is optional, so disks without one skip the flush.
  if (disk->sync != nullptr)
    disk->sync(disk);
  return 0;
}

// The action word that may follow "rebuildbs".
const char *rebuild_action(text_io *io)
{
  if (text_take_word(io, "list"))
    return "list";
  if (text_take_word(io, "dump"))
    return "dump";
  if (text_take_word(io, "write"))
    return "write";
  return nullptr;
}

// The FAT repairs a screen offers: "rebuildbs" (and its action),
// "repairfat", "initroot". False when the next word is none of them.
bool fat_repair_command(text_io *io, disk_desc *disk, part_desc *part, int *result)
{
  // Results are combined with |=, so a failure from one repair isn't wiped out by a later one that
  // succeeds. "initroot" adds nothing to the result.
  if (text_take_word(io, "rebuildbs"))
    *result |= rebuild_FAT_BS(disk, part, rebuild_action(io));
  else if (text_take_word(io, "repairfat"))
    *result |= repair_FAT_table(disk, part);
  else if (text_take_word(io, "initroot"))
    FAT_init_rootdir(disk, part);
  else
    return false;
  return true;
}

// The test takes a writable descriptor, so it gets a copy; the caller's partition stays as it was
// even if the test fills fields in. The two checks below do the same.
bool fat_valid(disk_desc *disk, const part_desc *part, const unsigned char *boot)
{
  part_desc copy = *part;
  return test_FAT(disk, boot, &copy) == 0;
}

bool ntfs_valid(disk_desc *disk, const part_desc *part, const unsigned char *boot)
{
  part_desc copy = *part;
  return test_NTFS(disk, boot, &copy) == 0;
}

bool hfs_valid(const disk_desc *disk, const part_desc *part, const unsigned char *header)
{
  part_desc copy = *part;
  // HFS+ is tried first and plain HFS only when that doesn't match; either one makes the header
  // valid.
  return test_HFSP(disk, header, &copy) == probe_result::match || test_HFS(disk, header, &copy) == probe_result::match;
}

// Report of the text-mode image creation: never stops the copy, keeps the end.
struct image_end {
  uint64_t errors;
  int answer;
};

// The error count is overwritten on each call, so the last report stands. The code is kept only
// when a text comes with it, and text_image_create later reads a non-zero one as an incomplete
// image.
int image_report(const char *text, uint64_t errors, int code, uint64_t, uint64_t, void *user)
{
  image_end *end = static_cast<image_end *>(user);
  end->errors = errors;
  if (text != nullptr)
    end->answer = code;
  return 0;
}

// `index` counts from 0 and falls with each node. A negative index or one past the end gives null,
// which interface_adv uses to reject numbers out of range.
part_desc *partition_at(part_list_node *list, int index)
{
  for (part_list_node *node = list; node != nullptr; node = node->next, index--)
    if (index == 0)
      return node->part;
  return nullptr;
}

void boot_menu(text_io *io, disk_desc *disk, part_desc *part)
{
  switch (part->upart_type) {
  case UP_FAT32:
    fat32_boot_sector(io, disk, part);
    break;
  case UP_FAT12:
  case UP_FAT16: {
    int result = 0;
    // The body is empty because the condition does the work: each call takes one repair word and
    // runs it, and the first word that isn't a repair ends the loop.
    while (fat_repair_command(io, disk, part, &result)) {
    }
    break;
  }
  case UP_NTFS:
    ntfs_boot_sector(io, disk, part);
    break;
  case UP_HFS:
  case UP_HFSP:
  case UP_HFSX:
    HFS_HFSP_boot_sector(io, disk, part);
    break;
  default:
    text_printf(io, "Boot sector recovery is not available for this file system.\n");
    break;
  }
}

void undelete_menu(text_io *io, disk_desc *disk, const part_desc *part)
{
  dir_context context;
  // The type is tested first, so other file systems are turned away before anything is opened.
  // Past this point the context is open and must be closed on the way out.
  if (part->upart_type != UP_NTFS || dir_partition_init(disk, part, &context) != DIR_PART_OK) {
    text_printf(io, "Can't open filesystem. Filesystem seems damaged.\n");
    return;
  }
  // The context is closed below whether or not this holds; only the listing depends on it.
  if (ntfs_dir_is_open(&context)) {
    file_entry *list = ntfs_undelete_list(&context);
    log_undelete_list(disk, list);
    file_list_free(list);
  }
  context.close(&context);
}

}  // namespace

int fat32_boot_sector(text_io *io, disk_desc *disk, part_desc *part)
{
  const unsigned int ss = disk_sector_size(disk);
  // Starts from the usual FAT32 backup position, which also serves when the boot sector can't be
  // read or names no other place.
  sector_pair pair{0, (uint64_t)FAT32_BACKUP_BOOT_SECTOR * ss, ss, {}, {}, false, false};
  read_pair(disk, part, &pair);
  const unsigned int field =
      pair.first_read ? read_le16(pair.first.data(), pair.first.size(), FAT32_BOOT_BACKUP_SECTOR).value_or(0) : 0;
  // The boot sector may name its own backup sector. A field of 12 with 512-byte sectors moves the
  // backup to byte 6144, and the pair is read again from there. Zero means no usable value and
  // keeps the default.
  if (field != 0 && field != FAT32_BACKUP_BOOT_SECTOR) {
    pair.backup = (uint64_t)field * ss;
    read_pair(disk, part, &pair);
  }
  int result = 0;
  for (bool shown = false;; shown = true) {
    if (!shown)
      show_pair(io, "Boot sector                        Backup boot sector\n", fat_valid(disk, part, pair.first.data()),
                fat_valid(disk, part, pair.second.data()), pair);
    if (text_take_word(io, "dump"))
      dump_pair(io, disk, pair);
    else if (text_take_word(io, "list"))
      dir_partition_list(io, disk, part, "");
    else if (!fat_repair_command(io, disk, part, &result))
      return result;
  }
}

int ntfs_boot_sector(text_io *io, disk_desc *disk, part_desc *part)
{
  const unsigned int ss = disk_sector_size(disk);
  // Two sectors are the least that can hold an original and a separate backup; the test also keeps
  // the subtraction below from wrapping. No script word is taken in this case.
  if (part->part_size < 2ULL * ss)
    return 1;
  // The NTFS backup is the partition's last sector: for 1048576 bytes and 512-byte sectors it
  // starts at 1048064.
  sector_pair pair{0, part->part_size - ss, ss, {}, {}, false, false};
  int result = 0;
  // `stale` starts true so the first pass reads and shows the pair. Commands that may rewrite one
  // of the two sectors set it again, so the next pass shows what is now on disk and later copies
  // use fresh bytes.
  for (bool stale = true;;) {
    if (stale) {
      read_pair(disk, part, &pair);
      show_pair(io, "Boot sector                        Backup boot sector\n",
                ntfs_valid(disk, part, pair.first.data()), ntfs_valid(disk, part, pair.second.data()), pair);
      stale = false;
    }
    if (text_take_word(io, "dump")) {
      dump_pair(io, disk, pair);
    } else if (text_take_word(io, "list")) {
      dir_partition_list(io, disk, part, "");
    } else if (text_take_word(io, "rebuildbs")) {
      result |= rebuild_NTFS_BS(disk, part, rebuild_action(io));
      stale = true;
    } else if (text_take_word(io, "repairmft")) {
      repair_MFT(disk, part);
    } else if (text_take_word(io, "originalntfs")) {
      // The word names the source: "originalntfs" puts the first sector over the backup, and
      // "backupntfs" goes the other way.
      result |= copy_over(io, disk, part, pair.first, pair.backup);
      stale = true;
    } else if (text_take_word(io, "backupntfs")) {
      result |= copy_over(io, disk, part, pair.second, pair.original);
      stale = true;
    } else {
      return result;
    }
  }
}

int HFS_HFSP_boot_sector(text_io *io, disk_desc *disk, part_desc *part)
{
  if (part->part_size < 2ULL * HFS_SUPERBLOCK_OFFSET)
    return 1;
  // The two headers mirror each other, one at this offset from the start and the other at the same
  // offset from the end. The size test above keeps the subtraction from wrapping.
  sector_pair pair{HFS_SUPERBLOCK_OFFSET, part->part_size - HFS_SUPERBLOCK_OFFSET, HFS_HEADER_SIZE, {}, {}, false,
                   false};
  int result = 0;
  for (bool stale = true;;) {
    if (stale) {
      read_pair(disk, part, &pair);
      show_pair(io, "Superblock                        Backup superblock\n", hfs_valid(disk, part, pair.first.data()),
                hfs_valid(disk, part, pair.second.data()), pair);
      stale = false;
    }
    if (text_take_word(io, "dump")) {
      dump_pair(io, disk, pair);
    } else if (text_take_word(io, "originalhfsp")) {
      result |= copy_over(io, disk, part, pair.first, pair.backup);
      stale = true;
    } else if (text_take_word(io, "backuphfsp")) {
      result |= copy_over(io, disk, part, pair.second, pair.original);
      stale = true;
    } else {
      return result;
    }
  }
}

int text_image_create(disk_desc *disk, const part_desc *part, const char *path)
{
  image_end end{0, 0};
  const int result = disk_image_create(disk, part, path, image_report, nullptr, &end);
  // The creation's own failure codes come first; the answer kept by image_report is looked at only
  // when neither applies.
  if (result == -1)
    disk_error(disk, "Can't create file!\n");
  else if (result == -2)
    disk_error(disk, "No space left for the file image.\n");
  else if (end.answer != 0)
    disk_info(disk, end.errors != 0 ? "Incomplete image created: read errors have occured.\n"
                                    : "Incomplete image created.\n");
  else
    disk_info(disk, end.errors != 0 ? "Image created successfully but read errors have occured.\n"
                                    : "Image created successfully.\n");
  return result;
}

void interface_adv(text_io *io, disk_desc *disk, part_list_node *list)
{
  // Counts from 0, while the script's numbers count from 1. It lives outside the loop, so a choice
  // holds for the commands that follow.
  int chosen = 0;
  char line[PARTITION_LINE_SIZE];
  for (;;) {
    text_printf(io, "\nInterface Advanced\n");
    text_printf(io, "%s\n", disk->description != nullptr ? disk->description(disk) : disk->device);
    int index = 0;
    for (const part_list_node *node = list; node != nullptr; node = node->next, index++)
      text_printf(io, "%c%s\n", index == chosen ? '*' : ' ',
                  partition_line(line, PART_LINE_ORDER | PART_LINE_STATUS, disk, node->part));
    text_printf(io, "[  Type  ] Change type, this setting will not be saved on disk\n");
    text_printf(io, "[  Boot  ] Boot sector recovery\n");
    text_printf(io, "[Superblock] Locate ext2/ext3/ext4 backup superblock\n");
    text_printf(io, "[Superblock] Locate HFS/HFS+ backup volume header\n");
    text_printf(io, "[Image Creation] Create an image\n");
    text_printf(io, "[Undelete] File undelete\n");
    text_printf(io, "[  Quit  ] Return to main menu\n");
    std::string word;
    if (!text_next_word(io, &word))
      return;
    char *end = nullptr;
    const long number = strtol(word.c_str(), &end, 10);
    // The whole word must be a number: "2" picks the second partition, while "2x" stops at the x
    // and is treated as a command. The empty test is needed because strtol also ends on the
    // terminator for an empty word.
    if (!word.empty() && end != nullptr && *end == '\0') {
      if (number >= 1 && partition_at(list, (int)number - 1) != nullptr)
        chosen = (int)number - 1;
      // A number outside the list is ignored and the earlier choice stays.
      continue;
    }
    part_desc *part = partition_at(list, chosen);
    // With an empty list there is nothing to act on, so the first word that isn't a number leaves
    // the menu.
    if (part == nullptr)
      return;
    if (word == "type") {
      std::string id;
      // The id is read as hex, so "83" gives 131. When the script ends here, the type stays as it
      // was.
      if (text_next_word(io, &id))
        change_part_type(disk, part, (unsigned int)strtoul(id.c_str(), nullptr, 16));
    } else if (word == "boot") {
      boot_menu(io, disk, part);
    } else if (word == "copy") {
      std::string name = "image.dd";
      std::string given;
      // The default name stands when the script ends after "copy" or gives an empty word.
      if (text_next_word(io, &given) && !given.empty())
        name = given;
      text_image_create(disk, part, name.c_str());
    } else if (word == "list") {
      dir_partition_list(io, disk, part, "recursive,fullpathname");
    } else if (word == "undelete") {
      undelete_menu(io, disk, part);
    } else {
      return;
    }
  }
}
