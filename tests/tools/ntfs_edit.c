/* Test fixture helper: makes folders in and deletes files and folders from
 * an NTFS image through libntfs-3g, which ntfscp alone cannot do, and writes
 * sparse and compressed files of known content.
 *   ntfs_edit IMAGE mkdir PATH | rm PATH | sparse PATH | compress PATH | fragment PATH ...
 * (commands run in order). A sparse file holds 4 KiB pieces at 0, 256 KiB
 * and 1 MiB + 100 with holes between; a compressed file holds 200 KiB of
 * text lines followed by 20 KiB of pseudo-random bytes; a fragmented file
 * holds 24 KiB of pseudo-random bytes written 4 KiB at a time in turn with
 * a companion file PATH.pad, so its clusters lie in six pieces. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

/* The library's headers expect its build configuration. */
#define HAVE_TIME_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/attrib.h>

static int split(const char *path, char *parent, size_t size, const char **leaf)
{
  const char *slash = strrchr(path, '/');
  if (slash == NULL || (size_t)(slash - path) >= size)
    return -1;
  memcpy(parent, path, slash - path);
  parent[slash - path] = '\0';
  if (parent[0] == '\0')
    strcpy(parent, "/");
  *leaf = slash + 1;
  return 0;
}

/* Deterministic content: text that compresses, then bytes that don't. */
static void fill(unsigned char *buffer, size_t length, size_t text_length)
{
  unsigned int state = 12345;
  for (size_t i = 0; i < length; i++) {
    if (i < text_length) {
      buffer[i] = (unsigned char)("line of compressible text number "[i % 33]);
      if (i % 64 == 63)
        buffer[i] = '\n';
    } else {
      state = state * 1103515245u + 12345u;
      buffer[i] = (unsigned char)(state >> 16);
    }
  }
}

static int write_data(ntfs_inode *file, int compressed)
{
  int result = -1;
  if (compressed) {
    if (ntfs_attr_set_flags(file, AT_DATA, AT_UNNAMED, 0, ATTR_IS_COMPRESSED, ATTR_COMPRESSION_MASK) != 0)
      return -1;
    file->flags |= FILE_ATTR_COMPRESSED;
  }
  ntfs_attr *na = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
  if (na == NULL)
    return -1;
  size_t length = compressed ? 220 * 1024 : 4096;
  unsigned char *buffer = malloc(length);
  fill(buffer, length, compressed ? 200 * 1024 : 0);
  if (compressed) {
    result = ntfs_attr_pwrite(na, 0, (s64)length, buffer) == (s64)length ? 0 : -1;
  } else {
    static const s64 places[] = {0, 256 * 1024, 1024 * 1024 + 100};
    result = 0;
    for (int i = 0; i < 3; i++) {
      buffer[0] = (unsigned char)i;
      if (ntfs_attr_pwrite(na, places[i], (s64)length, buffer) != (s64)length)
        result = -1;
    }
  }
  if (ntfs_attr_pclose(na) != 0)
    result = -1;
  ntfs_attr_close(na);
  free(buffer);
  return result;
}

static int write_fragmented(ntfs_inode *dir, const char *leaf)
{
  char pad_name[300];
  ntfschar *uname = NULL;
  snprintf(pad_name, sizeof pad_name, "%s.pad", leaf);
  int length = ntfs_mbstoucs(pad_name, &uname);
  if (length <= 0)
    return -1;
  ntfs_inode *pad = ntfs_create(dir, 0, uname, (u8)length, S_IFREG);
  free(uname);
  uname = NULL;
  length = ntfs_mbstoucs(leaf, &uname);
  ntfs_inode *file = length > 0 ? ntfs_create(dir, 0, uname, (u8)length, S_IFREG) : NULL;
  free(uname);
  if (pad == NULL || file == NULL)
    return -1;
  ntfs_attr *file_na = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
  ntfs_attr *pad_na = ntfs_attr_open(pad, AT_DATA, AT_UNNAMED, 0);
  int result = file_na != NULL && pad_na != NULL ? 0 : -1;
  unsigned char buffer[4096];
  fill(buffer, sizeof buffer, 0);
  for (int i = 0; i < 6 && result == 0; i++) {
    buffer[0] = (unsigned char)i;
    if (ntfs_attr_pwrite(file_na, (s64)i * 4096, 4096, buffer) != 4096 ||
        ntfs_attr_pwrite(pad_na, (s64)i * 4096, 4096, buffer) != 4096)
      result = -1;
  }
  if (file_na != NULL)
    ntfs_attr_close(file_na);
  if (pad_na != NULL)
    ntfs_attr_close(pad_na);
  if (ntfs_inode_close(file) != 0 || ntfs_inode_close(pad) != 0)
    result = -1;
  return result;
}

static int edit(ntfs_volume *vol, const char *command, const char *path)
{
  char parent[4096];
  const char *leaf;
  ntfschar *uname = NULL;
  if (split(path, parent, sizeof parent, &leaf) != 0)
    return -1;
  int length = ntfs_mbstoucs(leaf, &uname);
  if (length <= 0)
    return -1;
  int result = -1;
  ntfs_inode *dir = ntfs_pathname_to_inode(vol, NULL, parent);
  if (dir != NULL && strcmp(command, "mkdir") == 0) {
    ntfs_inode *made = ntfs_create(dir, 0, uname, (u8)length, S_IFDIR);
    if (made != NULL)
      result = ntfs_inode_close(made);
    ntfs_inode_close(dir);
  } else if (dir != NULL && (strcmp(command, "sparse") == 0 || strcmp(command, "compress") == 0)) {
    NVolSetCompression(vol);
    ntfs_inode *made = ntfs_create(dir, 0, uname, (u8)length, S_IFREG);
    if (made != NULL) {
      result = write_data(made, strcmp(command, "compress") == 0);
      if (ntfs_inode_close(made) != 0)
        result = -1;
    }
    ntfs_inode_close(dir);
  } else if (dir != NULL && strcmp(command, "fragment") == 0) {
    result = write_fragmented(dir, leaf);
    ntfs_inode_close(dir);
  } else if (dir != NULL && strcmp(command, "rm") == 0) {
    ntfs_inode *victim = ntfs_pathname_to_inode(vol, NULL, path);
    if (victim != NULL)
      result = ntfs_delete(vol, path, victim, dir, uname, (u8)length); /* closes both */
    else
      ntfs_inode_close(dir);
  } else if (dir != NULL) {
    ntfs_inode_close(dir);
  }
  free(uname);
  return result;
}

int main(int argc, char **argv)
{
  if (argc < 4 || (argc - 2) % 2 != 0) {
    fprintf(stderr, "usage: %s IMAGE mkdir|rm|sparse|compress|fragment PATH ...\n", argv[0]);
    return 2;
  }
  /* One mount per command: a folder emptied in the same mount is not seen
   * as empty yet. */
  for (int i = 2; i + 1 < argc; i += 2) {
    ntfs_volume *vol = ntfs_mount(argv[1], NTFS_MNT_NONE);
    if (vol == NULL) {
      perror("ntfs_mount");
      return 1;
    }
    int failed = edit(vol, argv[i], argv[i + 1]) != 0;
    if (ntfs_umount(vol, FALSE) != 0 || failed) {
      fprintf(stderr, "%s %s failed\n", argv[i], argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
