// exFAT boot sectors. The volume's label is no field of the boot sector but
// an entry of the root folder.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/label_text.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises exFAT boot sectors and describes the volume, following the boot sector's geometry to
// the root folder for the label. test_EXFAT must accept the sector before anything else is read
// from it. recover_EXFAT then adds size and partition types to a sector it was given, while
// check_EXFAT reads the sector itself and leaves the size alone. Both fetch the label with a
// second disk read, whose failure does not change the match.
const size_t EXFAT_NAME = 3;
const size_t EXFAT_VOLUME_LENGTH = 72;
const size_t EXFAT_CLUSTER_HEAP_OFFSET = 88;
const size_t EXFAT_ROOT_CLUSTER = 96;
const size_t EXFAT_SECTOR_SHIFT = 108;
const size_t EXFAT_CLUSTER_SHIFT = 109;
const size_t EXFAT_SIGNATURE = 510;

const unsigned int EXFAT_ENTRY_SIZE = 32;
const uint8_t EXFAT_END_OF_DIRECTORY = 0x00;
const uint8_t EXFAT_LABEL_ENTRY = 0x83;
const size_t EXFAT_LABEL_LENGTH = 1;
const size_t EXFAT_LABEL_TEXT = 2;
const size_t EXFAT_LABEL_UNITS = 11;
// Formatting tools write the label entry first in the root; this much of
// the root's first cluster is looked through.
const unsigned int EXFAT_ROOT_READ = 4096;

void set_EXFAT_info(fs_bytes /*b*/, part_desc *part)
{
  fs_set_info(part, "EXFAT");
}

// The label entry of the root folder, read through the boot sector's
// geometry; no label when the entry is missing or the geometry is not one
// exFAT allows.
void read_EXFAT_label(disk_desc *disk, part_desc *part, fs_bytes boot)
{
  // Cleared first, so that every early return below leaves an empty label and not one from an
  // earlier probe.
  part->label[0] = '\0';
  const unsigned int sector_shift = fs_u8(boot, EXFAT_SECTOR_SHIFT);
  const unsigned int cluster_shift = fs_u8(boot, EXFAT_CLUSTER_SHIFT);
  const uint32_t root = fs_le32(boot, EXFAT_ROOT_CLUSTER);
  // Sectors may be 512 to 4096 bytes and clusters at most 2^25 bytes (32 MiB). The sector shift is
  // tested first, which keeps 25 - sector_shift from wrapping. Cluster numbers start at 2, so a
  // smaller root would make root - 2 wrap below.
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift || root < 2)
    return;
  const uint64_t cluster_size = (uint64_t)1 << (sector_shift + cluster_shift);
  // The heap offset counts sectors, the root counts clusters from 2. With shifts 9 and 3, heap
  // offset 2048 and root 5, this gives 2048 * 512 + 3 * 4096 = 1060864 bytes into the volume. The
  // casts come before the shift and the product, which would not fit in 32 bits.
  const uint64_t offset = ((uint64_t)fs_le32(boot, EXFAT_CLUSTER_HEAP_OFFSET) << sector_shift) +
                          (uint64_t)(root - 2) * cluster_size;
  unsigned char dir[EXFAT_ROOT_READ];
  // Stops at the end of the first cluster, since the cluster after it on disk need not belong to
  // the root. A 512-byte cluster gives 16 entries, one of 4096 or more gives 128.
  const unsigned int count = cluster_size < sizeof(dir) ? (unsigned int)cluster_size : (unsigned int)sizeof(dir);
  if (!fs_read(disk, dir, count, part->part_offset + offset))
    return;
  const fs_bytes d = fs_view(dir, count);
  for (size_t entry = 0; entry + EXFAT_ENTRY_SIZE <= count; entry += EXFAT_ENTRY_SIZE) {
    const uint8_t type = fs_u8(d, entry);
    if (type == EXFAT_END_OF_DIRECTORY)
      return;
    if (type == EXFAT_LABEL_ENTRY) {
      size_t units = fs_u8(d, entry + EXFAT_LABEL_LENGTH);
      // The length byte comes from the disk. Eleven units take 22 bytes from byte 2 of the entry,
      // so the text stays inside its 32 bytes.
      if (units > EXFAT_LABEL_UNITS)
        units = EXFAT_LABEL_UNITS;
      utf16le_to_utf8(d, entry + EXFAT_LABEL_TEXT, units, part->label, sizeof(part->label));
      return;
    }
  }
}

}  // namespace

static probe_result test_EXFAT(const disk_desc * /*disk*/, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  if (fs_le16(b, EXFAT_SIGNATURE) != 0xAA55 || !fs_match(b, EXFAT_NAME, "EXFAT   ", 8))
    return probe_result::no_match;
  part->upart_type = UP_EXFAT;
  return probe_result::match;
}

unsigned int exfat_sector_shift(const unsigned char *boot)
{
  return fs_u8(fs_view(boot, EXFAT_BUFFER_SIZE), EXFAT_SECTOR_SHIFT);
}

probe_result recover_EXFAT(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const probe_result tested = test_EXFAT(disk, boot, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  const uint64_t sectors = fs_le64(b, EXFAT_VOLUME_LENGTH);
  // Tested by division because the product itself could wrap. A sector size of 0 skips the test,
  // which would otherwise divide by zero.
  if (disk->sector_size != 0 && sectors > UINT64_MAX / disk->sector_size)
    return probe_result::no_match;
  set_EXFAT_info(b, part);
  read_EXFAT_label(disk, part, b);
  part->part_size = sectors * disk->sector_size;
  part->part_type_i386 = 0x07;
  fs_set_gpt_type(part, GPT_BASIC_DATA);
  return probe_result::match;
}

static probe_result check_EXFAT(disk_desc *disk, part_desc *part)
{
  unsigned char boot[EXFAT_BUFFER_SIZE];
  if (!fs_read(disk, boot, sizeof(boot), part->part_offset))
    return probe_result::read_error;
  const probe_result tested = test_EXFAT(disk, boot, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(boot, sizeof(boot));
  set_EXFAT_info(b, part);
  read_EXFAT_label(disk, part, b);
  return probe_result::match;
}

const fs_kind fs_kind_exfat = {
    .name = "exFAT",
    .types = {{UP_EXFAT, "EXFAT"}},
    .magics = {{"EXFAT   ", 8, EXFAT_NAME}},
    .buffer_size = EXFAT_BUFFER_SIZE,
    .test = test_EXFAT,
    .read_label = set_EXFAT_info,
    .check = check_EXFAT,
    .recover = recover_EXFAT,
    .found_in = FS_IN_GPT_DATA,
    .rank = 2,
};
