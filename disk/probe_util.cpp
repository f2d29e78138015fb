/*
 * Gives the file-system probes their common tools: bounded copies out of a header buffer,
 * whole-or-nothing disk reads, setters for a partition's type codes, label and info text, and log
 * helpers. A probe typically reads and tests a header first and then uses the setters, which write
 * straight into the caller's part_desc. No state is kept between calls. The GUID tables are
 * constant and already in on-disk byte order.
 */
#include "disk/probe_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "disk/disk_log.h"
#include "disk/label_text.h"
#include "disk/screen.h"

// Copies all 16 bytes or none: with no data, or a range that does not fit, the destination becomes
// all zero, so it is always fully written.
void fs_copy16(fs_bytes b, size_t offset, uint8_t destination[16])
{
  if (b.data != nullptr && span_fits(b.size, offset, 16))
    memcpy(destination, b.data + offset, 16);
  else
    memset(destination, 0, 16);
}

void fs_set_label(part_desc *part, fs_bytes b, size_t offset, size_t length)
{
  // The size of the label field goes along as the limit for the converted text, which can be
  // longer than its source because one byte may become several in UTF-8.
  label_bytes_to_utf8(b, offset, length, part->label, sizeof(part->label));
}

bool fs_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  // A short read counts as failure just like an error, so true means the whole buffer was filled.
  // count has to fit in an int for the comparison to hold.
  return disk->pread(disk, buffer, count, offset) == (int)count;
}

// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
const uint8_t GPT_BASIC_DATA[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B
const uint8_t GPT_EFI_SYSTEM[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
// 0657FD6D-A4AB-43C4-84E5-0933C84B4F4F
const uint8_t GPT_LINUX_SWAP[16] = {0x6D, 0xFD, 0x57, 0x06, 0xAB, 0xA4, 0xC4, 0x43, 0x84, 0xE5, 0x09, 0x33, 0xC8, 0x4B, 0x4F, 0x4F};
// E6D6D379-F507-44C2-A23C-238F2A3DF928
const uint8_t GPT_LINUX_LVM[16] = {0x79, 0xD3, 0xD6, 0xE6, 0x07, 0xF5, 0xC2, 0x44, 0xA2, 0x3C, 0x23, 0x8F, 0x2A, 0x3D, 0xF9, 0x28};
// A19D880F-05FC-4D3B-A006-743F0F84911E
const uint8_t GPT_LINUX_RAID[16] = {0x0F, 0x88, 0x9D, 0xA1, 0xFC, 0x05, 0x3B, 0x4D, 0xA0, 0x06, 0x74, 0x3F, 0x0F, 0x84, 0x91, 0x1E};
// 48465300-0000-11AA-AA11-00306543ECAC
const uint8_t GPT_APPLE_HFSP[16] = {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
// 6A85CF4D-1DD2-11B2-99A6-080020736631
const uint8_t GPT_SOLARIS_ROOT[16] = {0x4D, 0xCF, 0x85, 0x6A, 0xD2, 0x1D, 0xB2, 0x11, 0x99, 0xA6, 0x08, 0x00, 0x20, 0x73, 0x66, 0x31};
// 6A898CC3-1DD2-11B2-99A6-080020736631
const uint8_t GPT_SOLARIS_USR[16] = {0xC3, 0x8C, 0x89, 0x6A, 0xD2, 0x1D, 0xB2, 0x11, 0x99, 0xA6, 0x08, 0x00, 0x20, 0x73, 0x66, 0x31};
// 6A8EF2E9-1DD2-11B2-99A6-080020736631
const uint8_t GPT_SOLARIS_VAR[16] = {0xE9, 0xF2, 0x8E, 0x6A, 0xD2, 0x1D, 0xB2, 0x11, 0x99, 0xA6, 0x08, 0x00, 0x20, 0x73, 0x66, 0x31};
// 6A90BA39-1DD2-11B2-99A6-080020736631
const uint8_t GPT_SOLARIS_HOME[16] = {0x39, 0xBA, 0x90, 0x6A, 0xD2, 0x1D, 0xB2, 0x11, 0x99, 0xA6, 0x08, 0x00, 0x20, 0x73, 0x66, 0x31};

// GPT stores the first three GUID fields little-endian and the rest as written, so EBD0A0A2
// becomes A2 A0 D0 EB. The tables above are laid out that way and can be copied unchanged; a new
// one must be too.
void fs_set_gpt_type(part_desc *part, const uint8_t guid[16])
{
  memcpy(part->part_type_gpt, guid, 16);
}

// Gives Linux file systems 0x83 in the three one-byte schemes but the general basic-data GUID on
// GPT, not one specific to Linux.
void fs_set_linux_ids(part_desc *part)
{
  part->part_type_i386 = 0x83;
  part->part_type_sun = 0x83;
  part->part_type_mac = 0x83;
  fs_set_gpt_type(part, GPT_BASIC_DATA);
}

void fs_set_info(part_desc *part, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  // Text too long for info is cut and still terminated. Strings that come from a disk must be
  // passed as "%s" arguments, never as the format.
  vsnprintf(part->info, sizeof(part->info), format, ap);
  va_end(ap);
}

// Only reports; neither geometry is changed. Heads and sectors are compared separately, so one
// call can give both warnings, and each mismatch goes to disk_show and to disk_warning.
void fs_warn_geometry(const disk_desc *disk, unsigned int heads, unsigned int sectors, const char *kind)
{
  const unsigned int disk_heads = disk->chs_geometry.heads_per_cylinder;
  const unsigned int disk_sectors = disk->chs_geometry.sectors_per_head;
  if (heads != disk_heads) {
    disk_show(disk, LOG_LEVEL_INFO, "Warning: Incorrect number of heads/cylinder %u (%s) != %u (HD)\n", heads, kind,
              disk_heads);
    disk_warning(disk, "heads/cylinder %u (%s) != %u (HD)\n", heads, kind, disk_heads);
  }
  if (sectors != disk_sectors) {
    disk_show(disk, LOG_LEVEL_INFO, "Warning: Incorrect number of sectors per track %u (%s) != %u (HD)\n", sectors,
              kind, disk_sectors);
    disk_warning(disk, "sect/track %u (%s) != %u (HD)\n", sectors, kind, disk_sectors);
  }
}

// The format is supplied at run time and must take exactly three values in the order cylinder,
// head, sector, as in "%u/%u/%u". The position is that of the partition's start, not of the
// superblock inside it.
void fs_log_at(const disk_desc *disk, const part_desc *part, const char *format)
{
  chs_position position;
  offset_to_chs(disk, part->part_offset, &position);
  disk_info(disk, format, position.cylinder, position.head, position.sector);
}
