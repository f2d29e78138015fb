// Signature probes at one candidate location (part->part_offset): each reads
// the bytes its file systems keep at a fixed distance from a partition start
// and fills `part` from the first that recognises them.
// Answers 1 found, 0 not found, -1 short read.
#pragma once
#include "disk/disk_desc.h"
#include "disk/part_desc.h"

// Scratch space every probe needs from its caller.
enum { SEARCH_TYPE_BUFFER_SIZE = 8192 };

typedef int (*search_type_fn)(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);

int search_type_0(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_1(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_2(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_8(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_16(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_64(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
int search_type_128(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump);
