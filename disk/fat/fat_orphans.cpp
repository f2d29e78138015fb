// Deleted files whose directory entries no walk reaches: a deleted folder's
// later clusters lie wherever the folder grew, and its freed chain no longer
// says where. They are found by reading the free clusters.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "disk/fat/fat_dir.h"
#include "disk/kinds/probe_util.h"

namespace {

const char ORPHAN_FOLDER[] = "/-ORPHAN_FILE-0000";
const uint64_t READ_SPAN = 1u << 20;  // free clusters read together
const uint32_t FAT_SPAN = 1u << 16;   // FAT bytes read together

// The FAT entries of a volume, read a span at a time.
struct fat_reader {
  disk_desc *disk;
  const part_desc *part;
  const fat_dir_geometry *g;
  std::vector<unsigned char> span;
  uint64_t span_first = 0;  // FAT byte the span starts at
  bool loaded = false;
  bool readable = false;

  // The entry of `cluster`; a value that is not 0 where the FAT can't be read.
  uint32_t next(uint32_t cluster)
  {
    if (g->fat_flags & FLAG_FAT12)
      return get_next_cluster(disk, part, g, cluster);
    const uint64_t width = (g->fat_flags & FLAG_FAT16) ? 2 : 4;
    const uint64_t at = cluster * width;
    if (at + width > g->fat_bytes)
      return 1;
    if (!loaded || at < span_first || at + width > span_first + span.size()) {
      span_first = at - at % FAT_SPAN;
      span.assign((size_t)min_u64(FAT_SPAN, g->fat_bytes - span_first), 0);
      // A span that cannot be read is not asked for again for each of its entries.
      loaded = true;
      readable = fat_table_read(disk, part, g, span_first, span.data(), (unsigned int)span.size());
    }
    if (!readable)
      return 1;
    const fs_bytes b = fs_view(span.data(), span.size());
    const size_t in = (size_t)(at - span_first);
    return width == 2 ? fs_le16(b, in) : fs_le32(b, in) & 0x0FFFFFFF;
  }
};

}  // namespace

int fat_orphan_scan(disk_desc *disk, const part_desc *part, dir_context *context,
                    const std::unordered_set<uint64_t> &listed, dir_entry_callback entry_cb, const read_gate *gate,
                    void *user)
{
  fat_dir_geometry g;
  if (entry_cb == nullptr || !fat_dir_geometry_of(context, part, disk, &g) || g.cluster_size == 0)
    return 0;
  const uint64_t per_read = max_u64(1, READ_SPAN / g.cluster_size);
  fat_reader fat{disk, part, &g, {}, 0, false, false};
  std::vector<unsigned char> buffer;
  char saved[DIR_PATH_SIZE];
  memcpy(saved, context->current_directory, sizeof saved);
  snprintf(context->current_directory, sizeof context->current_directory, "%s", ORPHAN_FOLDER);
  const uint32_t flags = context->flags | FLAG_LIST_DELETED | FLAG_DELETED_DIRECTORY;
  int result = 0;
  for (uint64_t cluster = 2; cluster <= g.last_cluster && result == 0;) {
    read_gate_enter(gate);
    // A run of free clusters, read at once.
    uint64_t count = 0;
    while (cluster + count <= g.last_cluster && count < per_read && fat.next((uint32_t)(cluster + count)) == 0)
      count++;
    bool read = false;
    if (count > 0) {
      buffer.resize((size_t)(count * g.cluster_size));
      const uint64_t offset = part->part_offset + fat_cluster_offset(disk, part, context, (uint32_t)cluster);
      read = disk->pread(disk, buffer.data(), (unsigned int)buffer.size(), offset) == (int)buffer.size();
    }
    read_gate_leave(gate);
    for (uint64_t i = 0; read && i < count && result == 0; i++) {
      const unsigned char *bytes = buffer.data() + i * g.cluster_size;
      if (!fat_holds_dir_entries(bytes, g.cluster_size))
        continue;
      file_entry *list = fat_entries_of(context, bytes, g.cluster_size, flags);
      for (const file_entry *entry = list; entry != nullptr && result == 0; entry = entry->next) {
        if ((entry->stat.mode & DIR_MODE_TYPE) != DIR_MODE_REGULAR || entry->status != 1 || entry->inode < 2 ||
            entry->inode > g.last_cluster || listed.count(entry->inode) != 0)
          continue;
        if (entry_cb(context, entry, user) != 0)
          result = 1;
      }
      file_list_free(list);
    }
    cluster += count > 0 ? count : 1;
  }
  memcpy(context->current_directory, saved, sizeof saved);
  return result;
}
