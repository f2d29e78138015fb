// One opened disk, drive volume or image file, with replaceable operations.
// Every read of a medium in the disk and carving layers goes through one.
#pragma once
#include <cstdint>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"

struct message_sink;
struct text_screen;

// Open flags and access_mode bits.
enum {
  DISK_RW = 2,              // open for reading and writing
  DISK_READAHEAD_8K = 4,    // read-ahead sizes understood by the read cache
  DISK_READAHEAD_32K = 8,
  DISK_KEEP_ALL = 0x10,     // disk_list_scan: no duplicate check
  DISK_ALIGNED_IO = 0x4000, // transfers need sector-aligned buffers
  DISK_SECTOR_RETRY = 0x8000, // a short read was already retried sector by sector
};

enum { DISK_DESCRIPTION_SIZE = 128 };

// What the steps working on a disk have to say, and to whom: set by whoever
// opened the disk, carried along by every disk that wraps it. Zero-filled,
// everything is discarded. disk_log.h speaks through it.
struct disk_messages {
  const message_sink *log;  // traces, decisions and errors
  text_screen *screen;      // the findings of table readers and checks, as a person reads them
  int32_t verbose;          // 0 errors and findings, 1 each step's decision, 2 its details
  int32_t dump;             // nonzero: hex dumps of the sectors the checks look at
};

struct disk_desc {
  uint64_t disk_size;
  chs_geometry_t chs_geometry;
  int32_t write_used;
  int32_t autodetect;
  int32_t access_mode;
  int32_t unit;  // 1 sectors, 2 cylinder/head/sector
  uint32_t sector_size;
  char *device;
  char *model;
  char description_text[DISK_DESCRIPTION_SIZE];
  char description_short_text[DISK_DESCRIPTION_SIZE];
  const char *(*description)(disk_desc *disk);
  const char *(*description_short)(disk_desc *disk);
  int (*pread)(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);
  int (*pwrite)(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset);
  int (*sync)(disk_desc *disk);
  void (*clean)(disk_desc *disk);
  const arch_ops *arch;
  void *private_data;
  uint64_t real_size;
  uint64_t offset;
  unsigned char *read_bounce;
  unsigned char *write_bounce;
  uint32_t read_bounce_size;
  uint32_t write_bounce_size;
  // Sectors that could not be read though the medium holds them: a damaged
  // sector, or a medium that shrank since it was opened. Each such sector
  // counts once, however often it was read.
  uint64_t read_errors;
  // Failed reads of a sector, each time one failed: whether a read failed
  // since some moment, when the sector may have failed before.
  uint64_t read_failures;
  // Told of each failed read of a sector, at its offset in the disk's own
  // terms; null when nobody watches.
  void (*unreadable)(void *watcher, const disk_desc *disk, uint64_t offset, uint32_t length);
  void *unreadable_watcher;
  disk_messages messages;
};

enum { UNIT_SECTOR = 1, UNIT_CHS = 2 };

struct chs_position {
  uint32_t cylinder;
  uint32_t head;
  uint32_t sector;
};

// Opening. The device method stands in for the Windows device route; the
// runtime method opens image files. Both open read-only unless flags has DISK_RW.
disk_desc *file_test_availability_win32(const char *path, const arch_ops *arch, int flags);
disk_desc *file_test_availability(const char *path, const arch_ops *arch, int flags);
// Opens what `path` names: a regular file as an image, by the runtime method
// (so its DOSEMU header is applied and an EWF evidence file refused), anything
// else by the device method.
disk_desc *medium_open(const char *path, const arch_ops *arch, int flags);
// Whether `head`, a file's first bytes, starts an EWF evidence file.
bool image_is_ewf(const unsigned char *head, uint64_t size);
void disk_desc_reset(disk_desc *disk);
// Gives `to` the shape of the disk `from` stands for: its size, place,
// geometry, sector size, the table kind found on it, its access mode, names
// (shared, not copied) and who hears its messages. What reads it and what
// it counts stay `to`'s own. For records that stand in front of a disk.
void disk_desc_take_shape(disk_desc *to, const disk_desc *from);
void disk_private_free(disk_desc *disk);

// Enumeration of the machine's disks, then of its mounted partitions.
disk_list_node *disk_list_scan(disk_list_node *list, const arch_ops *arch, int flags);
disk_list_node *disk_list_add_unique(disk_list_node *list, disk_desc *disk, const char *path);
void hd_update_all_geometry(const disk_list_node *list);
void autoset_geometry(disk_desc *disk);
void set_geometry_from_sector0(disk_desc *disk, const unsigned char *sector0);
disk_desc *autoset_unit(disk_desc *disk);
void disk_update_size(disk_desc *disk);

// Alignment wrappers: every request is moved by disk->offset and widened to
// whole sectors through a bounce buffer when it does not cover whole sectors.
typedef int (*raw_read_fn)(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);
typedef int (*raw_write_fn)(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset);
int align_pread(disk_desc *disk, raw_read_fn raw_read, void *buffer, unsigned int count, uint64_t offset);
int align_pwrite(disk_desc *disk, raw_read_fn raw_read, raw_write_fn raw_write, const void *buffer,
                 unsigned int count, uint64_t offset);

// A read through the disk's pread that leaves no byte of the buffer as it
// was before: a disk that retries sector by sector has zero-filled what it
// could not read, and for any other the bytes past those read are zeroed
// here. Returns what pread returned.
int disk_pread_or_zero(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);

// The disk's sector size, 512 when it reports none.
uint32_t disk_sector_size(const disk_desc *disk);
// Bytes of a cylinders x heads x sectors geometry; 0 when the product does not
// fit in 64 bits (a geometry read off a medium is outside input).
uint64_t chs_size_bytes(uint32_t sector_size, const chs_geometry_t *geometry);

// CHS arithmetic on the disk's geometry.
uint64_t chs_to_lba(const disk_desc *disk, uint32_t cylinder, uint32_t head, uint32_t sector);
uint64_t chs_to_offset(const disk_desc *disk, const chs_position *position);
uint32_t offset_to_sector(const disk_desc *disk, uint64_t offset);
uint32_t offset_to_head(const disk_desc *disk, uint64_t offset);
uint32_t offset_to_cylinder(const disk_desc *disk, uint64_t offset);
void offset_to_chs(const disk_desc *disk, uint64_t offset, chs_position *position);
