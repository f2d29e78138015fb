// The NTFS side of the directory listing frame: a context over a mounted
// reader, the engine listing through the MFT scan, the offset of a listed
// file's data and its copy.
#include <cstring>
#include <string>

#include "disk/dir/dir_listing.h"
#include "disk/text/dir_text.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_dir.h"

namespace {

// Connects a mounted NTFS reader to the listing frame: ntfs_dir_init mounts the volume, keeps the
// reader in the context's private_data and installs the function pointers the frame calls. The
// other entry points get the reader back through reader_of, and a null one makes them do nothing
// or answer an error. During a scan, relay_listed turns each found file into a file_entry for the
// engine's callback.
enum : uint16_t { NTFS_FILE_MODE = 0x8124 };  // a regular file, read-only

ntfs_reader *reader_of(const dir_context *context)
{
  return ntfs_dir_is_open(context) ? static_cast<ntfs_reader *>(context->private_data) : nullptr;
}

struct scan_relay {
  dir_context *context;
  dir_entry_callback entry_cb;
  void *user;
};

// Each listed file reaches the engine with its folder as the context's
// current directory, which is restored afterwards.
int relay_listed(const ntfs_listed_file *file, void *user)
{
  const scan_relay *relay = static_cast<const scan_relay *>(user);
  dir_context *context = relay->context;
  file_entry entry;
  memset(&entry, 0, sizeof entry);
  const std::string path = file->path;
  const size_t slash = path.rfind('/');
  char saved[DIR_PATH_SIZE];
  memcpy(saved, context->current_directory, sizeof saved);
  // The path splits at its last slash: /docs/a.txt gives the folder /docs and the name a.txt, and
  // /a.txt gives an empty folder. Without a slash the current directory stays and the whole path
  // is the name.
  if (slash != std::string::npos) {
    const std::string folder = path.substr(0, slash);
    snprintf(context->current_directory, sizeof context->current_directory, "%s", folder.c_str());
  }
  snprintf(entry.name, sizeof entry.name, "%s", path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  entry.inode = file->record;
  entry.stat.mode = NTFS_FILE_MODE;
  entry.stat.size = file->size;
  entry.stat.atime = entry.stat.mtime = entry.stat.ctime = file->modification_time;
  entry.status = file->deleted ? 1 : 0;
  const int answer = relay->entry_cb(context, &entry, relay->user);
  memcpy(context->current_directory, saved, sizeof saved);
  // The scan stops only on an answer of exactly 1, so every non-zero answer of the callback is
  // turned into 1.
  return answer != 0 ? 1 : 0;
}

}  // namespace

int ntfs_dir_init(disk_desc *disk, const part_desc *part, dir_context *context)
{
  ntfs_reader *reader = ntfs_reader_mount(disk, part, context->boot_repair != 0);
  if (reader == nullptr)
    return DIR_PART_EOPEN;
  snprintf(context->current_directory, sizeof context->current_directory, "/");
  context->root_inode = NTFS_ROOT_INODE;
  context->flags = 0;
  context->get_dir = ntfs_dir;
  context->close = ntfs_dir_close;
  context->set_disk = ntfs_dir_set_disk;
  context->copy_file = ntfs_undelete_copy;
  context->file_offset = ntfs_data_offset;
  context->private_data = reader;
  return DIR_PART_OK;
}

void ntfs_dir_close(dir_context *context)
{
  ntfs_reader_unmount(reader_of(context));
  context->private_data = nullptr;
}

void ntfs_dir_set_disk(disk_desc *disk, dir_context *context)
{
  ntfs_reader_set_disk(reader_of(context), disk);
}

// The close pointer doubles as the mark of whose context this is: private_data is cast to
// ntfs_reader only when ntfs_dir_close is installed. After a close private_data is null, so a
// second close finds no reader to unmount.
bool ntfs_dir_is_open(const dir_context *context)
{
  return context != nullptr && context->close == ntfs_dir_close && context->private_data != nullptr;
}

// The disk and partition arguments go unused: the reads use the disk held by the reader, which
// ntfs_dir_set_disk replaces.
int ntfs_mft_scan(disk_desc *, const part_desc *, dir_context *context, dir_entry_callback entry_cb,
                  const read_gate *gate, void *user)
{
  ntfs_reader *reader = reader_of(context);
  if (reader == nullptr)
    return -1;
  scan_relay relay{context, entry_cb, user};
  return ntfs_reader_scan(reader, true, gate, relay_listed, &relay);
}

uint64_t ntfs_data_offset(disk_desc *, const part_desc *, dir_context *context, uint64_t record)
{
  return ntfs_reader_data_offset(reader_of(context), record);
}

int ntfs_undelete_copy(disk_desc *, const part_desc *, dir_context *context, FILE *out, uint64_t record,
                       uint64_t size, int to_memory, uint32_t limit, unsigned char **out_buffer,
                       const read_gate *gate, dir_copy_progress progress, void *user)
{
  return ntfs_reader_copy(reader_of(context), out, record, size, to_memory != 0, limit, out_buffer, gate, progress,
                          user);
}
