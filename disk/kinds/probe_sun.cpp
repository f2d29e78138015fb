// Solaris x86 disk labels inside a partition.
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"
#include "disk/text/screen.h"

namespace {

// Recognises a Solaris x86 label by two magic numbers and takes the partition's size from its
// slice table. The test also walks that table when the log is verbose, listing the slices in use
// without changing what it returns. Recovery runs the test first, then multiplies the sector count
// of the whole-partition slice by the sector size the label itself records, not the disk's.
const unsigned int SUN_SLICES = 16;
const size_t SUN_SANITY = 12;
const size_t SUN_SECTOR_SIZE = 28;
const size_t SUN_SLICE_TABLE = 72;
const size_t SUN_MAGIC = 508;

enum sun_slice_field {
  SUN_SLICE_TAG = 0,      // le16, 0 for an unused slice
  SUN_SLICE_START = 4,    // le32, sectors from the partition start
  SUN_SLICE_SECTORS = 8,  // le32
  SUN_SLICE_SIZE = 12,
};

// Slice 2 covers the whole partition.
const unsigned int SUN_WHOLE_SLICE = 2;

// Slice 2 starts at 72 + 12 * 2 = 96, so its sector count is at byte 104; the 16 entries end at
// byte 264.
size_t slice_at(unsigned int i) { return SUN_SLICE_TABLE + SUN_SLICE_SIZE * i; }

void set_sun_info(fs_bytes /*b*/, part_desc *part)
{
  part->info[0] = '\0';
}

}  // namespace

static probe_result test_sun_i386(const disk_desc *disk, const unsigned char *label, part_desc *part)
{
  const fs_bytes b = fs_view(label, SUN_BUFFER_SIZE);
  // Both numbers are required because the 16-bit one at the end of the sector is weak evidence
  // alone.
  if (fs_le16(b, SUN_MAGIC) != 0xDABE || fs_le32(b, SUN_SANITY) != 0x600DDEEE)
    return probe_result::no_match;
  part->upart_type = UP_SUN;
  if (disk_verbosity(disk) > 0) {
    fs_log_at(disk, part, "\nSUN Marker at %u/%u/%u\n");
    const uint64_t sector_size = fs_le16(b, SUN_SECTOR_SIZE);
    for (unsigned int i = 0; i < SUN_SLICES; i++) {
      const size_t entry = slice_at(i);
      if (fs_le16(b, entry + SUN_SLICE_TAG) == 0 || fs_le32(b, entry + SUN_SLICE_SECTORS) == 0)
        continue;
      // A copy carries the slice's values to the log, so the caller's offset, size and type stay
      // untouched.
      part_desc slice = *part;
      // Slice starts are relative to the partition, hence the added offset. `sector_size` is
      // declared 64-bit so that these products are not cut to 32 bits.
      slice.part_offset = part->part_offset + fs_le32(b, entry + SUN_SLICE_START) * sector_size;
      slice.part_size = fs_le32(b, entry + SUN_SLICE_SECTORS) * sector_size;
      slice.part_type_sun = fs_le16(b, entry + SUN_SLICE_TAG);
      disk_log_partition(disk, &slice);
    }
  }
  return probe_result::match;
}

probe_result recover_sun_i386(disk_desc *disk, const unsigned char *label, part_desc *part)
{
  const probe_result tested = test_sun_i386(disk, label, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(label, SUN_BUFFER_SIZE);
  // A slice 2 of 2097152 sectors of 512 bytes gives 1 GiB.
  part->part_size =
      (uint64_t)fs_le32(b, slice_at(SUN_WHOLE_SLICE) + SUN_SLICE_SECTORS) * fs_le16(b, SUN_SECTOR_SIZE);
  part->part_type_i386 = 0xBF;
  fs_set_gpt_type(part, GPT_SOLARIS_ROOT);
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    disk_info(disk, "\nrecover_sun\n");
  return probe_result::match;
}

// The magic bytes are 0xDABE as stored in little-endian order.
const fs_kind fs_kind_sun_i386 = {
    .name = "Solaris x86",
    .types = {{UP_SUN, "Sun"}},
    .magics = {{"\xBE\xDA", 2, SUN_MAGIC}},
    .places = {512},
    .buffer_size = SUN_BUFFER_SIZE,
    .test = test_sun_i386,
    .read_label = set_sun_info,
    .recover = recover_sun_i386,
};
