// NetWare partitions.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises a NetWare partition by a 12-byte signature one byte into the buffer, the only
// condition tested. Recovery repeats that test, which also sets the type, before it trusts the
// sector count stored at byte 20.
const size_t NETWARE_MAGIC = 1;
const size_t NETWARE_SECTORS = 20;

void set_netware_info(fs_bytes /*b*/, part_desc *part)
{
  part->info[0] = '\0';
}

}  // namespace

static probe_result test_netware(const disk_desc * /*disk*/, const unsigned char *sb, part_desc *part)
{
  if (!fs_match(fs_view(sb, NETWARE_BUFFER_SIZE), NETWARE_MAGIC, "Nw_PaRtItIoN", 12))
    return probe_result::no_match;
  part->upart_type = UP_NETWARE;
  return probe_result::match;
}

probe_result recover_netware(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_netware(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  // Widening before the multiplication matters from 4 GiB up: 8388608 sectors of 512 bytes make
  // 2^32, one more than 32 bits hold.
  part->part_size = (uint64_t)disk->sector_size * fs_le32(fs_view(sb, NETWARE_BUFFER_SIZE), NETWARE_SECTORS);
  part->part_type_i386 = 0x65;
  return probe_result::match;
}

const fs_kind fs_kind_netware = {
    .name = "NetWare",
    .types = {{UP_NETWARE, "Netware"}},
    .magics = {{"Nw_PaRtItIoN", 12, NETWARE_MAGIC}},
    .buffer_size = NETWARE_BUFFER_SIZE,
    .test = test_netware,
    .read_label = set_netware_info,
    .recover = recover_netware,
};
