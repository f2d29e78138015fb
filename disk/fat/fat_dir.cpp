// FAT reader: its boot-sector copy, the volume geometry, the FAT lookups and
// the reading of one directory.
#include "disk/fat/fat_dir.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_geometry.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/probe_util.h"

namespace {

// The FAT32 backup boot sector, counted in sectors of 512 bytes.
const uint64_t FAT32_BACKUP_BOOT_OFFSET = FAT32_BACKUP_BOOT_SECTOR * 512;

bool has_boot_signature(const unsigned char *boot)
{
  return fs_le16(fs_view(boot, FAT_BUFFER_SIZE), FAT_BOOT_MARKER) == FAT_BOOT_MARKER_VALUE;
}

// The reader's private record.
struct fat_dir_data {
  // Lookups work from this copy, which may come from the backup sector or carry a replaced sector
  // size, so it can differ from the sector on the disk.
  unsigned char boot[FAT_BUFFER_SIZE];
  int64_t tz_offset;  // seconds west of UTC when the reader opened
  fat_copies fats;
};

// Valid only between read_fat_boot and fat_boot_close: the callers use the result without a null
// check.
const fat_dir_data *data_of(const dir_context *context)
{
  return static_cast<const fat_dir_data *>(context->private_data);
}

// Local time's offset from UTC, with daylight saving time as it is now.
int64_t local_tz_offset()
{
  tzset();
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr)
    return 0;
  // tm_gmtoff counts seconds east of UTC, hence the sign change: an hour east gives 3600 there and
  // -3600 here.
  return -(int64_t)local.tm_gmtoff;
}

// The reader's geometry, or false with the volume's own refusal.
bool fat_layout_of(const dir_context *context, fat_dir_geometry *g)
{
  // Fields not set below, last_cluster among them, stay zero; fat_dir_geometry_of works out
  // last_cluster afterwards.
  memset(g, 0, sizeof(*g));
  g->fat_flags = context->flags & (FLAG_FAT12 | FLAG_FAT16);
  fat_geometry volume;
  if (!fat_geometry_of(data_of(context)->boot, FAT_BUFFER_SIZE, &volume))
    return false;
  g->bytes_per_sector = volume.sector_size;
  g->sectors_per_cluster = volume.sectors_per_cluster;
  g->cluster_size = volume.cluster_size;
  g->fat_offset = fat_geometry_fat_offset(&volume);
  g->fat_bytes = fat_geometry_fat_bytes(&volume);
  // The entry width follows the type the volume was opened as, not its cluster count. With neither
  // flag set the volume is taken as FAT32, a rule the lookups below share.
  g->fat_entries = fat_geometry_fat_entries(&volume, (g->fat_flags & FLAG_FAT12)   ? 12
                                                     : (g->fat_flags & FLAG_FAT16) ? 16
                                                                                   : 32);
  g->root_offset = fat_geometry_root_offset(&volume);
  g->root_size = fat_geometry_root_bytes(&volume);
  g->first_data_sector = volume.data_start;
  g->data_clusters = volume.data_clusters;
  g->root_cluster = volume.root_cluster;
  g->fats = data_of(context)->fats;
  return true;
}

// Fits the disk's pread to fat_copies_read_fn, with the disk as context. A length that does not
// fit pread's 32-bit count is refused, since the cast would cut it short.
bool read_disk(void *context, uint8_t *buffer, uint64_t length, uint64_t offset)
{
  disk_desc *disk = static_cast<disk_desc *>(context);
  return length <= UINT32_MAX && disk->pread(disk, buffer, (unsigned int)length, offset) == (int)length;
}

// Looks at the leading dots only, not at the rest of the names or the attributes. A cluster too
// small for two entries fails.
bool starts_with_dot_entries(const unsigned char *cluster, uint32_t size)
{
  if (size < 2 * FAT_DIR_ENTRY_SIZE)
    return false;
  const unsigned char *second = cluster + FAT_DIR_ENTRY_SIZE;
  return fat_entry_u8(cluster, FAT_SHORT_NAME) == '.' && fat_entry_u8(second, FAT_SHORT_NAME) == '.' &&
         fat_entry_u8(second, FAT_SHORT_NAME + 1) == '.';
}

// A linear search is enough, as fat_dir stops at FAT_DIR_MAX_CLUSTERS.
bool already_read(const std::vector<uint32_t> &clusters, uint32_t cluster)
{
  for (uint32_t c : clusters)
    if (c == cluster)
      return true;
  return false;
}

}  // namespace

// Tells directory data from other data by checking entries up to the end mark or the end of the
// cluster. One bad entry rejects the whole cluster, and fat_dir relies on that to stop when it
// follows free clusters by guesswork.
bool fat_holds_dir_entries(const unsigned char *cluster, uint32_t size)
{
  unsigned int entries = 0;
  for (uint32_t at = 0; at + FAT_DIR_ENTRY_SIZE <= size; at += FAT_DIR_ENTRY_SIZE) {
    const unsigned char *entry = cluster + at;
    const uint8_t first = fat_entry_u8(entry, FAT_SHORT_NAME);
    const uint8_t attributes = fat_entry_u8(entry, FAT_SHORT_ATTRIBUTES);
    if (first == FAT_ENTRY_END)
      break;
    entries++;
    if (attributes == FAT_ATTR_LONG_NAME) {
      // A long-name part: a sequence number in range, no cluster.
      const unsigned int sequence = first & FAT_LFN_SEQUENCE_MASK;
      // A deleted part has its sequence byte overwritten by the deletion mark, so only its cluster
      // field can still be checked.
      if ((first != FAT_ENTRY_DELETED && (sequence == 0 || sequence > FAT_LFN_MAX_PARTS)) ||
          fat_entry_le16(entry, FAT_LFN_CLUSTER) != 0)
        return false;
      continue;
    }
    if ((attributes & FAT_ATTR_RESERVED) != 0)
      return false;
    for (int i = 0; i < FAT_SHORT_NAME_SIZE; i++) {
      const unsigned char c = fat_entry_u8(entry, FAT_SHORT_NAME + i);
      if (i == 0 && (c == FAT_ENTRY_DELETED || c == FAT_ENTRY_KANJI_E5))
        continue;
      if (c < 0x20 || c == '/' || c == '\\' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
        return false;
    }
  }
  // A cluster that opens with the end mark has nothing to show that it belonged to a directory, so
  // it does not count.
  return entries > 0;
}

int read_fat_boot(disk_desc *disk, const part_desc *part, dir_context *context)
{
  unsigned char boot[FAT_BUFFER_SIZE];
  // When this read fails, boot is not looked at: the test below checks readable first, and the
  // function gives up unless the backup fills boot.
  bool readable = disk->pread(disk, boot, sizeof(boot), part->part_offset) == (int)sizeof(boot);
  // A FAT32 boot sector that cannot be read or was wiped: its backup, six
  // sectors in, describes the same volume.
  if ((!readable || !has_boot_signature(boot)) && part->upart_type == UP_FAT32) {
    // Judged by its bytes alone: a cached block says a read failed past its
    // first failed sector, and what could not be read is zeros.
    unsigned char backup[FAT_BUFFER_SIZE] = {};
    disk->pread(disk, backup, sizeof(backup), part->part_offset + FAT32_BACKUP_BOOT_OFFSET);
    // The signature alone could belong to another kind of boot sector, so the backup must also
    // name FAT32. If it fails either test, a primary that was read but lacks the signature is
    // still used.
    if (has_boot_signature(backup) && fs_match(fs_view(backup, sizeof(backup)), FAT32_BOOT_FS_TYPE, "FAT32   ", 8)) {
      memcpy(boot, backup, sizeof(boot));
      readable = true;
      disk_info(disk, "FAT32: using the backup boot sector\n");
    }
  }
  if (!readable) {
    disk_error(disk, "Can't read FAT boot sector.\n");
    return DIR_PART_EOPEN;
  }
  auto *data = static_cast<fat_dir_data *>(checked_malloc(sizeof(fat_dir_data)));
  if (data == nullptr)
    return DIR_PART_EOPEN;
  memcpy(data->boot, boot, sizeof(boot));
  data->tz_offset = local_tz_offset();
  // A damaged sector size is replaced in the copy only; the disk is not
  // written. The disk's own is the likeliest one its formatter used.
  if (context->boot_repair && !fat_sector_size_usable(fs_le16(fs_view(boot, sizeof(boot)), FAT_BOOT_BYTES_PER_SECTOR))) {
    // The disk's own size is used only if a FAT volume could have it, else 512. It is stored low
    // byte first: 512 is 0x200, so the bytes become 0x00 and 0x02.
    const unsigned int sector_size = fat_sector_size_usable(disk_sector_size(disk)) ? disk_sector_size(disk) : 512;
    data->boot[FAT_BOOT_BYTES_PER_SECTOR] = (unsigned char)(sector_size & 0xFF);
    data->boot[FAT_BOOT_BYTES_PER_SECTOR + 1] = (unsigned char)(sector_size >> 8);
  }
  strcpy(context->current_directory, "/");
  context->root_inode = 0;
  // Assigned, not added, so flags set on the context before opening are lost. A caller that wants
  // others, such as FLAG_DELETED_DIRECTORY, must set them after this call.
  context->flags = FLAG_LIST_DELETED;
  if (part->upart_type == UP_FAT12)
    context->flags |= FLAG_FAT12;
  else if (part->upart_type == UP_FAT16)
    context->flags |= FLAG_FAT16;
  context->get_dir = fat_dir;
  context->close = fat_boot_close;
  context->set_disk = nullptr;
  context->copy_file = fat_copy_listed;
  context->file_offset = fat_listed_offset;
  context->private_data = data;
  // Must come after the sector size repair, because the position and length of both FATs are
  // computed from it. The base is the part's place on the disk, so the record holds disk offsets,
  // as fat_table_read expects. On failure the record is cleared, which turns patching off.
  if (!fat_copies_find(data->boot, fat_boot_sector_size(data->boot), part->part_offset, disk->disk_size, read_disk, disk,
                       &data->fats))
    data->fats = fat_copies{};
  return DIR_PART_OK;
}

void fat_boot_close(dir_context *context)
{
  free(context->private_data);
  // Clearing the pointer makes fat_reader_is_open answer false and a second close harmless, as
  // free accepts null.
  context->private_data = nullptr;
}

// The get_dir test comes first because private_data can be read as a fat_dir_data only when this
// reader set up the context.
bool fat_reader_is_open(const dir_context *context)
{
  return context->get_dir == fat_dir && context->private_data != nullptr;
}

// Checks the boot copy before anything is computed from it, then finds the highest cluster number
// that lookups may use. That limit is the smallest of what the volume claims, what its FAT has
// entries for and what the part has room for. On false, g must not be used.
bool fat_dir_geometry_of(const dir_context *context, const part_desc *part, const disk_desc *disk,
                         fat_dir_geometry *g)
{
  const fs_bytes b = fs_view(data_of(context)->boot, FAT_BUFFER_SIZE);
  if (fs_u8(b, FAT_BOOT_SECTORS_PER_CLUSTER) == 0) {
    disk_error(disk, "FAT: Can't list files, bad cluster size.\n");
    return false;
  }
  // A sector size no volume has would size buffers from garbage.
  if (!fat_sector_size_usable(fs_le16(b, FAT_BOOT_BYTES_PER_SECTOR))) {
    disk_error(disk, "FAT: Can't list files, bad sector size.\n");
    return false;
  }
  if (!fat_layout_of(context, g)) {
    disk_error(disk, "FAT: Can't list files, bad sector count.\n");
    return false;
  }

  uint64_t last = g->data_clusters + 2;
  // Entries are numbered from 0, so a FAT with 1000 of them describes clusters up to 999.
  if (last >= g->fat_entries)
    last = g->fat_entries > 0 ? g->fat_entries - 1 : 0;
  // A part size of 0 gives no limit to apply, so the boot sector and the FAT alone decide.
  if (part->part_size > 0) {
    const uint64_t data_start = g->first_data_sector * g->bytes_per_sector;
    const uint64_t fitting = part->part_size > data_start ? (part->part_size - data_start) / g->cluster_size : 0;
    // Clusters are numbered from 2, so a part with room for 100 of them ends at cluster 101.
    if (last > fitting + 1)
      last = fitting + 1;
  }
  g->last_cluster = last > 0x0FFFFFFF ? 0x0FFFFFFF : (uint32_t)last;
  return true;
}

// The low three bits are ignored, as eight values end a chain. On FAT12, 0xFFF masks to 0xFF8 and
// matches, while 0xFF7, the bad-cluster mark, gives 0xFF0 and does not. FAT32 also ignores the top
// four bits, which are not part of the cluster number.
bool fat_is_eoc(unsigned int fat_flags, uint32_t value)
{
  if (fat_flags & FLAG_FAT12)
    return (value & 0xFF8) == 0xFF8;
  if (fat_flags & FLAG_FAT16)
    return (value & 0xFFF8) == 0xFFF8;
  return (value & 0x0FFFFFF8) == 0x0FFFFFF8;
}

bool fat_table_read(disk_desc *disk, const part_desc *part, const fat_dir_geometry *g, uint64_t at,
                    unsigned char *buffer, unsigned int length)
{
  const uint64_t offset = part->part_offset + g->fat_offset + at;
  const bool read = disk->pread(disk, buffer, length, offset) == (int)length;
  // The patch must run even after a good read, so it stands before `read` in the test; the other
  // way round it would be skipped and zeroed sectors would be taken for free clusters.
  if (fat_copies_apply(&g->fats, read_disk, disk, offset, buffer, length) || read)
    return true;
  // A read said to have failed can still have lost nothing: a cached block
  // answers so past one of its failed sectors.
  return fat_copies_none_lost(buffer, length);
}

// Returns the raw FAT entry, so callers must sort out end marks and bad values themselves. A
// result of 0 means a free cluster, but also an entry outside the FAT or one that could not be
// read.
uint32_t get_next_cluster(disk_desc *disk, const part_desc *part, const fat_dir_geometry *g, uint32_t cluster)
{
  const uint32_t sector_size = g->bytes_per_sector;
  uint64_t position;
  unsigned int width;
  if (g->fat_flags & FLAG_FAT12) {
    // FAT12 entries take a byte and a half: cluster 5 starts at byte 5 + 2 = 7, and the two bytes
    // read there also hold half of a neighbour.
    position = (uint64_t)cluster + cluster / 2;
    width = 2;
  } else if (g->fat_flags & FLAG_FAT16) {
    position = (uint64_t)cluster * 2;
    width = 2;
  } else {
    position = (uint64_t)cluster * 4;
    width = 4;
  }
  if (position + width > g->fat_bytes)
    return 0;
  // Two sectors, so a FAT12 entry across a sector boundary is read whole.
  std::vector<unsigned char> sectors(2 * (size_t)sector_size);
  const unsigned int count = (g->fat_flags & FLAG_FAT12) ? 2 * sector_size : sector_size;
  if (!fat_table_read(disk, part, g, position - position % sector_size, sectors.data(), count)) {
    disk_error(disk, "get_next_cluster read error\n");
    return 0;
  }
  const fs_bytes b = fs_view(sectors.data(), count);
  const size_t at = position % sector_size;
  if (g->fat_flags & FLAG_FAT12) {
    const uint16_t value = fs_le16(b, at);
    // An odd cluster has its 12 bits at the top of the two bytes, an even one at the bottom. With
    // the value 0xABCD, an odd cluster gives 0xABC and an even one 0xBCD.
    return (cluster & 1) ? value >> 4 : value & 0xFFF;
  }
  if (g->fat_flags & FLAG_FAT16)
    return fs_le16(b, at);
  return fs_le32(b, at) & 0x0FFFFFFF;
}

file_entry *fat1x_rootdir(disk_desc *disk, const part_desc *part, dir_context *context, const fat_dir_geometry *g)
{
  if (g->root_size == 0)
    return nullptr;
  if (disk_verbosity(disk) > 1)
    disk_log(disk, LOG_LEVEL_TRACE, "fat1x_rootdir root_size=%u sectors\n", (unsigned int)(g->root_size / g->bytes_per_sector));
  // The vector starts as zeros and a failed read only logs, so whatever did arrive is still
  // listed.
  std::vector<unsigned char> buffer(g->root_size);
  if (disk->pread(disk, buffer.data(), (unsigned int)buffer.size(), part->part_offset + g->root_offset) !=
      (int)buffer.size())
    disk_error(disk, "FAT 1x: Can't read root directory.\n");
  return fat_dir_entries_to_list(buffer.data(), buffer.size(), context->flags, data_of(context)->tz_offset);
}

// Gathers the directory's clusters into one buffer and parses them together at the end, so entries
// that belong together across a cluster border stay side by side. It follows the FAT chain until
// that ends or makes no sense, then may go on cluster by cluster. Inode 0 means the root, which on
// FAT12 and FAT16 lies in an area of its own with no chain.
file_entry *fat_dir(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode)
{
  fat_dir_geometry g;
  if (!fat_dir_geometry_of(context, part, disk, &g))
    return nullptr;
  const bool fat32 = (g.fat_flags & (FLAG_FAT12 | FLAG_FAT16)) == 0;
  const bool root = inode == 0;
  if (root && !fat32)
    return fat1x_rootdir(disk, part, context, &g);
  // A number too large for a cluster becomes 1, which the loop refuses at once, so the list is
  // made from an empty buffer.
  uint32_t cluster = inode > 0x0FFFFFFF ? 1 : (uint32_t)inode;
  if (root) {
    cluster = g.root_cluster;
    if (cluster < 2) {
      disk_error(disk, "FAT32: Can't list files, bad root cluster.\n");
      return nullptr;
    }
  }
  std::vector<unsigned char> buffer;
  std::vector<uint32_t> read;
  bool contiguous = false;
  bool deleted_run = false;
  // A chain that loops back, or that runs past the volume, ends the directory.
  while (!fat_is_eoc(g.fat_flags, cluster) && cluster >= 2 && cluster <= g.last_cluster &&
         read.size() < FAT_DIR_MAX_CLUSTERS && !already_read(read, cluster)) {
    const uint64_t offset = part->part_offset + fat_cluster_offset(disk, part, context, cluster);
    disk_info(disk, "FAT: cluster=%u(0x%x), pos=%lu\n", cluster, cluster, (unsigned long)(offset / g.bytes_per_sector));
    const size_t at = buffer.size();
    buffer.resize(at + g.cluster_size);
    // The directory ends here, but the clusters gathered before this one are still listed.
    if (disk->pread(disk, buffer.data() + at, g.cluster_size, offset) != (int)g.cluster_size) {
      disk_error(disk, "FAT: Can't read directory cluster.\n");
      break;
    }
    // A subdirectory begins with its "." and ".." entries, so a first cluster without them is not
    // one. The FAT32 root has no such entries and is exempt.
    if (read.empty() && !(root && fat32) && !starts_with_dot_entries(buffer.data(), g.cluster_size))
      return nullptr;
    // After a freed chain each next cluster is a guess. One that is in use, starts another
    // directory or holds no plausible entries ends the run, and its bytes are taken off the buffer
    // again.
    if (deleted_run && (get_next_cluster(disk, part, &g, cluster) != 0 ||
                        starts_with_dot_entries(buffer.data() + at, g.cluster_size) ||
                        !fat_holds_dir_entries(buffer.data() + at, g.cluster_size))) {
      buffer.resize(at);
      break;
    }
    read.push_back(cluster);
    // Once the chain has proved broken, the FAT is not asked again; the loop's own limits end the
    // run.
    if (contiguous) {
      cluster++;
      continue;
    }
    const uint32_t next = get_next_cluster(disk, part, &g, cluster);
    if (next == 0 && (context->flags & FLAG_DELETED_DIRECTORY) != 0) {
      // A deleted directory's chain was freed: it goes on over the free
      // clusters that follow while they still hold directory entries.
      deleted_run = true;
      cluster++;
      continue;
    }
    if ((next >= 2 && next <= g.last_cluster) || fat_is_eoc(g.fat_flags, next) || next == 0) {
      // An end mark or 0 is stored too, and the loop condition then stops on it.
      cluster = next;
    } else {
      // The entry is neither a usable cluster, an end mark nor free, for example 1 or a number
      // past last_cluster, so the directory is assumed to lie in one piece.
      contiguous = true;
      cluster++;
    }
  }
  return fat_dir_entries_to_list(buffer.data(), buffer.size(), context->flags, data_of(context)->tz_offset);
}

// Parses entries the caller already holds, with the caller's flags in place of the context's but
// the same time zone offset as fat_dir.
file_entry *fat_entries_of(const dir_context *context, const unsigned char *buffer, uint64_t length, uint32_t flags)
{
  return fat_dir_entries_to_list(buffer, length, flags, data_of(context)->tz_offset);
}

// Counted from the start of the volume, so callers add part_offset to reach the disk. A boot copy
// with no valid geometry gives 0, which is the boot sector's own place and not a cluster.
uint64_t fat_cluster_offset(disk_desc *, const part_desc *, dir_context *context, uint32_t cluster)
{
  fat_geometry volume;
  if (!fat_geometry_of(data_of(context)->boot, FAT_BUFFER_SIZE, &volume))
    return 0;
  return fat_geometry_cluster_offset(&volume, cluster);
}
