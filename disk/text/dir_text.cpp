/*
 * Lists a partition's directories into the log and copies listed entries out to local files. A
 * listing opens its own dir_context, reads it through get_dir or fat_dir_walk and closes it again,
 * while a copy works on a context the caller already opened. For FAT, dir_copy_entry leads to
 * fat_copy, which has dir_local_file_open build the folders and open the target, then streams the
 * file into it. Names from the disk pass dir_safe_component before they join a path;
 * dir_rewrite_name supplies the second try when the platform refuses one.
 */
#include "disk/text/dir_text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "disk/io/disk_log.h"
#include "disk/fat/fat_dir.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/text/screen.h"

namespace {

// Matches whole words only, since the lengths must agree before the bytes are compared. In
// "a,recursive" the first span is 1, p moves on by 2 past the comma, and the 9-byte span then
// matches.
bool has_option(const char *options, const char *word)
{
  if (options == nullptr)
    return false;
  const size_t length = strlen(word);
  for (const char *p = options; *p != '\0';) {
    const char *end = strchr(p, ',');
    const size_t span = end != nullptr ? (size_t)(end - p) : strlen(p);
    if (span == length && strncmp(p, word, length) == 0)
      return true;
    p += span + (end != nullptr ? 1 : 0);
  }
  return false;
}

// Bytes from 128 up pass, so multi-byte UTF-8 sequences stay whole; as a signed char they would be
// negative and fall under the c < 32 test.
bool is_refused_byte(unsigned char c)
{
  return c < 32 || strchr("\"*+,:;<=>?[]\\|", c) != nullptr;
}

bool make_folder(const std::string &path)
{
  // EEXIST also comes back for a plain file of that name, so stat decides whether the path can
  // serve as a folder.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace

int dir_partition_list(text_io *io, disk_desc *disk, const part_desc *part, const char *options)
{
  dir_context context;
  const int result = dir_partition_init(disk, part, &context);
  // Only DIR_PART_OK goes on to context.close; the other results return without it.
  switch (result) {
  case DIR_PART_OK:
    break;
  case DIR_PART_ENOSYS:
    text_printf(io, "Support for this filesystem hasn't been enable during compilation.\n");
    return result;
  case DIR_PART_EOPEN:
    text_printf(io, "Can't open filesystem. Filesystem seems damaged.\n");
    return result;
  default:
    return result;
  }
  if (context.get_dir != nullptr) {
    if (has_option(options, "fullpathname"))
      context.flags |= FLAG_FULLPATHNAME;
    if (has_option(options, "recursive")) {
      fat_dir_walk(disk, part, &context, context.root_inode, nullptr, nullptr, nullptr);
    } else {
      file_entry *list = context.get_dir(disk, part, &context, context.root_inode);
      log_dir_listing(disk, &context, list);
      file_list_free(list);
    }
  }
  context.close(&context);
  return DIR_PART_OK;
}

std::string dir_rewrite_name(const std::string &name)
{
  std::string text = name;
  for (char &c : text)
    if (is_refused_byte((unsigned char)c))
      c = '_';
  // Trimming runs after the replacement and can empty the name: "a:b. " becomes "a_b", while "..."
  // ends as "_".
  while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.find_first_not_of(' ') == std::string::npos)
    text = "_";
  return text;
}

std::string dir_safe_component(const std::string &name)
{
  std::string text;
  for (char c : name)
    text += (c == '/' || c == '\0') ? '_' : c;
  if (text == "." || text == "..")
    text = "_" + text;
  return text;
}

FILE *dir_local_file_open(const char *local_dir, const char *directory, const char *name, std::string *path)
{
  std::string folder = local_dir;
  const std::string dir = directory != nullptr ? directory : "";
  // The last piece ends at dir.size(), which puts start past the end and stops the loop. Empty
  // pieces are skipped, so "/a//b" yields a and b.
  for (size_t start = 0; start <= dir.size();) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos)
      slash = dir.size();
    const std::string component = dir.substr(start, slash - start);
    start = slash + 1;
    if (component.empty())
      continue;
    const std::string safe = dir_safe_component(component);
    if (make_folder(folder + "/" + safe)) {
      folder += "/" + safe;
      continue;
    }
    // Rewriting the already safe form can't bring back a "/" or "..": for ".." the first try is
    // "_..", the second "_".
    const std::string rewritten = dir_rewrite_name(safe);
    if (!make_folder(folder + "/" + rewritten))
      return nullptr;
    folder += "/" + rewritten;
  }
  std::string file_name = dir_safe_component(name != nullptr && name[0] != '\0' ? name : "_");
  *path = folder + "/" + file_name;
  FILE *file = fopen(path->c_str(), "wb");
  // The retry replaces *path, so the caller sees the name tried last even when both opens fail.
  if (file == nullptr) {
    *path = folder + "/" + dir_safe_component(dir_rewrite_name(file_name));
    file = fopen(path->c_str(), "wb");
  }
  return file;
}

int set_file_date(const char *, int64_t, int64_t, int64_t) { return 0; }

int fat_copy(disk_desc *disk, const part_desc *part, dir_context *context, const file_entry *entry,
             const char *local_dir)
{
  std::string path;
  FILE *out = dir_local_file_open(local_dir, context->current_directory, entry->name, &path);
  // FAT keeps a file's size in 32 bits, so only the low half counts.
  const uint64_t size = entry->stat.size & 0xFFFFFFFFULL;
  disk_log(disk, LOG_LEVEL_TRACE, "fat_copy dst=%s first_cluster=%u (%llu) size=%lu\n", path.c_str(),
           (unsigned int)entry->inode,
           (unsigned long long)fat_cluster_offset(disk, part, context, (uint32_t)entry->inode), (unsigned long)size);
  if (out == nullptr) {
    disk_error(disk, "Can't create file %s: \n", path.c_str());
    return -1;
  }
  int result = fat_copy_to_stream(disk, part, context, out, (uint32_t)entry->inode, 0, size, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
  // Buffered bytes may reach the file only at fclose, so its failure makes the copy fail too.
  if (fclose(out) != 0)
    result = -1;
  if (result < 0) {
    disk_error(disk, "fat_copy: no space left on destination.\n");
    return -1;
  }
  set_file_date(path.c_str(), entry->stat.atime, entry->stat.mtime, entry->stat.ctime);
  return 0;
}

int dir_copy_entry(disk_desc *disk, const part_desc *part, dir_context *context, const file_entry *entry,
                   const char *local_dir)
{
  // The reader open in the context picks the copy, not the partition's type.
  if (fat_reader_is_open(context))
    return fat_copy(disk, part, context, entry, local_dir);
  if (ntfs_dir_is_open(context))
    return ntfs_copy(disk, part, context, entry, local_dir);
  return -1;
}

void log_undelete_list(const disk_desc *disk, const file_entry *list)
{
  log_dir_listing(disk, nullptr, list);
}
