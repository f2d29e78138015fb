// LVM physical volumes: the first format ("HM") and LVM2 labels.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// The first format's physical-volume record.
const size_t LVM_ID = 0;
const size_t LVM_VERSION = 2;
const size_t LVM_PE_ON_DISK_SIZE = 40;
const size_t LVM_UUID = 44;
const size_t LVM_VG_NAME = 172;
const size_t LVM_PV_STATUS = 436;
const size_t LVM_PV_ALLOCATABLE = 440;
const size_t LVM_PV_SIZE = 444;
const size_t LVM_LV_CUR = 448;
const size_t LVM_PE_SIZE = 452;
const size_t LVM_PE_TOTAL = 456;
const size_t LVM_PE_ALLOCATED = 460;
// The LVM2 label header.
const size_t LVM2_OFFSET = 20;
const size_t LVM2_TYPE = 24;
const size_t LVM2_DEVICE_SIZE = 32;  // from the header's own offset

// True when the volume-group name at `offset` ends (a zero byte) within
// `maximum` characters and inside the buffer.
bool lvm_name_fits(fs_bytes b, size_t offset, size_t maximum)
{
  // The bound is inclusive because a name of exactly `maximum` characters still needs its zero
  // byte. With offset 172 and maximum 64, bytes 172 to 236 are examined, so a 64-character name
  // ending at byte 236 passes.
  for (size_t i = 0; i <= maximum && offset + i < b.size; i++) {
    if (fs_u8(b, offset + i) == 0)
      return true;
  }
  return false;
}

// Shared by both recover functions: the partition type codes do not tell the two formats apart,
// only `upart_type` does.
void set_lvm_ids(part_desc *part)
{
  part->part_type_i386 = 0x8E;
  part->part_type_sun = 0x8E;
  fs_set_gpt_type(part, GPT_LINUX_LVM);
}

void set_LVM_info(fs_bytes /*b*/, part_desc *part)
{
  fs_set_info(part, "LVM");
}

void set_LVM2_info(fs_bytes /*b*/, part_desc *part)
{
  fs_set_info(part, "LVM2");
}

}  // namespace

// Works on the superblock bytes alone and writes `upart_type` last, so a rejected candidate leaves
// `part` as it was.
probe_result test_LVM(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, LVM_BUFFER_SIZE);
  if (!fs_match(b, LVM_ID, "HM", 2))
    return probe_result::no_match;
  const unsigned int version = fs_le16(b, LVM_VERSION);
  const uint32_t status = fs_le32(b, LVM_PV_STATUS);
  const uint32_t allocatable = fs_le32(b, LVM_PV_ALLOCATABLE);
  const uint32_t pe_size = fs_le32(b, LVM_PE_SIZE);
  const uint32_t pe_total = fs_le32(b, LVM_PE_TOTAL);
  // Two magic bytes turn up by chance too easily, so the fields must also agree with each other.
  // The on-disk extent table takes 4 bytes per extent: a table of 4096 bytes allows a `pe_total`
  // of at most 1024, and no more extents may be allocated than exist. The extent size must be a
  // multiple of 16 between 16 and 0x2000000, which also rules out zero.
  if ((version != 1 && version != 2) || fs_le32(b, LVM_PV_SIZE) > 0x80000000 || (status != 0 && status != 1) ||
      (allocatable != 0 && allocatable != 2) || fs_le32(b, LVM_LV_CUR) > 256 || !lvm_name_fits(b, LVM_VG_NAME, 64) ||
      pe_size % 16 != 0 || pe_size < 16 || pe_size > 0x2000000 || pe_total > fs_le32(b, LVM_PE_ON_DISK_SIZE) / 4 ||
      pe_total < fs_le32(b, LVM_PE_ALLOCATED))
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part, "\nLVM magic value at %u/%u/%u\n");
  part->upart_type = UP_LVM;
  return probe_result::match;
}

probe_result recover_LVM(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_LVM(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, LVM_BUFFER_SIZE);
  set_LVM_info(b, part);
  // The record counts sectors. The cast comes first so that the product is 64-bit: the largest
  // size the test accepts, 0x80000000 sectors, makes 2^40 bytes with 512-byte sectors.
  part->part_size = (uint64_t)fs_le32(b, LVM_PV_SIZE) * disk->sector_size;
  fs_copy16(b, LVM_UUID, part->part_uuid);
  set_lvm_ids(part);
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "part_size %lu\n", (unsigned long)part->part_size);
  return probe_result::match;
}

probe_result test_LVM2(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, LVM2_BUFFER_SIZE);
  // The header offset comes from the disk and is used as an index later. Capping it at 400 means
  // recover_LVM2 starts reading the device size at byte 432 at the latest.
  if (!fs_match(b, LVM2_TYPE, "LVM2 001", 8) || fs_le32(b, LVM2_OFFSET) > 400)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part, "\nLVM2 magic value at %u/%u/%u\n");
  part->upart_type = UP_LVM2;
  return probe_result::match;
}

probe_result recover_LVM2(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_LVM2(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, LVM2_BUFFER_SIZE);
  set_LVM2_info(b, part);
  // Unlike the first format, this field is already in bytes, so no sector size is applied. A
  // header offset of 32 puts the 64-bit size at byte 64 of the label. The offset is usable here
  // only because test_LVM2 has bounded it.
  part->part_size = fs_le64(b, fs_le32(b, LVM2_OFFSET) + LVM2_DEVICE_SIZE);
  set_lvm_ids(part);
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "part_size %lu\n", (unsigned long)part->part_size);
  return probe_result::match;
}

const fs_kind fs_kind_lvm = {
    .name = "LVM",
    .types = {{UP_LVM, "Linux LVM"}},
    .magics = {{"HM", 2, LVM_ID}},
    .buffer_size = LVM_BUFFER_SIZE,
    .test = test_LVM,
    .read_label = set_LVM_info,
    .recover = recover_LVM,
};

// The label sits in the partition's second 512-byte sector, and the LVM2 offsets above count from
// the start of that sector.
const fs_kind fs_kind_lvm2 = {
    .name = "LVM2",
    .types = {{UP_LVM2, "Linux LVM2"}},
    .magics = {{"LVM2 001", 8, LVM2_TYPE}},
    .places = {512},
    .buffer_size = LVM2_BUFFER_SIZE,
    .test = test_LVM2,
    .read_label = set_LVM2_info,
    .recover = recover_LVM2,
};
