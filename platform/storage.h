// Free space and the kind of medium under a recovery target.
#pragma once
#include <cstdint>
#include <string>

// The resolved path of the nearest folder that exists on the way up from
// `path` (the path itself when it is a folder); empty when there is none.
std::string platform_nearest_existing_folder(const char *path);

// Whether this process may make files (and folders) at `path`: in it when it
// is a folder, else in the nearest folder that exists on the way up, which no
// file on the way blocks. Judged by the rights of the effective user.
bool platform_can_create_in(const char *path);

// Bytes the caller may still write on the file system of `path`, or of its
// nearest existing folder; 0 when it cannot be asked.
uint64_t platform_free_bytes(const char *path);

// True unless `path` lies on optical media, on a network or pseudo file
// system, or on a read-only mount, or its mount cannot be found in the mount
// table (PLATFORM_MOUNTINFO when `mountinfo_path` is null).
bool platform_is_on_fixed_disk(const char *path, const char *mountinfo_path);
