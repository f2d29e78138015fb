// Copy of a file listed by the FAT reader, run of clusters by run, into an
// open output or a memory buffer.
#include <cstdlib>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_dir.h"

namespace {

enum { FAT_COPY_RUN = 0x100000 };

enum copy_mode { FOLLOW_CHAIN, FREE_CLUSTERS, CONTIGUOUS };

// Where the copy goes next. `visited` marks the clusters the chain went
// through, so a chain that loops back is left like a broken one.
struct cluster_walk {
  disk_desc *disk;
  const part_desc *part;
  const fat_dir_geometry *geometry;
  bool contiguous_only;
  copy_mode mode;
  std::vector<bool> visited;
};

uint32_t first_free_after(cluster_walk *walk, uint32_t cluster)
{
  uint32_t next = cluster + 1;
  while (next < walk->geometry->last_cluster &&
         get_next_cluster(walk->disk, walk->part, walk->geometry, next) != 0)
    next++;
  return next;
}

uint32_t next_cluster(cluster_walk *walk, uint32_t cluster, uint32_t first_cluster)
{
  switch (walk->mode) {
  case FREE_CLUSTERS:
    return first_free_after(walk, cluster);
  case CONTIGUOUS:
    return cluster + 1;
  case FOLLOW_CHAIN:
    break;
  }
  const uint32_t next = get_next_cluster(walk->disk, walk->part, walk->geometry, cluster);
  if (next >= 2 && next <= walk->geometry->last_cluster && !walk->visited[next]) {
    walk->visited[next] = true;
    return next;
  }
  // A chain freed from its first cluster on: the file was deleted, and its
  // data most likely lies in the free clusters that follow.
  if (cluster == first_cluster && !walk->contiguous_only && next == 0) {
    walk->mode = FREE_CLUSTERS;
    return first_free_after(walk, cluster);
  }
  walk->mode = CONTIGUOUS;
  return cluster + 1;
}

}  // namespace

int fat_copy_to_stream(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out,
                       uint32_t first_cluster, int contiguous_only, uint64_t size, int to_memory, uint32_t limit,
                       unsigned char **out_buffer, const read_gate *gate, dir_copy_progress progress, void *user)
{
  fat_dir_geometry g;
  const bool usable = fat_dir_geometry_of(context, part, disk, &g);
  // The buffer holds the file's first bytes up to the caller's limit: a size
  // read off the disk can only make it smaller.
  unsigned char *memory = nullptr;
  uint64_t room = 0;
  if (to_memory) {
    room = limit < size ? limit : size;
    memory = static_cast<unsigned char *>(checked_malloc(room > 0 ? room : 1));
    *out_buffer = memory;
    if (memory == nullptr)
      return -1;
  }
  if (first_cluster < 2)
    return 0;
  if (!usable)
    return -1;

  // A file in one piece is read in large requests, not one per cluster:
  // through a slow or failing medium each request costs far more than its bytes.
  const uint64_t longest_run =
      g.cluster_size > FAT_COPY_RUN ? g.cluster_size : FAT_COPY_RUN / g.cluster_size * g.cluster_size;
  std::vector<unsigned char> chunk;
  if (!to_memory) {
    const uint64_t whole_clusters = (size + g.cluster_size - 1) / g.cluster_size * g.cluster_size;
    chunk.resize((size_t)(whole_clusters < longest_run ? whole_clusters : longest_run));
  }
  cluster_walk walk{disk, part, &g, contiguous_only != 0, FOLLOW_CHAIN, std::vector<bool>((size_t)g.last_cluster + 1)};
  uint64_t done = 0;
  uint64_t filled = 0;
  bool unreadable = false;
  uint32_t cluster = first_cluster;
  if (cluster <= g.last_cluster)
    walk.visited[cluster] = true;
  while (cluster >= 2 && cluster <= g.last_cluster && done < size) {
    // The run of clusters that follow each other on the disk from `cluster` on.
    uint64_t n = size - done < g.cluster_size ? size - done : g.cluster_size;
    uint32_t next = 0;
    for (uint32_t last = cluster; done + n < size;) {
      next = next_cluster(&walk, last, first_cluster);
      if (next != last + 1 || next > g.last_cluster || n + g.cluster_size > longest_run)
        break;
      last = next;
      next = 0;
      n += size - done - n < g.cluster_size ? size - done - n : g.cluster_size;
    }
    const uint64_t offset = part->part_offset + fat_cluster_offset(disk, part, context, cluster);
    unsigned char *into = chunk.data();
    if (to_memory) {
      if (filled == room)
        return -1;
      if (n > room - filled)
        n = room - filled;
      into = memory + filled;
    } else if (progress != nullptr && progress(done, size, user) != 0) {
      return 0;
    }
    if (!to_memory)
      read_gate_enter(gate);
    // An unreadable cluster is written as the zeros the read left.
    const int got = disk->pread(disk, into, (unsigned int)n, offset);
    if (got != (int)n) {
      const uint64_t before_failure = got > 0 ? (uint64_t)got : 0;
      disk_error(disk, "fat_copy: Can't read cluster %u.\n", cluster + (uint32_t)(before_failure / g.cluster_size));
      unreadable = true;
    }
    if (!to_memory) {
      const size_t written = fwrite(into, 1, (size_t)n, out);
      read_gate_leave(gate);
      if (written != n)
        return -1;
    }
    done += n;
    filled += n;
    // A buffer cut short of the file: what is in it is all the caller asked for.
    if (to_memory && filled == room && done < size)
      return -1;
    cluster = next;
  }
  return unreadable ? DIR_COPY_UNREADABLE : 0;
}

int fat_copy_listed(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out, uint64_t inode,
                    uint64_t size, int to_memory, uint32_t limit, unsigned char **out_buffer, const read_gate *gate,
                    dir_copy_progress progress, void *user)
{
  const uint32_t cluster = inode > 0x0FFFFFFF ? 0 : (uint32_t)inode;
  return fat_copy_to_stream(disk, part, context, out, cluster, 0, size, to_memory, limit, out_buffer, gate, progress,
                            user);
}

uint64_t fat_listed_offset(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode)
{
  return fat_cluster_offset(disk, part, context, inode > 0x0FFFFFFF ? 0 : (uint32_t)inode);
}
