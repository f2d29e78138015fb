// UFS1 and UFS2 superblocks, in either byte order.
#include <cstring>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Offsets of the published superblock layout.
const size_t UFS_SBLKNO = 8;
const size_t UFS_OLD_SIZE = 36;
const size_t UFS_FSIZE = 52;
const size_t UFS_VOLNAME = 680;
const size_t UFS_SBLOCKLOC = 1000;
const size_t UFS_SIZE = 1080;
const size_t UFS_MAGIC = 1372;
const uint32_t UFS1_MAGIC = 0x00011954;
const uint32_t UFS2_MAGIC = 0x19540119;

// Kind and byte order of a superblock; false when it is none.
bool ufs_kind(fs_bytes b, int *kind, bool *big_endian)
{
  // Little-endian is tried first, then big-endian. Neither magic equals the other or itself with
  // its bytes reversed, so at most one order can match.
  for (int be = 0; be < 2; be++) {
    const uint32_t magic = fs_get32(b, UFS_MAGIC, be != 0);
    // UFS1 keeps its size in a 32-bit field and UFS2 in a 64-bit one. The magic counts only when
    // the size field belonging to it is not zero.
    if (magic == UFS1_MAGIC && fs_get32(b, UFS_OLD_SIZE, be != 0) != 0) {
      *kind = UP_UFS;
      *big_endian = be != 0;
      return true;
    }
    if (magic == UFS2_MAGIC && fs_get64(b, UFS_SIZE, be != 0) != 0) {
      *kind = UP_UFS2;
      *big_endian = be != 0;
      return true;
    }
  }
  return false;
}

void set_ufs_info(fs_bytes b, part_desc *part)
{
  // Takes the kind from upart_type, which test_ufs must have set; a value other than UP_UFS is
  // shown as UFS2.
  fs_set_info(part, "%s", part->upart_type == UP_UFS ? "UFS1" : "UFS2");
  fs_set_label(part, b, UFS_VOLNAME, 32);
}

}  // namespace

probe_result test_ufs(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, UFS_BUFFER_SIZE);
  int kind = 0;
  bool be = false;
  if (!ufs_kind(b, &kind, &be))
    return probe_result::no_match;
  part->upart_type = kind;
  const uint32_t fsize = fs_get32(b, UFS_FSIZE, be);
  // Four fragment sizes are accepted. This also keeps zero out, which recover_ufs needs before it
  // divides by the value.
  if (fsize != 512 && fsize != 1024 && fsize != 2048 && fsize != 4096)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 1)
    fs_log_at(disk, part, kind == UP_UFS ? "\nUFS Marker at %u/%u/%u\n" : "\nUFS2 Marker at %u/%u/%u\n");
  return probe_result::match;
}

probe_result recover_ufs(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_ufs(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, UFS_BUFFER_SIZE);
  int kind = 0;
  bool be = false;
  // The result can be ignored because test_ufs has just accepted the same bytes; the call is
  // repeated to get the kind and byte order.
  ufs_kind(b, &kind, &be);
  const uint64_t fsize = fs_get32(b, UFS_FSIZE, be);
  const uint64_t size = kind == UP_UFS ? fs_get32(b, UFS_OLD_SIZE, be) : fs_get64(b, UFS_SIZE, be);
  // The size counts fragments, so the product can pass 64 bits for UFS2. With 4096-byte fragments,
  // counts above 2^52 - 1 are refused; a 32-bit UFS1 count cannot reach the limit.
  if (size > UINT64_MAX / fsize)
    return probe_result::no_match;
  part->part_size = size * fsize;
  if (disk_verbosity(disk) > 1) {
    disk_info(disk, "fs_size %lu, fs_fsize %lu\n", (unsigned long)size, (unsigned long)fsize);
    disk_info(disk, "fs_sblkno %lu\n", (unsigned long)fs_get32(b, UFS_SBLKNO, be));
    disk_info(disk, "fs_sblockloc %llu\n", (unsigned long long)fs_get64(b, UFS_SBLOCKLOC, be));
  }
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0) {
    disk_info(disk, "recover_ufs\n");
    // The dump is given the raw buffer and not the bounded view, so sb must hold at least 1392
    // bytes.
    disk_dump_hex(disk, sb, 1392);
  }
  // Must come before the table lookup, which compares the label this call fills in.
  set_ufs_info(b, part);
  const struct {
    const char *name;
    uint32_t tag;
    const uint8_t *gpt;
  } by_label[] = {
      {"/", 2, GPT_SOLARIS_ROOT},
      {"/var", 7, GPT_SOLARIS_VAR},
      {"/usr", 4, GPT_SOLARIS_USR},
      {"/export/home", 8, GPT_SOLARIS_HOME},
  };
  // These defaults stay when the label is not in the table. A volume labelled "/var" ends with Sun
  // tag 7 and the matching GPT type, while "/var2" keeps the defaults because the whole label must
  // be equal.
  part->part_type_sun = 2;
  fs_set_gpt_type(part, GPT_SOLARIS_HOME);
  for (const auto &entry : by_label) {
    if (strcmp(part->label, entry.name) == 0) {
      part->part_type_sun = entry.tag;
      fs_set_gpt_type(part, entry.gpt);
    }
  }
  return probe_result::match;
}

// UFS2 keeps its superblock 64 KiB in; the search looks there too.
const fs_kind fs_kind_ufs = {
    .name = "UFS",
    .types = {{UP_UFS, "UFS"}, {UP_UFS2, "UFS 2"}},
    .magics = {{"\x54\x19\x01\x00", 4, UFS_MAGIC},
               {"\x00\x01\x19\x54", 4, UFS_MAGIC},
               {"\x19\x01\x54\x19", 4, UFS_MAGIC},
               {"\x19\x54\x01\x19", 4, UFS_MAGIC}},
    .places = {UFS_SUPERBLOCK_OFFSET, 65536},
    .buffer_size = UFS_BUFFER_SIZE,
    .test = test_ufs,
    .read_label = set_ufs_info,
    .recover = recover_ufs,
};
