// FAT unformat over the sub-directory clusters that a reformat left behind.
#include "carve/fat_unformat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/message_sink.h"
#include "disk/dir/dir_listing.h"
#include "disk/io/disk_desc.h"
#include "disk/fat/fat_dir.h"
#include "disk/tables/part_desc.h"

namespace {

// SAMPLES bounds the work of the cluster size search twice: the scan stops at the tenth
// sub-directory, and at most 45 pairs are then compared.
enum { SCAN_CHUNK = 512 * 1024, SAMPLES = 10, FILES_PER_FOLDER = 500 };

// A sub-directory seen on the disk: its sector from the partition start and
// the cluster its "." entry names.
struct subdir_sample {
  uint64_t sector;
  uint32_t cluster;
};

// A power of two has a single bit set, so n & (n - 1) clears it to 0: 8 & 7 is 0, while 12 & 11
// leaves 8. The lower bound keeps out 0, which would pass the bit test.
bool is_cluster_factor(uint64_t n) { return n >= 1 && n <= 128 && (n & (n - 1)) == 0; }

// Where the files go: numbered folders of at most 500 files each.
struct unformat_output {
  std::string base;
  unsigned int folder;
  // Counts files written whole into the current folder; the caller raises it after each successful
  // copy.
  unsigned int in_folder;
  // Moves to the next folder only when another file needs a place, so the 501st file opens folder
  // 2. mkdir runs for each file and changes nothing when the folder exists; a folder that can't be
  // made shows up as a failed open in fat_copy_file.
  std::string folder_path()
  {
    if (in_folder == FILES_PER_FOLDER) {
      folder++;
      in_folder = 0;
    }
    const std::string path = base + "." + std::to_string(folder);
    mkdir(path.c_str(), 0775);
    return path;
  }
};

// Writes `size` bytes from the cluster at `offset` on to `path`; false when
// the file cannot be created or written whole.
bool fat_copy_file(disk_desc *disk, const std::string &path, uint64_t offset, uint64_t size, uint32_t cluster_size,
                   const message_sink *messages)
{
  FILE *out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    sink_printf(messages, LOG_LEVEL_ERROR, "Can't create file %s: \n", path.c_str());
    return false;
  }
  std::vector<unsigned char> buffer(cluster_size);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size; done += cluster_size, offset += cluster_size) {
    // The last piece may be shorter than a cluster: 5000 bytes in 2048-byte clusters go out as
    // 2048, 2048 and 904.
    const uint64_t n = size - done < cluster_size ? size - done : cluster_size;
    // An unreadable cluster is written as the zeros the read left.
    if (disk->pread(disk, buffer.data(), (unsigned int)n, offset) != (int)n)
      sink_printf(messages, LOG_LEVEL_ERROR, "fat_copy_file: Can't read cluster %llu.\n", (unsigned long long)offset);
    if (fwrite(buffer.data(), 1, (size_t)n, out) != n) {
      sink_printf(messages, LOG_LEVEL_ERROR, "fat_copy_file: no space left on destination.\n");
      ok = false;
    }
  }
  // fclose comes first in the test so that the file is closed even after a failed write. It also
  // flushes, so data that fails to reach the disk at this point makes the copy fail.
  return fclose(out) == 0 && ok;
}

}  // namespace

// Rests on sector = cluster2 + (cluster - 2) * factor, which two samples solve. Cluster 3 at
// sector 108 and cluster 10 at sector 164 give 56 / 7 = 8 sectors per cluster, and cluster 2 at
// 108 - 8 = 100. The outputs are written only on success; fewer than two samples always fail.
bool fat_find_cluster_size(disk_desc *disk, const part_desc *partition, const search_space *space,
                           uint32_t *sectors_per_cluster, uint64_t *cluster2_offset)
{
  const uint32_t sector_size = disk_sector_size(disk);
  std::vector<subdir_sample> samples;
  std::vector<unsigned char> chunk(SCAN_CHUNK);
  for (const disk_extent *e = space->next; e != space && samples.size() < SAMPLES; e = e->next) {
    for (uint64_t at = e->start; at <= e->end && samples.size() < SAMPLES; at += SCAN_CHUNK) {
      // Extent ends are inclusive, hence the + 1.
      const uint64_t left = e->end - at + 1;
      const unsigned int count = (unsigned int)(left < (uint64_t)SCAN_CHUNK ? left : (uint64_t)SCAN_CHUNK);
      disk->pread(disk, chunk.data(), count, at);
      // The cluster size is still unknown, so each sector is tried as the start of a
      // sub-directory.
      for (unsigned int s = 0; s + sector_size <= count && samples.size() < SAMPLES; s += sector_size) {
        // A hit before the partition is dropped, because its sector relative to the partition
        // would wrap around as an unsigned value.
        if (!fat_opens_subdirectory(chunk.data() + s, sector_size) || at + s < partition->part_offset)
          continue;
        const uint32_t cluster = fat_entry_cluster32(chunk.data() + s);
        // FAT numbers its data clusters from 2. The later cluster - 2 sums rely on this filter to
        // stay non-negative.
        if (cluster >= 2)
          samples.push_back({(at + s - partition->part_offset) / sector_size, cluster});
      }
    }
  }
  // Two sub-directories give the cluster size; the others must agree with it.
  for (size_t i = 0; i < samples.size(); i++) {
    for (size_t j = i + 1; j < samples.size(); j++) {
      const subdir_sample &a = samples[i].cluster < samples[j].cluster ? samples[i] : samples[j];
      const subdir_sample &b = samples[i].cluster < samples[j].cluster ? samples[j] : samples[i];
      // Equal clusters are refused first, as they would divide by zero. The higher cluster must
      // also lie at the higher sector, a whole number of sectors per cluster away.
      if (a.cluster == b.cluster || b.sector <= a.sector || (b.sector - a.sector) % (b.cluster - a.cluster) != 0)
        continue;
      const uint64_t factor = (b.sector - a.sector) / (b.cluster - a.cluster);
      // The second test refuses a pair that would put cluster 2 before the partition, where the
      // subtraction below would wrap.
      if (!is_cluster_factor(factor) || a.sector < (uint64_t)(a.cluster - 2) * factor)
        continue;
      const uint64_t cluster2 = a.sector - (uint64_t)(a.cluster - 2) * factor;
      size_t agreeing = 0;
      for (const subdir_sample &c : samples)
        agreeing += c.sector == cluster2 + (uint64_t)(c.cluster - 2) * factor;
      // Demands a strict majority, the pair itself included: of 10 samples, 6 are enough and 5 are
      // not. A few stale directories from an older layout can therefore be outvoted.
      if (agreeing * 2 <= samples.size())
        continue;
      *sectors_per_cluster = (uint32_t)factor;
      *cluster2_offset = partition->part_offset + cluster2 * sector_size;
      return true;
    }
  }
  return false;
}

int fat_unformat(disk_desc *disk, const part_desc *partition, search_space *space, const char *output,
                 const message_sink *messages)
{
  uint32_t factor = 0;
  uint64_t cluster2 = 0;
  if (!fat_find_cluster_size(disk, partition, space, &factor, &cluster2)) {
    sink_printf(messages, LOG_LEVEL_ERROR, "Can't find FAT cluster size\n");
    return -1;
  }
  const uint32_t cluster_size = factor * disk_sector_size(disk);
  if (cluster2 < partition->part_offset) {
    sink_printf(messages, LOG_LEVEL_ERROR, "FAT filesystem was beginning before the actual partition.");
    return -1;
  }
  sink_printf(messages, LOG_LEVEL_INFO, "sector %llu, cluster %llu\n",
              (unsigned long long)((cluster2 - partition->part_offset) / disk_sector_size(disk)), 2ULL);
  // What lies before cluster 2 holds no file clusters, so it leaves the search space. The range
  // end is inclusive, hence the - 1.
  if (cluster2 > partition->part_offset)
    search_space_remove(space, partition->part_offset, cluster2 - 1);
  // The walk below steps by whole clusters from each extent's start, so it meets real cluster
  // boundaries only when the extents begin on them.
  search_space_align(cluster_size, space, cluster2);

  unformat_output out{output, 1, 0};
  // Inclusive byte ranges of the copied files. They are removed after the walk, since removing
  // them at once would change the extent list being walked.
  std::vector<std::pair<uint64_t, uint64_t>> copied;
  std::vector<unsigned char> cluster(cluster_size);
  int files = 0;
  for (const disk_extent *e = space->next; e != space; e = e->next) {
    for (uint64_t at = e->start; at <= e->end && e->end - at + 1 >= cluster_size; at += cluster_size) {
      if (disk->pread(disk, cluster.data(), cluster_size, at) != (int)cluster_size ||
          !fat_opens_subdirectory(cluster.data(), cluster_size))
        continue;
      sink_printf(messages, LOG_LEVEL_INFO, "Sector %llu\n", (unsigned long long)(at / disk_sector_size(disk)));
      file_entry *list = fat_dir_entries_to_list(cluster.data(), cluster_size, 0, 0);
      for (const file_entry *entry = list; entry != nullptr; entry = entry->next) {
        // The inode holds the file's first cluster, so a value below 2 points at no data.
        if ((entry->stat.mode & DIR_MODE_TYPE) != DIR_MODE_REGULAR || entry->inode < 2 || entry->stat.size == 0)
          continue;
        // With cluster 2 at 51200 and 4096-byte clusters, inode 10 starts at 51200 + 8 * 4096 =
        // 83968. The test below compares first with the partition end before subtracting it, so
        // the remaining room can't wrap.
        const uint64_t first = cluster2 + (entry->inode - 2) * cluster_size;
        // A file that cannot lie inside the partition is not the file listed.
        if (first >= partition->part_offset + partition->part_size ||
            entry->stat.size > partition->part_offset + partition->part_size - first)
          continue;
        const std::string path =
            out.folder_path() + "/f" + std::to_string(entry->inode) + "-" + entry->name;
        // A failed copy is neither counted nor recorded in copied, so its clusters stay in the
        // search space.
        if (!fat_copy_file(disk, path, first, entry->stat.size, cluster_size, messages))
          continue;
        out.in_folder++;
        files++;
        // Rounds up to whole clusters, since the slack after the file's end belongs to it too:
        // 5000 bytes take two 4096-byte clusters.
        const uint64_t clusters = (entry->stat.size + cluster_size - 1) / cluster_size;
        copied.emplace_back(first, first + clusters * cluster_size - 1);
      }
      file_list_free(list);
    }
  }
  for (const auto &range : copied)
    search_space_remove(space, range.first, range.second);
  return files;
}
