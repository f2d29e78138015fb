// The NTFS reader's own directory listing and copy, through libntfs-3g's
// index walk and attribute reads, and the text-mode undelete list of free
// MFT records. The engine uses the MFT scan and the undelete copy instead.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "disk/text/dir_text.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_reader.h"
#include "disk/ntfs/ntfs_record_layout.h"

extern "C" {
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/unistr.h>
}

namespace {

// Lists and copies files through the library's directory index and attributes, and builds a list
// of deleted files from free MFT records. ntfs_dir walks one directory with ntfs_readdir, whose
// callback ntfs_td_list_entry appends an entry for each name it accepts to the chain in a listing.
// ntfs_copy reopens a record by an entry's inode number and streams it to a local file.
// ntfs_undelete_list walks the MFT bitmap instead, then sorts and links what it kept. Both lists
// are handed over as their first entry, null when there is none.
enum : uint64_t { FIRST_NON_SYSTEM_RECORD = 16 };
enum : uint16_t { NTFS_DIRECTORY_MODE = 0x416D, NTFS_FILE_MODE = 0x8124 };
enum { COPY_BLOCK = 4096 };
ntfs_reader *reader_of(const dir_context *context)
{
  return ntfs_dir_is_open(context) ? static_cast<ntfs_reader *>(context->private_data) : nullptr;
}

// Passed through ntfs_readdir's untyped pointer to the callback. The first entry stays null until
// something is appended, so an empty directory and a failed open look alike to the caller of
// ntfs_dir.
struct listing {
  const disk_desc *disk;
  ntfs_volume *volume;
  file_entry *first;
  file_entry *last;
};

// The entry's $FILE_NAME times; false when it has none.
bool file_name_times(ntfs_inode *inode, file_entry *entry)
{
  ntfs_attr_search_ctx *search = ntfs_attr_get_search_ctx(inode, nullptr);
  if (search == nullptr)
    return false;
  bool found = false;
  if (ntfs_attr_lookup(AT_FILE_NAME, AT_UNNAMED, 0, CASE_SENSITIVE, 0, nullptr, 0, search) == 0 &&
      !search->attr->non_resident) {
    const fs_bytes name = ntfs_resident_value(
        fs_view(reinterpret_cast<const uint8_t *>(search->attr), le32_to_cpu(search->attr->length)));
    // The times lie before the name, so a value that reaches the name's offset holds all three.
    if (name.size >= NTFS_FN_NAME) {
      entry->stat.ctime = ntfs_time_to_unix((int64_t)fs_le64(name, NTFS_FN_CREATION_TIME));
      entry->stat.mtime = ntfs_time_to_unix((int64_t)fs_le64(name, NTFS_FN_MODIFICATION_TIME));
      entry->stat.atime = ntfs_time_to_unix((int64_t)fs_le64(name, NTFS_FN_ACCESS_TIME));
      found = true;
    }
  }
  ntfs_attr_put_search_ctx(search);
  return found;
}

int64_t unnamed_data_size(ntfs_inode *inode)
{
  ntfs_attr *data = ntfs_attr_open(inode, AT_DATA, AT_UNNAMED, 0);
  if (data == nullptr)
    return 0;
  const int64_t size = data->data_size;
  ntfs_attr_close(data);
  return size;
}

}  // namespace

// A non-zero answer ends ntfs_readdir's walk, so -1 is kept for running out of memory. A name that
// can't be converted or a record that can't be opened costs one entry and the walk goes on.
int ntfs_td_list_entry(void *dirent, const ntfschar *name, const int name_len, const int name_type, const s64,
                       const MFT_REF mref, const unsigned)
{
  listing *ls = static_cast<listing *>(dirent);
  char *text = static_cast<char *>(calloc(1, DIR_NAME_SIZE));
  if (text == nullptr) {
    disk_error(ls->disk, "ntfs_td_list_entry calloc failed\n");
    return -1;
  }
  int result = 0;
  if (ntfs_ucstombs(name, name_len, &text, DIR_NAME_SIZE) < 0) {
    disk_error(ls->disk, "Cannot represent filename in current locale.\n");
  } else if (!((MREF(mref) < FIRST_NON_SYSTEM_RECORD && text[0] == '$') || name_type == FILE_NAME_DOS)) {
    // Two kinds of names never get here: those starting with $ in records below 16, and DOS short
    // names, which would list a file a second time beside its long name. So $MFT in record 0 is
    // left out, while a file named $x in record 40 is listed.
    ntfs_inode *inode = ntfs_inode_open(ls->volume, mref);
    if (inode == nullptr && errno == ENOMEM) {
      disk_error(ls->disk, "ntfs_td_list_entry: ntfs_inode_open out of memory\n");
      result = -1;
    } else if (inode == nullptr) {
      // A damaged record costs its own entry only. Listed without it, the
      // entry would show an empty file and count in the MFT check as readable.
      disk_warning(ls->disk, "ntfs_td_list_entry: record %llu of %s cannot be opened, left out\n",
                   (unsigned long long)MREF(mref), text);
    } else {
      file_entry *entry = file_entry_append(&ls->first, &ls->last);
      if (entry == nullptr) {
        // This early return bypasses the shared cleanup below, so the inode and the text are
        // released here.
        ntfs_inode_close(inode);
        free(text);
        return -1;
      }
      snprintf(entry->name, sizeof entry->name, "%s", text);
      for (char *p = entry->name; *p != '\0'; p++)
        if (*p == '/')
          *p = '_';
      // MREF drops the sequence number from the reference, so later opens by this inode number go
      // by record number alone.
      entry->inode = MREF(mref);
      entry->stat.nlink = 1;
      const bool directory = (inode->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
      entry->stat.mode = directory ? NTFS_DIRECTORY_MODE : NTFS_FILE_MODE;
      if (file_name_times(inode, entry) && !directory)
        entry->stat.size = (uint64_t)unnamed_data_size(inode) & 0xFFFFFFFFULL;
      entry->status = 0;
      ntfs_inode_close(inode);
    }
  }
  free(text);
  return result;
}

file_entry *ntfs_dir(disk_desc *, const part_desc *, dir_context *context, uint64_t inode)
{
  ntfs_reader *reader = reader_of(context);
  if (reader == nullptr)
    return nullptr;
  const disk_desc *disk = reader->device->disk;
  ntfs_inode *directory = ntfs_inode_open(reader->volume, (MFT_REF)inode);
  if (directory == nullptr) {
    disk_error(disk, "ntfs_dir: ntfs_inode_open failed\n");
    return nullptr;
  }
  listing ls{disk, reader->volume, nullptr, nullptr};
  if ((directory->mrec->flags & MFT_RECORD_IS_DIRECTORY) == 0) {
    disk_error(disk, "ntfs_readdir BUG not MFT_RECORD_IS_DIRECTORY\n");
  } else {
    s64 position = 0;
    // A failed walk is only logged; the entries gathered before it are still returned.
    if (ntfs_readdir(directory, &position, &ls, ntfs_td_list_entry) != 0)
      disk_error(disk, "ntfs_readdir failed\n");
  }
  ntfs_inode_close(directory);
  return ls.first;
}

int ntfs_copy(disk_desc *, const part_desc *, dir_context *context, const file_entry *entry, const char *local_dir)
{
  ntfs_reader *reader = reader_of(context);
  if (reader == nullptr)
    return -1;
  const disk_desc *disk = reader->device->disk;
  ntfs_inode *inode = ntfs_inode_open(reader->volume, (MFT_REF)entry->inode);
  if (inode == nullptr) {
    disk_error(disk, "ntfs_copy: ntfs_inode_open failed\n");
    return -1;
  }
  const bool index = (entry->stat.mode & DIR_MODE_TYPE) == DIR_MODE_DIRECTORY;
  const ATTR_TYPES type = index ? AT_INDEX_ALLOCATION : AT_DATA;
  // A directory has its $I30 index blocks copied in place of data; 4 is the length of that name in
  // characters. A small directory whose index fits in the record has no such attribute, and its
  // copy answers -1.
  ntfs_attr *attr = index ? ntfs_attr_open(inode, type, NTFS_INDEX_I30, 4) : ntfs_attr_open(inode, type, AT_UNNAMED, 0);
  if (attr == nullptr) {
    disk_error(disk, "Cannot find attribute type 0x%lx.\n", (unsigned long)le32_to_cpu(type));
    ntfs_inode_close(inode);
    return -1;
  }
  std::string path;
  FILE *out = dir_local_file_open(local_dir, context->current_directory, entry->name, &path);
  if (out == nullptr) {
    disk_error(disk, "Can't create file %s: %s\n", path.c_str(), strerror(errno));
    ntfs_attr_close(attr);
    ntfs_inode_close(inode);
    return -1;
  }
  const uint32_t block = index && inode->vol->indx_record_size > 0 ? inode->vol->indx_record_size : (uint32_t)COPY_BLOCK;
  std::vector<uint8_t> buffer(block);
  int result = 0;
  // The end is the attribute's own data_size, not the entry's size, which the listings cut to 32
  // bits. With blocks of 4096, a 10000-byte stream goes out as 4096, 4096 and 1808 bytes.
  for (s64 offset = 0; offset < attr->data_size;) {
    const s64 want = std::min<s64>(block, attr->data_size - offset);
    // The mst read undoes the fixups of whole index records and answers a count of blocks, hence
    // the multiplication; the plain read answers bytes.
    const s64 got = index ? ntfs_attr_mst_pread(attr, offset, 1, block, buffer.data()) * (s64)block
                          : ntfs_attr_pread(attr, offset, want, buffer.data());
    // Zero counts as a failure too, since the offset would not advance and the loop would not end.
    if (got <= 0) {
      disk_error(disk, "ERROR: Couldn't read file");
      result = -1;
      break;
    }
    const s64 length = std::min(got, want);
    if (fwrite(buffer.data(), 1, (size_t)length, out) != (size_t)length) {
      disk_error(disk, "ERROR: Couldn't output all data!");
      result = -1;
      break;
    }
    offset += length;
  }
  // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed
  // whatever the result so far.
  if (fclose(out) != 0 && result == 0) {
    disk_error(disk, "ERROR: Couldn't output all data!");
    result = -1;
  }
  ntfs_attr_close(attr);
  ntfs_inode_close(inode);
  // The dates are set after the close, because a later flush would change the modification time
  // again.
  if (result == 0)
    set_file_date(path.c_str(), entry->stat.atime, entry->stat.mtime, entry->stat.ctime);
  return result;
}

file_entry *ntfs_undelete_list(dir_context *context)
{
  ntfs_reader *reader = reader_of(context);
  if (reader == nullptr || reader->volume->mft_na == nullptr || reader->volume->mftbmp_na == nullptr)
    return nullptr;
  ntfs_volume *vol = reader->volume;
  const uint64_t records = (uint64_t)vol->mft_na->data_size >> vol->mft_record_size_bits;
  std::vector<file_entry *> kept;
  uint8_t byte = 0;
  for (uint64_t n = 0; n < records; n++) {
    // One bitmap byte covers eight records and is kept between turns: record 13 is bit 5 of byte
    // 1. An unreadable byte ends the scan with the entries found so far.
    if (n % 8 == 0 && ntfs_attr_pread(vol->mftbmp_na, (s64)(n / 8), 1, &byte) != 1)
      break;
    if ((byte >> (n % 8)) & 1)
      continue;
    ntfs_undelete_record record;
    // A negative preferred index must be rejected before it is used to pick from the names below.
    if (!ntfs_read_record(reader, n, &record) || record.preferred < 0 ||
        ntfs_recoverable_percent(reader, record) <= 0)
      continue;
    const ntfs_undelete_name &name = record.names[(size_t)record.preferred];
    std::string folder;
    ntfs_parent_path(reader, name, &folder);
    file_entry *entry = static_cast<file_entry *>(checked_malloc(sizeof(file_entry)));
    if (entry == nullptr)
      break;
    memset(entry, 0, sizeof *entry);
    snprintf(entry->name, sizeof entry->name, "%s", (folder.empty() ? name.name : folder + "/" + name.name).c_str());
    entry->inode = n;
    entry->stat.mode = record.directory ? NTFS_DIRECTORY_MODE : NTFS_FILE_MODE;
    entry->stat.size = record.size & 0xFFFFFFFFULL;
    entry->stat.atime = entry->stat.mtime = entry->stat.ctime = record.modification_time;
    entry->status = 1;
    kept.push_back(entry);
  }
  // Directories come first, then . and .. ahead of other names, then byte order of the whole path,
  // so B sorts before a. Equal names keep their MFT record order.
  std::stable_sort(kept.begin(), kept.end(), [](const file_entry *a, const file_entry *b) {
    const bool dir_a = (a->stat.mode & DIR_MODE_TYPE) == DIR_MODE_DIRECTORY;
    const bool dir_b = (b->stat.mode & DIR_MODE_TYPE) == DIR_MODE_DIRECTORY;
    if (dir_a != dir_b)
      return dir_a;
    const int dots_a = strcmp(a->name, ".") == 0 ? 0 : strcmp(a->name, "..") == 0 ? 1 : 2;
    const int dots_b = strcmp(b->name, ".") == 0 ? 0 : strcmp(b->name, "..") == 0 ? 1 : 2;
    if (dots_a != dots_b)
      return dots_a < dots_b;
    return strcmp(a->name, b->name) < 0;
  });
  file_entry *first = nullptr;
  // The links are made only now, from the sorted order.
  for (size_t i = 0; i < kept.size(); i++) {
    kept[i]->prev = i > 0 ? kept[i - 1] : nullptr;
    kept[i]->next = i + 1 < kept.size() ? kept[i + 1] : nullptr;
  }
  if (!kept.empty())
    first = kept[0];
  disk_info(reader->device->disk, "\nFiles with potentially recoverable content: %d\n", (int)kept.size());
  return first;
}
