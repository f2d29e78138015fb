// The scan of the master file table: which records hold deleted files worth
// listing, the folder path each one had, and how much of its data is still
// on free clusters.
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_reader.h"

namespace {

const uint64_t FIRST_USER_RECORD = 12;
// A file must exceed this to be listed: 3 free clusters out of 5 make exactly 60, and the file is
// left out. A scan with list_all skips the test.
const int LISTING_PERCENT = 60;
// In bytes, one bit to a record, so each pass of the scan covers up to 65536 records.
const s64 MFT_BITMAP_CHUNK = 8192;
// Tied to the 512-byte bitmap array in ntfs_reader, at 8 clusters to a byte. Raising this alone
// would make the bit lookups run past that array.
const int64_t BITMAP_WINDOW_CLUSTERS = 4096;
// A parent chain deeper than this, or a path longer, comes from a damaged
// table: the path built so far is kept.
const int PARENT_DEPTH_LIMIT = 256;
const size_t PARENT_PATH_LIMIT = 4096;
const size_t ENTRY_NAME_LIMIT = 1023;
const char ORPHAN_FOLDER[] = "/-ORPHAN_FILE-0000";

// Without an open table the count is 0, so the range test in ntfs_read_record refuses every number
// before mft_na is used.
uint64_t record_count(const ntfs_volume *vol)
{
  return vol->mft_na == nullptr ? 0 : (uint64_t)vol->mft_na->data_size >> vol->mft_record_size_bits;
}

// Clusters of [first, first + count) that the bitmap marks used, or that it
// cannot vouch for (past the volume, or an unreadable window).
int64_t clusters_lost(ntfs_reader *reader, int64_t first, int64_t count)
{
  const int64_t total = reader->volume->nr_clusters;
  if (first >= total)
    return count;
  // The part past the volume's end is lost from the start: with 1000 clusters, a run of 20 from
  // 990 begins with 10 lost, and only 990 to 999 are looked up.
  int64_t lost = first + count > total ? first + count - total : 0;
  const int64_t end = first + count > total ? total : first + count;
  for (int64_t cluster = first; cluster < end;) {
    // Called once per window, mainly to load it: on success bitmap_first and bitmap describe the
    // window holding this cluster, and the loop below counts the bits directly. On failure they
    // can't be used, so the whole rest of the run counts as lost.
    const int in_use = ntfs_cluster_in_use(reader, cluster);
    const int64_t window_end = reader->bitmap_first + BITMAP_WINDOW_CLUSTERS;
    const int64_t stop = in_use < 0 || window_end > end ? end : window_end;
    if (in_use < 0) {
      lost += stop - cluster;
    } else {
      for (int64_t c = cluster; c < stop; c++) {
        const int64_t bit = c - reader->bitmap_first;
        lost += (reader->bitmap[bit >> 3] >> (bit & 7)) & 1;
      }
    }
    cluster = stop;
  }
  return lost;
}

// Reads a parent record once and answers from the map afterwards. Failed reads are kept too, with
// readable false, so a bad record is logged once however many files name it. The returned
// reference survives later insertions, since an unordered_map doesn't move its elements when it
// grows.
const ntfs_parent_info &parent_info(ntfs_reader *reader, uint64_t number)
{
  auto found = reader->parents.find(number);
  if (found != reader->parents.end())
    return found->second;
  ntfs_parent_info info{};
  ntfs_undelete_record record;
  info.readable = ntfs_read_record(reader, number, &record);
  if (info.readable) {
    info.sequence = record.sequence;
    info.flags = record.flags;
    info.directory = (record.flags & NTFS_RECORD_IS_DIRECTORY) != 0 || record.directory;
    info.names = record.names;
  } else {
    disk_error(reader->device->disk, "ERROR: Couldn't read MFT Record %lld.\n", (long long)number);
  }
  return reader->parents.emplace(number, info).first->second;
}

// The parent's name in the child's name space, else its lowest one.
const ntfs_undelete_name *pick_name(const std::vector<ntfs_undelete_name> &names, unsigned int name_space)
{
  const ntfs_undelete_name *best = nullptr;
  for (const ntfs_undelete_name &name : names) {
    if (name.name_space == name_space)
      return &name;
    if (best == nullptr || name.name_space < best->name_space)
      best = &name;
  }
  // Null only for an empty list, which ntfs_parent_path rules out before it calls.
  return best;
}

// The size a file is listed with: its record's, but no more than its data
// runs map and the volume holds, so a damaged size field never makes a copy
// run on for gigabytes of zeros.
uint64_t listed_size(const ntfs_reader *reader, const ntfs_undelete_record &record)
{
  // Without an unnamed stream there are no runs to check against, and a resident value lies inside
  // the record itself, so both keep the record's size.
  const ntfs_undelete_data *data = ntfs_unnamed_data(record);
  if (data == nullptr || data->resident)
    return record.size;
  // The end of the furthest run, in clusters. If the runs reach cluster 3 and clusters are 4096
  // bytes, a claimed size of 20000 is listed as 12288. An undecodable runlist leaves 0, and the
  // scan drops files of size 0.
  int64_t end = 0;
  if (data->runlist_valid)
    for (const ntfs_run &run : data->runlist)
      if (run.vcn >= 0 && run.length > 0 && run.vcn + run.length > end)
        end = run.vcn + run.length;
  const ntfs_volume *vol = reader->volume;
  const uint64_t mapped = (uint64_t)end << vol->cluster_size_bits;
  const uint64_t volume_bytes = (uint64_t)vol->nr_clusters << vol->cluster_size_bits;
  return min_u64(record.size, min_u64(mapped, volume_bytes));
}

}  // namespace

bool ntfs_read_record(ntfs_reader *reader, uint64_t number, ntfs_undelete_record *record)
{
  ntfs_volume *vol = reader->volume;
  if (number >= record_count(vol))
    return false;
  std::vector<uint8_t> buffer(vol->mft_record_size);
  const s64 position = (s64)(number << vol->mft_record_size_bits);
  if (ntfs_attr_pread(vol->mft_na, position, vol->mft_record_size, buffer.data()) != (s64)vol->mft_record_size)
    return false;
  // Must come before parsing: until the fixups are undone, the last two bytes of each stride hold
  // the check value instead of the record's own data.
  if (!ntfs_apply_fixups(buffer.data(), buffer.size()))
    return false;
  return ntfs_parse_record(reader->device->disk, buffer.data(), buffer.size(), number, record);
}

int ntfs_cluster_in_use(ntfs_reader *reader, int64_t cluster)
{
  if (cluster < 0 || cluster >= reader->volume->nr_clusters)
    return -1;
  // Cluster 5000 lies in the window that starts at 4096, read from byte 512 of the bitmap; its bit
  // is 904, which is bit 0 of byte 113. The start is a multiple of 8, so the byte offset is exact.
  const int64_t first = cluster - cluster % BITMAP_WINDOW_CLUSTERS;
  if (!reader->bitmap_loaded || reader->bitmap_first != first) {
    // Cleared before the read, so a failure can't leave an emptied window marked as loaded, and
    // the next call tries again.
    reader->bitmap_loaded = false;
    memset(reader->bitmap, 0, sizeof reader->bitmap);
    if (reader->volume->lcnbmp_na == nullptr) {
      disk_error(reader->device->disk, "Couldn't open $Bitmap\n");
      return -1;
    }
    if (ntfs_attr_pread(reader->volume->lcnbmp_na, first / 8, sizeof reader->bitmap, reader->bitmap) <= 0) {
      disk_error(reader->device->disk, "Couldn't read $Bitmap\n");
      return -1;
    }
    reader->bitmap_loaded = true;
    reader->bitmap_first = first;
  }
  const int64_t bit = cluster - first;
  return (reader->bitmap[bit >> 3] >> (bit & 7)) & 1;
}

int ntfs_recoverable_percent(ntfs_reader *reader, const ntfs_undelete_record &record)
{
  const ntfs_undelete_data *data = ntfs_unnamed_data(record);
  if (record.directory || data == nullptr)
    return 0;
  const disk_desc *disk = reader->device->disk;
  // Encrypted and compressed streams score 0 even when resident, because these tests come before
  // the resident one. Such files are therefore listed only under list_all.
  if (data->encrypted) {
    disk_log(disk, LOG_LEVEL_DEBUG, "File is encrypted, recovery is impossible.\n");
    return 0;
  }
  if (data->compressed) {
    disk_log(disk, LOG_LEVEL_DEBUG, "File is compressed, recovery not yet implemented.\n");
    return 0;
  }
  if (data->resident)
    return 100;
  if (!data->runlist_valid) {
    disk_log(disk, LOG_LEVEL_DEBUG, "File has no runlist, hence no data.\n");
    return 0;
  }
  if (data->runlist.empty()) {
    disk_log(disk, LOG_LEVEL_DEBUG, "File has an empty runlist, hence no data.\n");
    return 0;
  }
  int64_t recoverable = 0;
  int64_t lost = 0;
  for (size_t i = 0; i < data->runlist.size(); i++) {
    const ntfs_run &run = data->runlist[i];
    if (run.lcn == NTFS_LCN_NOT_MAPPED) {
      disk_log(disk, LOG_LEVEL_DEBUG,
               i == 0 ? "Missing segment at beginning, %lld clusters\n" : "Missing segment at end, %lld clusters\n",
               (long long)run.length);
      lost += run.length;
    } else if (run.lcn == NTFS_LCN_HOLE) {
      // A hole has no clusters that could have been reused; it reads as zeros, so it counts in
      // full.
      recoverable += run.length;
    } else {
      const int64_t used = clusters_lost(reader, run.lcn, run.length);
      lost += used;
      recoverable += run.length - used;
    }
  }
  if (recoverable == 0 && lost == 0) {
    disk_error(disk, "ERROR: Unexpected error whilst calculating percentage for inode %lld\n",
               (long long)record.number);
    return 0;
  }
  // Widened to 128 bits because run lengths come from the disk and the product with 100 could
  // overflow. The division rounds down: 999 of 1000 clusters give 99, so among files with runs
  // only a complete one gets 100.
  return (int)((__int128)recoverable * 100 / ((__int128)recoverable + lost));
}

bool ntfs_parent_path(ntfs_reader *reader, const ntfs_undelete_name &name, std::string *path)
{
  path->clear();
  bool found = false;
  uint64_t parent = name.parent_record;
  uint16_t sequence = name.parent_sequence;
  int64_t child_created = name.creation_time;
  unsigned int name_space = name.name_space;
  for (int depth = 0; depth < PARENT_DEPTH_LIMIT && path->size() < PARENT_PATH_LIMIT; depth++) {
    const ntfs_parent_info &info = parent_info(reader, parent);
    // A folder deleted with the file keeps its place: deleting it raised its
    // sequence number by one. Any other difference means the record was reused.
    const bool same = info.sequence == sequence ||
                      ((info.flags & NTFS_RECORD_IN_USE) == 0 && info.sequence == (uint16_t)(sequence + 1));
    // A folder created after its child can't be the one the child was in, so the climb ends there
    // as it does on a reused record. What was collected below it is kept, and the result is true
    // if at least one folder was named.
    if (!info.readable || !same || !info.directory || info.names.empty() ||
        info.names[0].creation_time > child_created)
      break;
    const ntfs_undelete_name *chosen = pick_name(info.names, name_space);
    // The root contributes its own name only when the file lies directly in it; above other
    // folders it becomes the leading slash.
    if (parent == NTFS_ROOT_RECORD) {
      *path = found ? "/" + *path : chosen->name;
      found = true;
      break;
    }
    *path = found ? chosen->name + "/" + *path : chosen->name;
    found = true;
    // A folder that names itself as parent would otherwise be added again until the depth limit.
    if (chosen->parent_record == parent)
      break;
    // The folder now becomes the child: its creation time, name space and parent reference are
    // what the next record up is tested against.
    child_created = info.names[0].creation_time;
    name_space = chosen->name_space;
    parent = chosen->parent_record;
    sequence = chosen->parent_sequence;
  }
  return found;
}

int ntfs_reader_scan(ntfs_reader *reader, bool list_all, const read_gate *gate, ntfs_listed_fn listed, void *user)
{
  ntfs_volume *vol = reader->volume;
  const disk_desc *disk = reader->device->disk;
  if (vol->mftbmp_na == nullptr) {
    disk_error(disk, "ERROR: Couldn't open $MFT/$BITMAP\n");
    return -1;
  }
  // Walks the table's own bitmap, where a clear bit marks a free record, and passes those that
  // survive the filters to listed. Returns the number accepted, or -1 if the bitmap isn't open; a
  // failed bitmap read ends the scan with the count so far.
  const uint64_t records = record_count(vol);
  std::vector<uint8_t> bitmap((size_t)MFT_BITMAP_CHUNK);
  int count = 0;
  bool stop = false;
  for (s64 position = 0; !stop && (uint64_t)position * 8 < records; position += MFT_BITMAP_CHUNK) {
    read_gate_enter(gate);
    const s64 got = ntfs_attr_pread(vol->mftbmp_na, position, MFT_BITMAP_CHUNK, bitmap.data());
    read_gate_leave(gate);
    if (got <= 0)
      break;
    for (s64 i = 0; !stop && i < got; i++) {
      // Held for the eight records of one bitmap byte, then released so that other users of the
      // gate get a turn. Code in the bit loop must leave it by break or continue, never by return,
      // or the gate stays entered. The listed callback also runs with the gate held.
      read_gate_enter(gate);
      for (unsigned int bit = 0; bit < 8 && !stop; bit++) {
        const uint64_t number = (uint64_t)(position + i) * 8 + bit;
        if (number >= records) {
          stop = true;
          break;
        }
        const bool in_use = (bitmap[(size_t)i] >> bit) & 1;
        if (number < FIRST_USER_RECORD || (in_use && !list_all))
          continue;
        ntfs_undelete_record record;
        if (!ntfs_read_record(reader, number, &record)) {
          disk_log(disk, LOG_LEVEL_VERBOSE, "Couldn't read MFT Record %d.\n", (int)number);
          continue;
        }
        const uint64_t size = listed_size(reader, record);
        if (size == 0 || record.directory || record.preferred < 0)
          continue;
        if (!list_all && ntfs_recoverable_percent(reader, record) <= LISTING_PERCENT)
          continue;
        const ntfs_undelete_name &name = record.names[(size_t)record.preferred];
        std::string folder;
        if (!ntfs_parent_path(reader, name, &folder))
          folder = ORPHAN_FOLDER;
        std::string entry = folder + "/" + name.name;
        // An entry too long for the limit loses its folder and keeps the bare file name, cut to
        // 1023 bytes.
        if (entry.size() > ENTRY_NAME_LIMIT)
          entry = name.name.substr(0, ENTRY_NAME_LIMIT);
        // The strings belong to this pass of the loop, so the callback must copy what it wants to
        // keep. The last value is false just for records in use, which only list_all lets through.
        ntfs_listed_file file{number, entry.c_str(), name.name.c_str(), size, record.modification_time,
                              !(list_all && in_use)};
        // A return of 1 ends the scan, and the file just offered isn't counted.
        if (listed(&file, user) == 1) {
          stop = true;
          break;
        }
        count++;
      }
      read_gate_leave(gate);
    }
  }
  disk_info(disk, "\nFiles with potentially recoverable content: %d\n", count);
  return count;
}
