// The last-write time of a file on the recovery target.
#pragma once
#include <cstdint>

// Sets the file's modification time (and its access time) to `seconds` since
// 1970-01-01 UTC; false when the platform refuses.
bool set_file_modification_time(const char *path, int64_t seconds);
