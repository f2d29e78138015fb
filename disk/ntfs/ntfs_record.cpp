/*
 * Turns the raw bytes of one MFT record into a parsed record of names, data streams, times and
 * sizes. The caller first undoes the fixups in place, then parses: the parser checks the header,
 * walks the attributes in order and hands file names and data to helpers that append to the
 * result. Non-resident data has its mapping pairs decoded into a list of runs. When the walk is
 * over, the preferred name and final size are chosen from what was gathered. Lengths and offsets
 * come from the disk, so they are checked against the bytes at hand before use.
 */
#include "disk/ntfs/ntfs_record.h"

#include "base/alloc.h"
#include "base/utf8.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_record_layout.h"
#include "disk/kinds/probe_util.h"

namespace {

const uint16_t ATTR_IS_COMPRESSED = 0x0001;
const uint16_t ATTR_IS_ENCRYPTED = 0x4000;

// UTF-16LE units as UTF-8. A lone surrogate becomes U+FFFD; "/" and NUL,
// which no NTFS name holds, become "_" so a damaged name stays one component.
std::string name_to_utf8(fs_bytes b, size_t offset, size_t units)
{
  std::string out;
  for (size_t i = 0; i < units; i++) {
    uint32_t code = fs_le16(b, offset + 2 * i);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units) {
      const uint32_t low = fs_le16(b, offset + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra i++ skips the low
        // half, which has been used up.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i++;
      } else {
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code == '/' || code == 0)
      code = '_';
    unsigned char bytes[UTF8_MAX_BYTES];
    out.append(reinterpret_cast<const char *>(bytes), utf8_encode(code, bytes));
  }
  return out;
}

// One attribute's bytes inside the record.
struct attribute_view {
  fs_bytes bytes;
  uint32_t type;
};

void add_file_name(fs_bytes a, ntfs_undelete_record *out)
{
  if (fs_u8(a, NTFS_ATTR_NON_RESIDENT) != 0)
    return;  // a $FILE_NAME is always resident
  const fs_bytes v = ntfs_resident_value(a);
  const unsigned int units = fs_u8(v, NTFS_FN_NAME_UNITS);
  // The first test must stay in front: with a value shorter than the fixed fields, the unsigned
  // subtraction would wrap and let any name length pass.
  if (v.size < NTFS_FN_NAME || units * 2 > v.size - NTFS_FN_NAME)
    return;
  ntfs_undelete_name name;
  // The low 48 bits are the parent's record number and the high 16 its sequence:
  // 0x0003000000000005 is record 5, sequence 3. ntfs_parent_path compares that sequence to notice
  // a reused record.
  const uint64_t parent = fs_le64(v, NTFS_FN_PARENT);
  name.parent_record = parent & 0xFFFFFFFFFFFFULL;
  name.parent_sequence = (uint16_t)(parent >> 48);
  name.creation_time = (int64_t)fs_le64(v, NTFS_FN_CREATION_TIME);
  name.modification_time = (int64_t)fs_le64(v, NTFS_FN_MODIFICATION_TIME);
  name.mft_change_time = (int64_t)fs_le64(v, NTFS_FN_MFT_CHANGE_TIME);
  name.access_time = (int64_t)fs_le64(v, NTFS_FN_ACCESS_TIME);
  name.allocated_size = fs_le64(v, NTFS_FN_ALLOCATED_SIZE);
  name.data_size = fs_le64(v, NTFS_FN_DATA_SIZE);
  name.flags = fs_le32(v, NTFS_FN_FILE_ATTRIBUTES);
  name.name_space = fs_u8(v, NTFS_FN_NAME_SPACE);
  name.name = name_to_utf8(v, NTFS_FN_NAME, units);
  out->names.push_back(name);
}

void add_data(const disk_desc *disk, fs_bytes a, ntfs_undelete_record *out)
{
  ntfs_undelete_data data{};
  const uint16_t flags = fs_le16(a, NTFS_ATTR_FLAGS);
  data.compressed = (flags & ATTR_IS_COMPRESSED) != 0;
  data.encrypted = (flags & ATTR_IS_ENCRYPTED) != 0;
  const unsigned int name_units = fs_u8(a, NTFS_ATTR_NAME_UNITS);
  const size_t name_offset = fs_le16(a, NTFS_ATTR_NAME_OFFSET);
  data.named = name_units != 0;
  if (data.named) {
    if (name_offset > a.size || name_units * 2 > a.size - name_offset)
      disk_error(disk, "ERROR: Cannot translate name into current locale.\n");
    else
      data.stream_name = name_to_utf8(a, name_offset, name_units);
  }
  data.resident = fs_u8(a, NTFS_ATTR_NON_RESIDENT) == 0;
  if (data.resident) {
    const fs_bytes v = ntfs_resident_value(a);
    if (v.data == nullptr)
      return;
    data.value.assign(v.data, v.data + v.size);
    data.allocated_size = data.data_size = data.initialized_size = v.size;
    // There are no runs to decode, so the empty runlist counts as valid; readers test resident
    // before they look at it.
    data.runlist_valid = true;
  } else {
    if (a.size < NTFS_NON_RESIDENT_HEADER_BYTES)
      return;
    data.allocated_size = fs_le64(a, NTFS_NON_RESIDENT_ALLOCATED_SIZE);
    data.data_size = fs_le64(a, NTFS_NON_RESIDENT_DATA_SIZE);
    data.initialized_size = fs_le64(a, NTFS_NON_RESIDENT_INITIALIZED_SIZE);
    data.compression_unit = fs_u8(a, NTFS_NON_RESIDENT_COMPRESSION_UNIT);
    data.runlist_valid = ntfs_decode_runlist(a.data, a.size, &data.runlist);
    // The stream is still added, with its sizes but no runs, so later code can tell undecodable
    // data from a missing stream. The clear is needed because the decoder leaves the runs it had
    // read before failing.
    if (!data.runlist_valid) {
      disk_error(disk, "Couldn't decompress the data runs.\n");
      data.runlist.clear();
    }
  }
  // A running maximum over all streams, named ones included. It stands only if the record has no
  // unnamed stream; otherwise ntfs_parse_record replaces it at the end.
  out->size = max_u64(out->size, max_u64(data.data_size, data.initialized_size));
  out->data.push_back(data);
}

// Signed little-endian value of `length` bytes (0 to 8) of a mapping pair.
int64_t run_value(fs_bytes a, size_t pos, unsigned int length)
{
  if (length == 0)
    return 0;
  // The top bit of the last byte is the sign, so a negative value starts from all ones: the single
  // byte F0 becomes -16. With 8 bytes the starting value is shifted out completely.
  uint64_t value = (fs_u8(a, pos + length - 1) & 0x80) ? ~(uint64_t)0 : 0;
  for (int i = (int)length - 1; i >= 0; i--)
    value = (value << 8) | fs_u8(a, pos + i);
  return (int64_t)value;
}

}  // namespace

bool ntfs_apply_fixups(uint8_t *record, size_t size)
{
  const fs_bytes b = fs_view(record, size);
  const size_t usa_offset = fs_le16(b, NTFS_RECORD_USA_OFFSET);
  const size_t usa_count = fs_le16(b, NTFS_RECORD_USA_COUNT);
  // The array holds the check value plus one saved pair of bytes per stride, so a 1024-byte record
  // with 512-byte strides needs a count of exactly 3. The array must also fit inside the record.
  if (size < NTFS_FIXUP_STRIDE || size % NTFS_FIXUP_STRIDE != 0 || usa_count != size / NTFS_FIXUP_STRIDE + 1 ||
      (usa_offset & 1) != 0 || usa_offset + 2 * usa_count > size)
    return false;
  const uint16_t check = fs_le16(b, usa_offset);
  // All strides are checked before any is changed, so a record torn by a partial write is refused
  // with its buffer untouched.
  for (size_t i = 1; i < usa_count; i++) {
    const size_t end = i * NTFS_FIXUP_STRIDE - 2;
    if (fs_le16(b, end) != check)
      return false;
  }
  for (size_t i = 1; i < usa_count; i++) {
    const size_t end = i * NTFS_FIXUP_STRIDE - 2;
    record[end] = record[usa_offset + 2 * i];
    record[end + 1] = record[usa_offset + 2 * i + 1];
  }
  return true;
}

bool ntfs_decode_runlist(const uint8_t *attribute, size_t length, std::vector<ntfs_run> *runs)
{
  const fs_bytes a = fs_view(attribute, length);
  runs->clear();
  const int64_t lowest = (int64_t)fs_le64(a, NTFS_NON_RESIDENT_LOWEST_VCN);
  size_t pos = fs_le16(a, NTFS_NON_RESIDENT_MAPPING_PAIRS);
  if (lowest < 0 || pos >= length)
    return false;
  int64_t vcn = lowest;
  int64_t lcn = 0;
  // An attribute that starts at a later cluster continues a stream begun elsewhere. The gap
  // becomes an unmapped run, so the list still starts at cluster 0 and ntfs_recoverable_percent
  // counts the gap as lost.
  if (vcn > 0)
    runs->push_back(ntfs_run{0, NTFS_LCN_NOT_MAPPED, vcn});
  while (pos < length) {
    const unsigned int header = fs_u8(a, pos);
    if (header == 0)
      return true;
    // The header's low half is the size of the length field, the high half that of the cluster
    // field. The bytes 21 18 34 56 mean 24 clusters from 0x5634, or 22068.
    const unsigned int length_bytes = header & 0x0F;
    const unsigned int lcn_bytes = header >> 4;
    if (length_bytes == 0 || length_bytes > 8 || lcn_bytes > 8 || pos + 1 + length_bytes + lcn_bytes > length)
      return false;
    const int64_t clusters = run_value(a, pos + 1, length_bytes);
    if (clusters <= 0 || vcn > INT64_MAX - clusters)
      return false;
    int64_t run_lcn = NTFS_LCN_HOLE;
    // A run without a cluster field is a hole and leaves lcn alone, so the next offset counts from
    // the last mapped run. After a run at 22068, an offset of F0 leads to 22052. The checks keep
    // lcn from overflowing or going below zero.
    if (lcn_bytes != 0) {
      const int64_t delta = run_value(a, pos + 1 + length_bytes, lcn_bytes);
      if ((delta > 0 && lcn > INT64_MAX - delta) || lcn + delta < 0)
        return false;
      lcn += delta;
      run_lcn = lcn;
    }
    runs->push_back(ntfs_run{vcn, run_lcn, clusters});
    vcn += clusters;
    pos += 1 + length_bytes + lcn_bytes;
  }
  return false;  // no terminating zero inside the attribute
}

bool ntfs_parse_record(const disk_desc *disk, const uint8_t *record, size_t size, uint64_t number,
                       ntfs_undelete_record *out)
{
  *out = ntfs_undelete_record{};
  out->number = number;
  out->preferred = -1;
  const fs_bytes b = fs_view(record, size);
  if (!fs_match(b, NTFS_RECORD_MAGIC, "FILE", 4) || size < NTFS_RECORD_HEADER_BYTES)
    return false;
  out->sequence = fs_le16(b, NTFS_RECORD_SEQUENCE);
  out->flags = fs_le16(b, NTFS_RECORD_FLAGS);
  // The in-use size comes from the record, so it is capped at the buffer's; the walk below relies
  // on used never exceeding size.
  const size_t used = min_u64(fs_le32(b, NTFS_RECORD_BYTES_IN_USE), size);
  size_t pos = fs_le16(b, NTFS_RECORD_ATTRIBUTES);
  if (pos < NTFS_RECORD_HEADER_BYTES - 8 || pos >= used)
    return false;

  bool have_standard = false;
  bool have_list = false;
  bool have_index_root = false;
  while (pos + NTFS_ATTR_HEADER_BYTES <= used) {
    const uint32_t type = fs_le32(b, pos + NTFS_ATTR_TYPE);
    if (type == NTFS_AT_END)
      break;
    const uint32_t length = fs_le32(b, pos + NTFS_ATTR_LENGTH);
    // The minimum length makes each step move forward, so a zero length can't loop forever. A bad
    // length ends the walk but keeps the attributes already read, and the record still parses.
    if (length < NTFS_ATTR_HEADER_BYTES || length > used - pos)
      break;
    const fs_bytes a = fs_view(record + pos, length);
    switch (type) {
    case NTFS_AT_STANDARD_INFORMATION: {
      const fs_bytes v = ntfs_resident_value(a);
      if (!have_standard && v.size >= NTFS_SI_MODIFICATION_TIME + 8) {
        out->modification_time = ntfs_time_to_unix((int64_t)fs_le64(v, NTFS_SI_MODIFICATION_TIME));
        have_standard = true;
      }
      break;
    }
    case NTFS_AT_ATTRIBUTE_LIST:
      have_list = true;
      break;
    case NTFS_AT_FILE_NAME:
      add_file_name(a, out);
      break;
    case NTFS_AT_DATA:
      add_data(disk, a, out);
      break;
    case NTFS_AT_INDEX_ROOT:
      have_index_root = true;
      break;
    default:
      break;
    }
    pos += length;
  }
  // Also set when no usable standard information was found, not just when a list attribute was
  // seen.
  out->attr_list = have_list || !have_standard;
  out->directory = have_index_root;

  for (size_t i = 0; i < out->names.size(); i++) {
    const ntfs_undelete_name &name = out->names[i];
    out->size = max_u64(out->size, max_u64(name.allocated_size, name.data_size));
    // The lowest name space wins, and the strict comparison keeps the first of equals. With no
    // names, preferred stays -1 and the scan skips the record.
    if (out->preferred < 0 || name.name_space < out->names[(size_t)out->preferred].name_space)
      out->preferred = (int)i;
  }
  // The copy writes the unnamed stream alone, so that stream's length is the
  // file's size; the name attributes' sizes are rounded to clusters.
  const ntfs_undelete_data *unnamed = ntfs_unnamed_data(*out);
  if (unnamed != nullptr)
    out->size = unnamed->data_size;
  return true;
}

// The pointer leads into the record's own vector, so it holds only while the record lives and its
// data isn't added to. If several streams are unnamed, the first is returned.
const ntfs_undelete_data *ntfs_unnamed_data(const ntfs_undelete_record &record)
{
  for (const ntfs_undelete_data &data : record.data)
    if (!data.named)
      return &data;
  return nullptr;
}

int64_t ntfs_time_to_unix(int64_t ntfs_time)
{
  // NTFS counts 100-nanosecond ticks from 1601, so 116444736010000000 gives 1, one second into
  // 1970. The 128-bit subtraction can't overflow on a damaged time, and the division drops the
  // fraction of a second.
  return (int64_t)(((__int128)ntfs_time - 116444736000000000LL) / 10000000);
}
