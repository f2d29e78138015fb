/* Test fixture helper: makes folders in and deletes files and folders from
 * an NTFS image through libntfs-3g, which ntfscp alone cannot do.
 *   ntfs_edit IMAGE mkdir PATH | rm PATH ...   (commands run in order) */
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
    fprintf(stderr, "usage: %s IMAGE mkdir|rm PATH ...\n", argv[0]);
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
