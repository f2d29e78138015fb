// Signature probes at one candidate location (part->part_offset): each reads
// the bytes its file systems keep at a fixed distance from a partition start
// and fills `part` from the first that recognises them. A read error is a
// span that could not be read whole.
#pragma once
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"

// Scratch space every probe needs from its caller.
enum { SEARCH_TYPE_BUFFER_SIZE = 8192 };

typedef probe_result (*search_type_fn)(disk_desc *disk, unsigned char *buffer, part_desc *part);

probe_result search_type_0(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_1(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_2(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_8(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_16(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_64(disk_desc *disk, unsigned char *buffer, part_desc *part);
probe_result search_type_128(disk_desc *disk, unsigned char *buffer, part_desc *part);
