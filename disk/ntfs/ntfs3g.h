// libntfs-3g's headers with the build settings they expect and C linkage.
// Only the NTFS reader's own sources include this: The Sleuth Kit's NTFS
// header names a different type ntfs_attr, so the two never meet in one file.
#pragma once

#define HAVE_STDINT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_TIME_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_STDARG_H 1
#define HAVE_STDDEF_H 1
#define HAVE_STDIO_H 1
#define HAVE_ENDIAN_H 1
#define HAVE_BYTESWAP_H 1

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/logging.h>
}

// The headers define function-like min and max, which would break every
// later standard header.
#undef min
#undef max
