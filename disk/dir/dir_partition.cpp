// Choice of the directory reader of a partition, and the engine listing of a
// whole partition through it.
#include <cstring>
#include <unordered_set>

#include "disk/dir/dir_listing.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_dir.h"
#include "disk/kinds/fs_checks.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/tables/partition.h"
#include "disk/text/screen.h"

namespace {

// ---- reader choice ----
const unsigned int fat_i386_types[] = {0x01, 0x11, 0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E, 0x0B, 0x0C, 0x1B, 0x1C};
const unsigned int ntfs_i386_types[] = {0x07, 0x17};
enum { I386_LINUX = 0x83, MAC_DOS_FAT = 13 };

// The array length is deduced from the argument, so a type can be added to either list above
// without a count to keep in step.
template <size_t N> bool listed(const unsigned int (&ids)[N], unsigned int id)
{
  for (unsigned int value : ids)
    if (value == id)
      return true;
  return false;
}

// Type numbers only have meaning within one kind of table, so the table's architecture is checked
// before the number. A FAT volume under another table answers false here and is left to
// open_by_kind.
bool is_fat_by_table(const part_desc *part)
{
  if (part->arch == get_arch_i386())
    return listed(fat_i386_types, part->part_type_i386);
  return part->arch == get_arch_mac() && part->part_type_mac == MAC_DOS_FAT;
}

bool is_ntfs_by_table(const part_desc *part)
{
  return part->arch == get_arch_i386() && listed(ntfs_i386_types, part->part_type_i386);
}

bool is_linux_by_table(const part_desc *part)
{
  return (part->arch == get_arch_i386() && part->part_type_i386 == I386_LINUX) ||
         (part->arch == get_arch_sun() && part->part_type_sun == I386_LINUX) ||
         (part->arch == get_arch_mac() && part->part_type_mac == I386_LINUX);
}

// First choice of dir_partition_init: the type the partition table declares. It answers
// DIR_PART_ENOIMP when that type points to no reader.
int open_by_table(disk_desc *disk, const part_desc *part, dir_context *context)
{
  if (is_fat_by_table(part))
    return read_fat_boot(disk, part, context);
  if (is_ntfs_by_table(part))
    return ntfs_dir_init(disk, part, context);
  // Neither an ext2 nor a ReiserFS reader is built.
  if (is_linux_by_table(part))
    return DIR_PART_ENOSYS;
  return DIR_PART_ENOIMP;
}

// Second choice, by the kind found on the volume itself. A FAT32 volume marked 0x07 in an i386
// table is first tried as NTFS, and when that fails it is opened here through UP_FAT32.
int open_by_kind(disk_desc *disk, const part_desc *part, dir_context *context, int result)
{
  switch (part->upart_type) {
  case UP_EXT2:
  case UP_EXT3:
  case UP_EXT4:
  case UP_RFS:
  case UP_RFS2:
  case UP_RFS3:
    return DIR_PART_ENOSYS;
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    return read_fat_boot(disk, part, context);
  case UP_NTFS:
    return ntfs_dir_init(disk, part, context);
  default:
    // With no kind to go by, the answer of the first try stands, so a DIR_PART_EOPEN still reaches
    // the caller.
    return result;
  }
}

// The files a FAT walk hands on, by first cluster, so the search for
// orphans lists none twice.
struct fat_listing {
  dir_entry_callback entry_cb;
  void *user;
  std::unordered_set<uint64_t> first_clusters;
  // Set only when the engine's callback stops the listing. fat_dir_walk answers 1 for a tree that
  // is too deep as well, and this field tells the two apart.
  bool stopped;
};

// Stands between fat_dir_walk and the engine's callback. The cluster is noted before the callback
// runs, and also when there is no callback.
int note_listed(dir_context *context, const file_entry *entry, void *user)
{
  auto *listing = static_cast<fat_listing *>(user);
  listing->first_clusters.insert(entry->inode);
  if (listing->entry_cb != nullptr && listing->entry_cb(context, entry, listing->user) != 0)
    listing->stopped = true;
  return listing->stopped ? 1 : 0;
}

}  // namespace

int dir_partition_init(disk_desc *disk, const part_desc *part, dir_context *context)
{
  // Code 9 also marks a boot sector that had to be repaired in memory.
  const bool repair = part->errcode == I386_ERR_BAD_SECTOR_COUNT;
  memset(context, 0, sizeof(*context));
  // Set after the memset, which would clear it, and before a reader is opened with this context.
  context->boot_repair = repair ? 1 : 0;
  int result = open_by_table(disk, part, context);
  if (result != DIR_PART_OK) {
    // The failed reader may have left fields behind, so the second one starts from the same blank
    // context as the first.
    memset(context, 0, sizeof(*context));
    context->boot_repair = repair ? 1 : 0;
    result = open_by_kind(disk, part, context, result);
  }
  return result;
}

// The gate is held here only while the reader opens; the scans receive it and enter it for their
// own reads.
int dir_partition_scan(disk_desc *disk, const part_desc *part, dir_entry_callback entry_cb, const read_gate *gate,
                       void *user)
{
  dir_context context;
  read_gate_enter(gate);
  const int result = dir_partition_init(disk, part, &context);
  read_gate_leave(gate);
  switch (result) {
  case DIR_PART_ENOSYS:
    disk_screen(disk, "Support for this filesystem hasn't been enable during compilation.\n");
    return result;
  case DIR_PART_EOPEN:
    disk_screen(disk, "Can't open filesystem. Filesystem seems damaged.\n");
    return result;
  case DIR_PART_OK:
    break;
  default:
    return result;
  }
  // The table type may have opened a reader that does not match upart_type, so both the kind and
  // the reader actually open are checked before its private data is used.
  if (part->upart_type == UP_NTFS && ntfs_dir_is_open(&context))
    ntfs_mft_scan(disk, part, &context, entry_cb, gate, user);
  else if ((part->upart_type == UP_FAT12 || part->upart_type == UP_FAT16 || part->upart_type == UP_FAT32) &&
           fat_reader_is_open(&context)) {
    fat_listing listing{entry_cb, user, {}, false};
    fat_dir_walk(disk, part, &context, context.root_inode, note_listed, gate, &listing);
    // The orphan search needs the complete set of first clusters, so it follows the walk. It still
    // runs when the walk ended on depth, but not after the callback asked to stop.
    if (!listing.stopped)
      fat_orphan_scan(disk, part, &context, listing.first_clusters, entry_cb, gate, user);
  }
  context.close(&context);
  return DIR_PART_OK;
}
