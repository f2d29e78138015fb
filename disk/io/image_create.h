// Byte-for-byte copy of a partition (or a whole disk described as one
// partition) into an image file.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "disk/io/read_gate.h"

enum { IMAGE_COPY_BLOCK = 0x20000 };

// Codes passed to the report.
enum { IMAGE_WRITE_FAILED = 2, IMAGE_CREATE_FAILED = 3 };

// Called with a null text after every block (errors: sectors that could not
// be read so far; code: IMAGE_WRITE_FAILED after a failed write; done: end of the block
// step just copied; total: the partition size), and once at the end with the
// final text. A non-zero answer to a progress call stops the copy; 2 means
// the target has no space left.
typedef int (*image_report_fn)(const char *text, uint64_t errors, int code, uint64_t done, uint64_t total, void *user);

// Each block is read and written inside `gate`. 0 when the copy ended (completely or stopped by the report), -1 when the
// file could not be created, -2 when no space was left for it: the partial file is then removed (a target that is
// not a regular file is left as it is).
int disk_image_create(disk_desc *disk, const part_desc *part, const char *path, image_report_fn report,
                      const read_gate *gate, void *user);
