// Placeholders that recognise nothing, replaced family by family.
#include "disk/fs_checks.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"



















// Follows the convention of the probes: 0 means recognised and 1 means not. Answering 1 at once
// has the same effect as a missing signature. Neither the buffer nor the disk is looked at, and
// upart_type keeps its previous value.
int test_EXT2(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

// Answers without reading the disk, so 1 says nothing about whether the sectors are readable.
// part->info is not cleared either and may still hold older text.
int check_EXT2(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// Gives up before writing to part: offset, size, type codes and UUID stay as passed in, and the
// return value alone tells that nothing was recovered.
int recover_EXT2(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// The buffer is never dereferenced, so its size and contents make no difference to the answer.
int test_BeFS(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_BeFS(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// A caller must not use part_size after this result, since no size has been worked out.
int recover_BeFS(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_cramfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

// Because this can never return 0, code that depends on a cramfs match is not reached through it.
int check_cramfs(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_cramfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// A boot sector is passed in but not examined, so even a genuine exFAT one is turned down.
int test_EXFAT(const unsigned char *boot, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_EXFAT(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// verbose and dump have no effect here: a refusal leaves no log line and no hex dump.
int recover_EXFAT(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_FATX(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_FATX(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_FATX(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// max_slots is ignored along with the label, so the answer is the same for every slot limit.
int test_BSD(const unsigned char *label, part_desc *part, const disk_desc *disk, int verbose, int dump, unsigned int max_slots)
{
  return 1;
}

// Takes the same max_slots as test_BSD; a working body has to hand it on, since the test cannot
// run without it.
int check_BSD(disk_desc *disk, part_desc *part, int verbose, unsigned int max_slots)
{
  return 1;
}

// Unlike the other two BSD functions this one receives no slot limit, so a body that calls
// test_BSD must choose the value itself.
int recover_BSD(disk_desc *disk, const unsigned char *label, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_HFS(const unsigned char *mdb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_HFS(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// backup is ignored: primary and alternate blocks are refused alike, and part_offset is not moved.
int recover_HFS(disk_desc *disk, const unsigned char *mdb, part_desc *part, int verbose, int dump, int backup)
{
  return 1;
}

int test_HFSP(const unsigned char *vh, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_HFSP(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_HFSP(disk_desc *disk, const unsigned char *vh, part_desc *part, int verbose, int dump, int backup)
{
  return 1;
}

// Leaves upart_type alone, so a type set by an earlier successful test survives this call.
int test_HPFS(const unsigned char *boot, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_HPFS(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_HPFS(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  return 1;
}

// The result is constant, so repeating the call or changing the order of probes around it alters
// nothing.
int test_JFS(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_JFS(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_JFS(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_Linux_SWAP(const unsigned char *page, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_Linux_SWAP(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_Linux_SWAP(disk_desc *disk, const unsigned char *page, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_LUKS(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_LUKS(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_LUKS(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_LVM(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_LVM(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_LVM(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_LVM2(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_LVM2(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_LVM2(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// Has the same signature as test_MD_be below, and both refuse, so trying one after the other still
// ends in no match.
int test_MD(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int test_MD_be(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_MD(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_MD(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// There is no separate failure value: 0 cannot be told from a real offset of 0. The result means
// something only after an MD test has succeeded.
uint64_t md_super_offset(const unsigned char *sb)
{
  return 0;
}

// Ignores the device size and gives sector 0 for every input, so a caller that reads there gets
// the start of the device and not a computed position.
uint64_t md_090_sector(uint64_t sectors)
{
  return 0;
}

// Likewise constant. The result is a sector number, so callers must scale it before using it as a
// byte offset.
uint64_t md_10_sector(uint64_t sectors)
{
  return 0;
}

int test_netware(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_netware(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_netware(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// Reports no match without comparing any boot-sector text.
int test_OS2MB(const unsigned char *boot, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_OS2MB(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_OS2MB(disk_desc *disk, const unsigned char *boot, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_rfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_rfs(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_rfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// disk is not const here, unlike in the other test functions. A pointer to this function therefore
// has a different type and does not convert to theirs, which matters when it is to be passed as a
// callback.
int test_sun_i386(const unsigned char *label, part_desc *part, disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_sun_i386(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// Refuses before the label is read, so no partition bounds are derived from it.
int recover_sun_i386(disk_desc *disk, const unsigned char *label, part_desc *part, int verbose, int dump)
{
  return 1;
}

int test_sysv4(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_sysv4(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_sysv4(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// Says no for either byte order, since no magic number is compared.
int test_ufs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_ufs(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

int recover_ufs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}

// As with the other tests, callers need no special case: 1 is an ordinary mismatch.
int test_xfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  return 1;
}

int check_xfs(disk_desc *disk, part_desc *part, int verbose)
{
  return 1;
}

// Safe to call repeatedly on one descriptor, as nothing in part changes between calls.
int recover_xfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  return 1;
}
