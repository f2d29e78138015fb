// Read redirection. A disk's redirections live in a table keyed by the
// disk, guarded by a lock: the descriptor keeps its own private data, so its
// other operations work unchanged while reads are redirected.
#include "disk/io/io_redir.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "disk/io/disk_log.h"

namespace {

struct redirection {
  uint64_t offset;
  std::vector<unsigned char> bytes;
};

// A disk has an entry exactly while it has at least one range; `pread` is the disk's own read,
// saved to be called and later put back.
struct redirected_disk {
  int (*pread)(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);
  std::vector<redirection> ranges;
};

// Guards the table and the switching of a disk's pread. The key is the bare address, so a disk's
// redirections must be removed before its descriptor is released.
std::mutex table_lock;
std::map<const disk_desc *, redirected_disk> table;

// Reads through the disk's own operation first, then lays the redirected bytes over the result.
// The entry is copied so that the lock is not held during the device read.
int redir_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  std::vector<redirection> ranges;
  int (*own_read)(disk_desc *, void *, unsigned int, uint64_t) = nullptr;
  {
    std::lock_guard<std::mutex> hold(table_lock);
    auto it = table.find(disk);
    if (it == table.end())
      return -1;
    own_read = it->second.pread;
    ranges = it->second.ranges;
  }
  int res = own_read(disk, buffer, count, offset);
  unsigned char *out = static_cast<unsigned char *>(buffer);
  const uint64_t end = offset + count;
  for (const redirection &r : ranges) {
    const uint64_t r_end = r.offset + r.bytes.size();
    if (r_end <= offset || r.offset >= end)
      continue;
    // Clips the range to the read. For 512 bytes at 1000, a range of 200 bytes at 900 gives from
    // 1000 and to 1100: bytes 100 to 199 of the range go to the start of the buffer.
    const uint64_t from = r.offset > offset ? r.offset : offset;
    const uint64_t to = r_end < end ? r_end : end;
    memcpy(out + (from - offset), r.bytes.data() + (from - r.offset), (size_t)(to - from));
    // Bytes served from memory count as read, also past a short read.
    if (res >= 0 && (uint64_t)res < to - offset)
      res = (int)(to - offset);
  }
  return res;
}

}  // namespace

int io_redir_add_redir(disk_desc *disk, uint64_t offset, unsigned int size, const void *buffer)
{
  std::lock_guard<std::mutex> hold(table_lock);
  auto it = table.find(disk);
  // The own read is saved with the first range only; a second save would store redir_pread itself
  // and make it call itself without end.
  if (it == table.end()) {
    it = table.emplace(disk, redirected_disk{disk->pread, {}}).first;
    disk->pread = redir_pread;
  }
  for (const redirection &r : it->second.ranges) {
    // Any shared byte is refused, not just an equal offset; ranges that merely adjoin are
    // accepted.
    if (r.offset < offset + size && offset < r.offset + r.bytes.size()) {
      disk_error(disk, "io_redir_add_redir failed: already redirected\n");
      return 1;
    }
  }
  const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
  it->second.ranges.push_back({offset, std::vector<unsigned char>(bytes, bytes + size)});
  return 0;
}

int io_redir_del_redir(disk_desc *disk, uint64_t offset)
{
  std::lock_guard<std::mutex> hold(table_lock);
  auto it = table.find(disk);
  if (it == table.end()) {
    disk_log(disk, LOG_LEVEL_CRITICAL, "io_redir_del_redir: BUG, no redirection present.\n");
    return 1;
  }
  std::vector<redirection> &ranges = it->second.ranges;
  for (size_t i = 0; i < ranges.size(); i++) {
    if (ranges[i].offset != offset)
      continue;
    // `offset` must be the start of a range, which goes as a whole.
    ranges.erase(ranges.begin() + (long)i);
    if (ranges.empty()) {
      // Put back before the erase, which destroys the saved pointer.
      disk->pread = it->second.pread;
      table.erase(it);
    }
    return 0;
  }
  disk_error(disk, "io_redir_del_redir: redirection not found\n");
  return 1;
}
