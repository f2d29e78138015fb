/*
 * Answers what a path that may not exist yet would land on: its nearest existing folder, the right
 * to create there, the free space and the kind of medium. Space and medium are judged from the
 * folder that platform_nearest_existing_folder finds. The permission check climbs by itself,
 * because a plain file in the way must stop it instead of being passed over.
 */
#include "platform/storage.h"

#include "platform/mountinfo.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/statvfs.h>

// Follows links, so the result can be compared with mount points; empty when realpath fails.
static std::string resolved(const std::string &path)
{
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer))
    return std::string();
  return buffer;
}

// "a/b/" -> "a", "/a" -> "/", "a" -> "."; empty when nothing is left.
static std::string parent_of(std::string path)
{
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos)
    return std::string();
  path.erase(end + 1);
  size_t slash = path.rfind('/');
  // A relative path climbs to "." and then to nothing, which ends the callers' loops.
  if (slash == std::string::npos)
    return path == "." ? std::string() : std::string(".");
  if (slash == 0)
    return "/";
  // Drops doubled slashes as well: a//b becomes a.
  path.erase(path.find_last_not_of('/', slash) + 1);
  return path;
}

std::string platform_nearest_existing_folder(const char *path)
{
  if (!path || !*path)
    return std::string();
  for (std::string candidate = path; !candidate.empty(); candidate = parent_of(candidate)) {
    struct stat status;
    if (stat(candidate.c_str(), &status) != 0)
      continue;
    // A file here is passed over and the climb goes on to its folder.
    if (S_ISDIR(status.st_mode))
      return resolved(candidate);
  }
  return std::string();
}

bool platform_can_create_in(const char *path)
{
  if (!path || !*path)
    return false;
  for (std::string candidate = path; !candidate.empty(); candidate = parent_of(candidate)) {
    struct stat status;
    if (stat(candidate.c_str(), &status) != 0)
      continue;
    // A file where a folder would have to be made blocks the whole path.
    return S_ISDIR(status.st_mode) && faccessat(AT_FDCWD, candidate.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }
  return false;
}

uint64_t platform_free_bytes(const char *path)
{
  std::string folder = platform_nearest_existing_folder(path);
  struct statvfs info;
  if (folder.empty() || statvfs(folder.c_str(), &info) != 0)
    return 0;
  // f_bavail leaves out the blocks reserved for root; widening first keeps the product from
  // overflowing where these fields are narrower.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

static bool in_list(const std::string &name, const char *const *list)
{
  for (; *list; list++)
    if (name == *list)
      return true;
  return false;
}

static const char *const network_file_systems[] = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre", "coda",
    "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs", nullptr};

static const char *const pseudo_file_systems[] = {
    "proc", "sysfs", "devpts", "devtmpfs", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
    "configfs", "pstore", "bpf", "efivarfs", "mqueue", "hugetlbfs", "fusectl", "binfmt_misc", "autofs",
    "rpc_pipefs", "nsfs", "selinuxfs", nullptr};

static const char *const optical_file_systems[] = {"iso9660", "udf", nullptr};

enum { SCSI_CDROM_MAJOR = 11 };

bool platform_is_on_fixed_disk(const char *path, const char *mountinfo_path)
{
  std::string folder = platform_nearest_existing_folder(path);
  if (folder.empty())
    return false;
  std::vector<platform_mount> mounts = platform_read_mountinfo(mountinfo_path);
  const platform_mount *mount = platform_mount_of(mounts, folder);
  if (!mount)
    return false;
  // A single mount can be read-only over a writable file system, so both option lists are asked.
  if (platform_has_mount_option(mount->mount_options, "ro") || platform_has_mount_option(mount->super_options, "ro"))
    return false;
  // Disc drives are also known by block major 11 and by source names such as /dev/sr0, whatever
  // file system the disc holds.
  if (in_list(mount->fs_type, optical_file_systems) || mount->major == SCSI_CDROM_MAJOR ||
      mount->source.compare(0, 7, "/dev/sr") == 0)
    return false;
  return !in_list(mount->fs_type, network_file_systems) && !in_list(mount->fs_type, pseudo_file_systems);
}
