// MFT records as they come off a damaged disk: fixups, the attribute walk,
// names, run lists and LZNT1 compression units.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/ntfs/ntfs_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<uint8_t> record(data, data + size);
  ntfs_apply_fixups(record.data(), record.size());
  ntfs_undelete_record parsed;
  ntfs_parse_record(nullptr, record.data(), record.size(), 0, &parsed);
  std::vector<ntfs_run> runs;
  ntfs_decode_runlist(data, size, &runs);
  std::vector<uint8_t> unit(65536);
  ntfs_lznt1_decompress(data, size, unit.data(), unit.size());
  return 0;
}
