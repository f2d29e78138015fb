// The undelete copy of one file's unnamed data stream, found through its
// MFT record, and the offset of its first cluster.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_reader.h"

namespace {

const uint64_t COPY_CHUNK = 1u << 20;
// Compression units of more than 2^8 clusters come from a damaged record.
const unsigned int LARGEST_COMPRESSION_UNIT = 8;

// Where the copied bytes go: an open file or a memory buffer, never more than `target` bytes.
struct copy_sink {
  const disk_desc *disk;  // whose log hears a failed write
  FILE *out;
  uint8_t *memory;
  uint64_t target;
  uint64_t filled;
  const read_gate *gate;
  dir_copy_progress progress;
  void *user;
  bool failed;
  bool stopped;
  bool unreadable;  // a cluster of the file could not be read
};

bool sink_write(copy_sink *sink, const uint8_t *bytes, uint64_t length)
{
  length = min_u64(length, sink->target - sink->filled);
  if (sink->failed || sink->stopped)
    return false;
  if (length == 0)
    return true;
  if (sink->memory != nullptr) {
    memcpy(sink->memory + sink->filled, bytes, (size_t)length);
  } else {
    read_gate_enter(sink->gate);
    const size_t written = fwrite(bytes, 1, (size_t)length, sink->out);
    read_gate_leave(sink->gate);
    if (written != length) {
      disk_error(sink->disk, "Write failed\n");
      sink->failed = true;
      return false;
    }
  }
  sink->filled += length;
  if (sink->progress != nullptr && sink->progress(sink->filled, sink->target, sink->user) != 0) {
    sink->stopped = true;
    return false;
  }
  return true;
}

// Fills `out` with `clusters` clusters of the stream from `vcn` on: read
// from the disk where the run list maps them, zeros elsewhere (holes,
// unmapped runs, clusters past the volume, what the disk could not read).
// False when the disk could not read some.
bool read_clusters(ntfs_reader *reader, const std::vector<ntfs_run> &runs, int64_t vcn, int64_t clusters,
                   uint8_t *out, const read_gate *gate)
{
  const ntfs_volume *vol = reader->volume;
  const uint32_t cluster_size = vol->cluster_size;
  memset(out, 0, (size_t)clusters * cluster_size);
  bool read = true;
  for (const ntfs_run &run : runs) {
    const int64_t first = run.vcn > vcn ? run.vcn : vcn;
    const int64_t end = run.vcn + run.length < vcn + clusters ? run.vcn + run.length : vcn + clusters;
    if (first >= end || run.lcn < 0)
      continue;
    const int64_t lcn = run.lcn + (first - run.vcn);
    if (lcn >= vol->nr_clusters)
      continue;
    const int64_t count = lcn + (end - first) > vol->nr_clusters ? vol->nr_clusters - lcn : end - first;
    read_gate_enter(gate);
    if (!ntfs_device_read(reader->device, out + (first - vcn) * cluster_size, count * cluster_size,
                          lcn * cluster_size)) {
      disk_error(reader->device->disk, "Read failed\n");
      read = false;
    }
    read_gate_leave(gate);
  }
  return read;
}

int64_t mapped_clusters(const std::vector<ntfs_run> &runs, int64_t vcn, int64_t clusters)
{
  int64_t mapped = 0;
  for (const ntfs_run &run : runs) {
    const int64_t first = run.vcn > vcn ? run.vcn : vcn;
    const int64_t end = run.vcn + run.length < vcn + clusters ? run.vcn + run.length : vcn + clusters;
    if (first < end && run.lcn >= 0)
      mapped += end - first;
  }
  return mapped;
}

// Bytes at or past the initialized size read as zeros.
void clear_uninitialized(const ntfs_undelete_data &data, uint64_t offset, uint8_t *bytes, uint64_t length)
{
  if (offset + length <= data.initialized_size)
    return;
  const uint64_t from = data.initialized_size > offset ? data.initialized_size - offset : 0;
  memset(bytes + from, 0, (size_t)(length - from));
}

void copy_plain(ntfs_reader *reader, const ntfs_undelete_data &data, copy_sink *sink)
{
  const uint32_t cluster_size = reader->volume->cluster_size;
  const int64_t chunk_clusters = cluster_size >= COPY_CHUNK ? 1 : (int64_t)(COPY_CHUNK / cluster_size);
  std::vector<uint8_t> chunk((size_t)chunk_clusters * cluster_size);
  for (int64_t vcn = 0; sink->filled < sink->target; vcn += chunk_clusters) {
    if (!read_clusters(reader, data.runlist, vcn, chunk_clusters, chunk.data(), sink->gate))
      sink->unreadable = true;
    clear_uninitialized(data, sink->filled, chunk.data(), chunk.size());
    if (!sink_write(sink, chunk.data(), chunk.size()))
      return;
  }
}

// A compressed stream is cut into units: a unit whose clusters are all
// mapped is stored as it is, one that ends in a hole holds LZNT1 data in its
// mapped clusters, one without clusters is zeros.
void copy_compressed(ntfs_reader *reader, const ntfs_undelete_data &data, copy_sink *sink)
{
  const uint32_t cluster_size = reader->volume->cluster_size;
  const int64_t unit_clusters = (int64_t)1 << data.compression_unit;
  std::vector<uint8_t> stored((size_t)unit_clusters * cluster_size);
  std::vector<uint8_t> unit(stored.size());
  for (int64_t vcn = 0; sink->filled < sink->target; vcn += unit_clusters) {
    const int64_t mapped = mapped_clusters(data.runlist, vcn, unit_clusters);
    if (!read_clusters(reader, data.runlist, vcn, mapped == unit_clusters ? unit_clusters : mapped, stored.data(),
                       sink->gate))
      sink->unreadable = true;
    if (mapped == unit_clusters)
      unit.swap(stored);
    else if (mapped == 0)
      memset(unit.data(), 0, unit.size());
    else if (!ntfs_lznt1_decompress(stored.data(), (size_t)mapped * cluster_size, unit.data(), unit.size()))
      disk_error(reader->device->disk, "Corrupt compression unit at VCN %lld\n", (long long)vcn);
    clear_uninitialized(data, sink->filled, unit.data(), unit.size());
    if (!sink_write(sink, unit.data(), unit.size()))
      return;
    if (mapped == unit_clusters)
      unit.swap(stored);
  }
}

}  // namespace

uint64_t ntfs_reader_data_offset(ntfs_reader *reader, uint64_t number)
{
  ntfs_undelete_record record;
  if (reader == nullptr)
    return (uint64_t)-1;
  if (!ntfs_read_record(reader, number, &record)) {
    disk_error(reader->device->disk, "ntfs_copy: ntfs_inode_open failed\n");
    return (uint64_t)-1;
  }
  const ntfs_undelete_data *data = ntfs_unnamed_data(record);
  if (data == nullptr) {
    disk_error(reader->device->disk, "Cannot find attribute type 0x%lx.\n", (unsigned long)NTFS_AT_DATA);
    return (uint64_t)-3;
  }
  if (data->resident || data->runlist.empty() || data->runlist[0].lcn < 0)
    return 0;
  return (uint64_t)data->runlist[0].lcn << reader->volume->cluster_size_bits;
}

int ntfs_reader_copy(ntfs_reader *reader, FILE *out, uint64_t number, uint64_t size, bool to_memory,
                     uint32_t limit, uint8_t **out_buffer, const read_gate *gate, dir_copy_progress progress,
                     void *user)
{
  if (reader == nullptr)
    return -2;
  const disk_desc *disk = reader->device->disk;
  ntfs_undelete_record record;
  if (!ntfs_read_record(reader, number, &record)) {
    disk_error(disk, "Can't read info from mft record %lld.\n", (long long)number);
    return -2;
  }
  if ((record.flags & NTFS_RECORD_IN_USE) != 0)
    disk_error(disk, "Record is in use by the mft\n");
  const ntfs_undelete_data *data = ntfs_unnamed_data(record);
  if (data == nullptr) {
    disk_warning(disk, "File has no data.  There is nothing to recover.\n");
    return -2;
  }
  copy_sink sink{disk, out, nullptr, size, 0, gate, progress, user, false, false, false};
  if (to_memory) {
    sink.target = min_u64(size, limit);
    sink.memory = static_cast<uint8_t *>(checked_malloc((size_t)max_u64(sink.target, 1)));
    *out_buffer = sink.memory;
    if (sink.memory == nullptr)
      return -2;
  }
  if (data->resident) {
    sink_write(&sink, data->value.data(), data->value.size());
  } else if (!data->runlist_valid || data->runlist.empty()) {
    disk_warning(disk, data->runlist_valid ? "File has an empty runlist, hence no data.\n"
                                           : "File has no runlist, hence no data.\n");
  } else if (data->compressed && data->compression_unit != 0 &&
             data->compression_unit <= LARGEST_COMPRESSION_UNIT) {
    copy_compressed(reader, *data, &sink);
  } else {
    copy_plain(reader, *data, &sink);
  }
  // A stream whose runs end early still gives the file its whole length.
  static const uint8_t zeros[4096] = {};
  while (sink.filled < sink.target && sink_write(&sink, zeros, sizeof zeros)) {
  }
  if (sink.stopped)
    return 0;
  if (sink.failed)
    return -2;
  if (sink.target < size)
    return -2;
  return sink.unreadable ? DIR_COPY_UNREADABLE : 0;
}
