// Stand-ins for an unreadable $Volume or $Bitmap record: the copy in
// $MFTMirr where it holds one, else (for $Bitmap) a record built here.
#include "disk/ntfs/ntfs_stand_in.h"

#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "base/byte_write.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_record.h"
#include "disk/ntfs/ntfs_record_layout.h"
#include "disk/kinds/probe_util.h"

namespace {

enum : uint64_t { VOLUME_RECORD = 3, BITMAP_RECORD = 6, LOGFILE_RECORD = 2 };
const char16_t BITMAP_NAME[] = u"$Bitmap";

// What the boot sector says of where records lie.
struct ntfs_layout {
  uint64_t cluster_size;
  uint64_t clusters;
  uint64_t mft;
  uint64_t mirror;
  uint32_t record_size;
  uint32_t mirrored;  // records $MFTMirr holds
};

bool power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool layout_of(const uint8_t *boot, ntfs_layout *l)
{
  const fs_bytes b = fs_view(boot, 512);
  if (!fs_match(b, NTFS_BOOT_OEM_ID, "NTFS    ", 8))
    return false;
  const uint64_t sector = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  const uint64_t per_cluster = fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  if (!power_of_two(sector) || sector < 256 || sector > 4096 || !power_of_two(per_cluster) || per_cluster > 128)
    return false;
  l->cluster_size = sector * per_cluster;
  l->clusters = fs_le64(b, NTFS_BOOT_TOTAL_SECTORS) / per_cluster;
  const int8_t stored = (int8_t)fs_u8(b, NTFS_BOOT_CLUSTERS_PER_MFT_RECORD);
  const uint64_t record = stored > 0 ? (uint64_t)stored * l->cluster_size : stored > -32 ? 1ull << -stored : 0;
  if (!power_of_two(record) || record < NTFS_FIXUP_STRIDE || record > NTFS_STAND_IN_RECORD_MAX)
    return false;
  l->record_size = (uint32_t)record;
  const uint64_t mft_lcn = fs_le64(b, NTFS_BOOT_MFT_LCN);
  const uint64_t mirror_lcn = fs_le64(b, NTFS_BOOT_MFTMIRR_LCN);
  if (mft_lcn >= l->clusters || mirror_lcn >= l->clusters)
    return false;
  l->mft = mft_lcn * l->cluster_size;
  l->mirror = mirror_lcn * l->cluster_size;
  l->mirrored = l->cluster_size <= 4 * record ? 4 : (uint32_t)(l->cluster_size / record);
  return true;
}

// The record's bytes as stored, when they make a file record.
bool read_record(ntfs_volume_read_fn read, void *context, const ntfs_layout &l, uint64_t at, uint64_t number,
                 std::vector<uint8_t> *bytes, ntfs_undelete_record *parsed)
{
  bytes->assign(l.record_size, 0);
  if (!read(context, bytes->data(), l.record_size, at))
    return false;
  std::vector<uint8_t> fixed(*bytes);
  ntfs_undelete_record record;
  // Whether the record is sound is all the stand-in asks: a damaged one is
  // what it is looking for, so the parser's complaints are not wanted here.
  return ntfs_apply_fixups(fixed.data(), fixed.size()) &&
         ntfs_parse_record(nullptr, fixed.data(), fixed.size(), number, parsed != nullptr ? parsed : &record);
}

// Record `number` from $MFT, else from $MFTMirr when it holds one.
bool readable_record(ntfs_volume_read_fn read, void *context, const ntfs_layout &l, uint64_t number,
                     std::vector<uint8_t> *bytes, ntfs_undelete_record *parsed, bool *from_mirror)
{
  *from_mirror = false;
  if (read_record(read, context, l, l.mft + number * l.record_size, number, bytes, parsed))
    return true;
  *from_mirror = true;
  return number < l.mirrored &&
         read_record(read, context, l, l.mirror + number * l.record_size, number, bytes, parsed);
}

size_t align8(size_t n) { return (n + 7) & ~(size_t)7; }

// Bytes a mapping-pair field needs for `value`, signed.
unsigned int signed_width(int64_t value)
{
  unsigned int width = 1;
  while (width < 8 && (value < -(int64_t(1) << (8 * width - 1)) || value >= (int64_t(1) << (8 * width - 1))))
    width++;
  return width;
}

// A resident attribute's header; answers its length.
size_t put_resident(uint8_t *at, uint32_t type, uint16_t instance, uint32_t value_size, uint8_t indexed)
{
  const size_t length = align8(NTFS_RESIDENT_HEADER_BYTES + value_size);
  put_le32(at + NTFS_ATTR_TYPE, type);
  put_le32(at + NTFS_ATTR_LENGTH, length);
  put_le16(at + NTFS_ATTR_NAME_OFFSET, NTFS_RESIDENT_HEADER_BYTES);
  put_le16(at + NTFS_ATTR_INSTANCE, instance);
  put_le32(at + NTFS_RESIDENT_VALUE_LENGTH, value_size);
  put_le16(at + NTFS_RESIDENT_VALUE_OFFSET, NTFS_RESIDENT_HEADER_BYTES);
  at[NTFS_RESIDENT_FLAGS] = indexed;
  return length;
}

// A $Bitmap record of the volume whose one $DATA run of `count` clusters
// starts at `lcn`, with the stored form's fixups applied.
void build_bitmap_record(const ntfs_layout &l, int64_t lcn, int64_t count, uint64_t data_size, uint8_t *record)
{
  memset(record, 0, l.record_size);
  const uint32_t usa_count = l.record_size / NTFS_FIXUP_STRIDE + 1;
  const size_t first_attribute = align8(NTFS_RECORD_HEADER_BYTES + 2 * usa_count);
  memcpy(record + NTFS_RECORD_MAGIC, "FILE", 4);
  put_le16(record + NTFS_RECORD_USA_OFFSET, NTFS_RECORD_HEADER_BYTES);
  put_le16(record + NTFS_RECORD_USA_COUNT, usa_count);
  put_le16(record + NTFS_RECORD_SEQUENCE, BITMAP_RECORD);
  put_le16(record + NTFS_RECORD_LINKS, 1);
  put_le16(record + NTFS_RECORD_ATTRIBUTES, first_attribute);
  put_le16(record + NTFS_RECORD_FLAGS, NTFS_RECORD_IN_USE);
  put_le32(record + NTFS_RECORD_BYTES_ALLOCATED, l.record_size);
  put_le16(record + NTFS_RECORD_NEXT_INSTANCE, 3);
  put_le32(record + NTFS_RECORD_NUMBER, BITMAP_RECORD);

  size_t at = first_attribute;
  at += put_resident(record + at, NTFS_AT_STANDARD_INFORMATION, 0, NTFS_SI_VALUE_BYTES, 0);
  const size_t name_units = sizeof(BITMAP_NAME) / 2 - 1;
  uint8_t *file_name = record + at + NTFS_RESIDENT_HEADER_BYTES;
  at += put_resident(record + at, NTFS_AT_FILE_NAME, 1, (uint32_t)(NTFS_FN_NAME + 2 * name_units), 1);
  put_le64(file_name + NTFS_FN_PARENT, NTFS_ROOT_RECORD | (uint64_t)NTFS_ROOT_RECORD << 48);
  put_le64(file_name + NTFS_FN_ALLOCATED_SIZE, (uint64_t)count * l.cluster_size);
  put_le64(file_name + NTFS_FN_DATA_SIZE, data_size);
  put_le32(file_name + NTFS_FN_FILE_ATTRIBUTES, 0x06);  // hidden, system
  file_name[NTFS_FN_NAME_UNITS] = (uint8_t)name_units;
  file_name[NTFS_FN_NAME_SPACE] = NTFS_NAME_WIN32_AND_DOS;
  for (size_t i = 0; i < name_units; i++)
    put_le16(file_name + NTFS_FN_NAME + 2 * i, BITMAP_NAME[i]);

  uint8_t *data = record + at;
  const unsigned int length_width = signed_width(count);
  const unsigned int lcn_width = signed_width(lcn);
  const size_t data_length = align8(NTFS_NON_RESIDENT_HEADER_BYTES + 1 + length_width + lcn_width + 1);
  put_le32(data + NTFS_ATTR_TYPE, NTFS_AT_DATA);
  put_le32(data + NTFS_ATTR_LENGTH, data_length);
  data[NTFS_ATTR_NON_RESIDENT] = 1;
  put_le16(data + NTFS_ATTR_NAME_OFFSET, NTFS_NON_RESIDENT_HEADER_BYTES);
  put_le16(data + NTFS_ATTR_INSTANCE, 2);
  put_le64(data + NTFS_NON_RESIDENT_HIGHEST_VCN, (uint64_t)count - 1);
  put_le16(data + NTFS_NON_RESIDENT_MAPPING_PAIRS, NTFS_NON_RESIDENT_HEADER_BYTES);
  put_le64(data + NTFS_NON_RESIDENT_ALLOCATED_SIZE, (uint64_t)count * l.cluster_size);
  put_le64(data + NTFS_NON_RESIDENT_DATA_SIZE, data_size);
  put_le64(data + NTFS_NON_RESIDENT_INITIALIZED_SIZE, data_size);
  uint8_t *pairs = data + NTFS_NON_RESIDENT_HEADER_BYTES;
  pairs[0] = (uint8_t)(length_width | lcn_width << 4);
  for (unsigned int i = 0; i < length_width; i++)
    pairs[1 + i] = (uint8_t)((uint64_t)count >> (8 * i));
  for (unsigned int i = 0; i < lcn_width; i++)
    pairs[1 + length_width + i] = (uint8_t)((uint64_t)lcn >> (8 * i));
  at += data_length;
  put_le32(record + at, NTFS_AT_END);
  put_le32(record + NTFS_RECORD_BYTES_IN_USE, at + 8);

  // Each sector's last two bytes move to the update sequence array.
  const uint16_t sequence = 1;
  uint8_t *usa = record + NTFS_RECORD_HEADER_BYTES;
  put_le16(usa, sequence);
  for (uint32_t i = 1; i < usa_count; i++) {
    uint8_t *end = record + i * NTFS_FIXUP_STRIDE - 2;
    memcpy(usa + 2 * i, end, 2);
    put_le16(end, sequence);
  }
}

// The built $Bitmap's data goes over the last clusters of $LogFile's first
// run: they belong to no file a user recovers, and the restart area at the
// log's start is left as it is.
void stand_in_bitmap(ntfs_volume_read_fn read, void *context, const ntfs_layout &l, ntfs_stand_in *stand_in)
{
  std::vector<uint8_t> bytes;
  ntfs_undelete_record log;
  bool from_mirror = false;
  if (!readable_record(read, context, l, LOGFILE_RECORD, &bytes, &log, &from_mirror))
    return;
  const ntfs_undelete_data *data = ntfs_unnamed_data(log);
  if (data == nullptr || data->resident || data->runlist.empty() || data->runlist[0].lcn < 0)
    return;
  const ntfs_run &run = data->runlist[0];
  const uint64_t data_size = align8((l.clusters + 7) / 8);
  const int64_t count = (int64_t)((data_size + l.cluster_size - 1) / l.cluster_size);
  if (run.length <= count || run.lcn > INT64_MAX - run.length || (uint64_t)(run.lcn + run.length) > l.clusters)
    return;
  const int64_t lcn = run.lcn + run.length - count;
  build_bitmap_record(l, lcn, count, data_size, stand_in->bitmap.bytes);
  stand_in->zeros_from = (uint64_t)lcn * l.cluster_size;
  stand_in->zeros_to = stand_in->zeros_from + (uint64_t)count * l.cluster_size;
  stand_in->replaced |= NTFS_STAND_IN_BITMAP;
}

void lay_over(uint64_t offset, uint8_t *buffer, uint64_t length, uint64_t from, uint64_t to, const uint8_t *bytes)
{
  const uint64_t start = max_u64(offset, from);
  const uint64_t end = min_u64(offset + length, to);
  if (start >= end)
    return;
  if (bytes != nullptr)
    memcpy(buffer + (start - offset), bytes + (start - from), (size_t)(end - start));
  else
    memset(buffer + (start - offset), 0, (size_t)(end - start));
}

}  // namespace

void ntfs_stand_in_prepare(const uint8_t *boot, ntfs_volume_read_fn read, void *context, ntfs_stand_in *stand_in)
{
  stand_in->replaced = 0;
  stand_in->zeros_from = stand_in->zeros_to = 0;
  ntfs_layout l;
  if (!layout_of(boot, &l))
    return;
  stand_in->record_size = l.record_size;
  std::vector<uint8_t> bytes;
  bool from_mirror = false;
  if (readable_record(read, context, l, VOLUME_RECORD, &bytes, nullptr, &from_mirror) && from_mirror) {
    stand_in->volume.offset = l.mft + VOLUME_RECORD * l.record_size;
    memcpy(stand_in->volume.bytes, bytes.data(), l.record_size);
    stand_in->replaced |= NTFS_STAND_IN_VOLUME;
  }
  stand_in->bitmap.offset = l.mft + BITMAP_RECORD * l.record_size;
  if (!readable_record(read, context, l, BITMAP_RECORD, &bytes, nullptr, &from_mirror)) {
    stand_in_bitmap(read, context, l, stand_in);
  } else if (from_mirror) {
    memcpy(stand_in->bitmap.bytes, bytes.data(), l.record_size);
    stand_in->replaced |= NTFS_STAND_IN_BITMAP;
  }
}

void ntfs_stand_in_apply(const ntfs_stand_in *stand_in, uint64_t offset, uint8_t *buffer, uint64_t length)
{
  if (stand_in == nullptr || stand_in->replaced == 0)
    return;
  const uint64_t size = stand_in->record_size;
  if (stand_in->replaced & NTFS_STAND_IN_VOLUME)
    lay_over(offset, buffer, length, stand_in->volume.offset, stand_in->volume.offset + size, stand_in->volume.bytes);
  if (stand_in->replaced & NTFS_STAND_IN_BITMAP) {
    lay_over(offset, buffer, length, stand_in->bitmap.offset, stand_in->bitmap.offset + size, stand_in->bitmap.bytes);
    lay_over(offset, buffer, length, stand_in->zeros_from, stand_in->zeros_to, nullptr);
  }
}
