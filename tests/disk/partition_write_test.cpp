/*
 * Checks the partition table writers and the edits made to a partition list before writing. Test
 * rows given in sectors become a part_list_node list in bytes, the list goes through a kind's
 * write operation onto a scratch image, and the image is then opened afresh and turned back into
 * rows. Where sfdisk or sgdisk is used, its listing is a second opinion that does not depend on
 * the project's own reader. Refusals and dry runs are proved by comparing image bytes before and
 * after. A list handed to a writer stays with the test, which frees it once the write has
 * returned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "disk/tables/partition.h"
#include "disk/tables/partition_write.h"
#include "disk/kinds/probe_util.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// Rows count in sectors while part_desc counts in bytes, so values cross over by multiplying or
// dividing by this.
const uint64_t kSector = 512;

// One expected or wanted record. It is filled by position in the tests' tables, so the order of
// the fields must not change.
struct Row {
  int status;
  unsigned int type;
  uint64_t start, sectors;  // in sectors
  // The number of the table entry. Logical partitions count from 5 here, and deleted records carry
  // 0.
  int order;
};

// Growing a new file with truncate leaves it reading as zeros, so a fresh image has no table and
// no boot signature until something writes one.
std::string scratch_image(const TempDir &dir, const char *size = "64M", const char *name = "disk.img")
{
  const std::string path = dir.file(name);
  EXPECT_EQ(testsupport::run(std::string("/usr/bin/truncate -s ") + size + " " + path), 0);
  return path;
}

// The first `length` bytes of a file: where the tables and boot records lie.
std::vector<uint8_t> head_of(const std::string &path, size_t length = 4 << 20)
{
  std::vector<uint8_t> bytes(length, 0);
  FILE *f = fopen(path.c_str(), "rb");
  if (f != nullptr) {
    // Shrinks the result to what was really read, so a file shorter than `length` gives a shorter
    // vector. If the open fails, `length` zeros come back instead.
    bytes.resize(fread(bytes.data(), 1, length, f));
    fclose(f);
  }
  return bytes;
}

// Builds the list the writers take. The caller owns the result and releases it with
// part_list_free.
part_list_node *list_of(const arch_ops *arch, const std::vector<Row> &rows)
{
  part_list_node *list = nullptr;
  for (const Row &r : rows) {
    part_desc *part = new_part(arch, r.start * kSector, r.sectors * kSector, r.status);
    part->part_type_i386 = r.type;
    part->order = r.order;
    // Inserting may change the head, so the returned pointer must replace the old one on each
    // round.
    list = part_list_insert(list, part, 1, nullptr);
  }
  return list;
}

// Writes `rows` with the kind's own operation on an image opened for writing.
int write_rows(const std::string &image, const arch_ops *arch, part_list_node *list, int ro = 0)
{
  disk_desc *disk = file_test_availability(image.c_str(), arch, DISK_RW);
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
  // and the null is handled by hand.
  EXPECT_NE(disk, nullptr);
  if (disk == nullptr)
    return -1;
  // The tests expect 0 for success and 1 for a refusal. The -1 above matches neither, so a failed
  // open cannot pass for one of them.
  const int res = arch->write_table(disk, list, ro);
  disk_desc_release(disk);
  return res;
}

// The records the reader gives back, the EBR links left out.
std::vector<Row> read_back_i386(const std::string &image, std::vector<int> *errcodes)
{
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
  EXPECT_NE(disk, nullptr);
  std::vector<Row> rows;
  if (disk == nullptr)
    return rows;
  part_list_node *list = read_part_i386(disk, 0);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *p = node->part;
    // The layouts under test name no link records, so keeping these would make the row counts
    // differ.
    if (p->status == STATUS_EXT_IN_EXT)
      continue;
    rows.push_back({p->status, p->part_type_i386, p->part_offset / kSector, p->part_size / kSector, p->order});
    // Kept in step with the rows, one code for each. The vector is appended to and not cleared, so
    // callers pass an empty one.
    errcodes->push_back(p->errcode);
  }
  part_list_free(list);
  disk_desc_release(disk);
  return rows;
}

// Compares without regard to list order. The vectors are taken by value so that sorting leaves the
// caller's rows alone, and the start serves as the key because no two rows of a compared layout
// share one.
bool same_rows(std::vector<Row> a, std::vector<Row> b)
{
  auto by_start = [](const Row &x, const Row &y) { return x.start < y.start; };
  std::sort(a.begin(), a.end(), by_start);
  std::sort(b.begin(), b.end(), by_start);
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].status != b[i].status || a[i].type != b[i].type || a[i].start != b[i].start ||
        a[i].sectors != b[i].sectors || a[i].order != b[i].order)
      return false;
  }
  return true;
}

// What sfdisk -d lists for the rows: "start=S, size=N, type=T[, bootable]" by number.
std::string sfdisk_expected(std::vector<Row> rows)
{
  // sfdisk lists by entry number, not by position: the layout with orders 1, 2, 5, 6, 7, 4 has to
  // come out as 1, 2, 4, 5, 6, 7.
  std::sort(rows.begin(), rows.end(), [](const Row &x, const Row &y) { return x.order < y.order; });
  std::ostringstream out;
  for (const Row &r : rows) {
    char line[128];
    // The type is printed in hex without padding, as sfdisk does, so 0x0C becomes "c" and 0x07
    // becomes "7".
    snprintf(line, sizeof(line), "start=%llu, size=%llu, type=%x%s\n", (unsigned long long)r.start,
             (unsigned long long)r.sectors, r.type, r.status == STATUS_PRIM_BOOT ? ", bootable" : "");
    out << line;
  }
  return out.str();
}

std::string sfdisk_listing(const std::string &image)
{
  // The first sed keeps only partition lines and cuts the device name, which differs between
  // images. The others squeeze the column padding, so "x.img1 : start=    2048, size=   16384"
  // ends as "start=2048, size=16384". An image without a table gives an empty string.
  return testsupport::run_output("/usr/sbin/sfdisk -d " + image +
                                 " 2>/dev/null | /usr/bin/sed -n 's/^.* : //p' | /usr/bin/tr -s ' ' | "
                                 "/usr/bin/sed 's/= /=/g'");
}

}  // namespace

TEST(I386Write, TablesReadBackTheSameBySelfAndBySfdisk)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  // In the second layout the extended partition covers sectors 18432 to 100351. Each logical has
  // free sectors before it for its EBR: the first ends at 28672 and the next starts at 30720, that
  // one ends at 34816 and the last starts at 36864.
  const std::vector<std::vector<Row>> layouts = {
      // two primaries
      {{STATUS_PRIM_BOOT, 0x0C, 2048, 16384, 1}, {STATUS_PRIM, 0x83, 18432, 8192, 2}},
      // a primary, an extended with three logicals, and a primary after it in entry 4
      {{STATUS_PRIM_BOOT, 0x0C, 2048, 16384, 1},
       {STATUS_EXT, 0x0F, 18432, 81920, 2},
       {STATUS_LOG, 0x83, 20480, 8192, 5},
       {STATUS_LOG, 0x82, 30720, 4096, 6},
       {STATUS_LOG, 0x07, 36864, 8192, 7},
       {STATUS_PRIM, 0x83, 102400, 20480, 4}},
      // an extended partition without logicals
      {{STATUS_PRIM, 0x07, 2048, 4096, 1}, {STATUS_EXT, 0x05, 8192, 16384, 2}},
  };
  for (size_t i = 0; i < layouts.size(); i++) {
    SCOPED_TRACE(i);
    TempDir dir;
    const std::string image = scratch_image(dir);
    part_list_node *list = list_of(get_arch_i386(), layouts[i]);
    EXPECT_EQ(write_rows(image, get_arch_i386(), list), 0);
    part_list_free(list);
    std::vector<int> errcodes;
    EXPECT_TRUE(same_rows(read_back_i386(image, &errcodes), layouts[i]));
    // Every code must be I386_ERR_NONE, so the rows have to be free of reader complaints as well
    // as equal. The cast matches the signed type that std::count returns.
    EXPECT_EQ(std::count(errcodes.begin(), errcodes.end(), I386_ERR_NONE), (long)errcodes.size());
    EXPECT_EQ(sfdisk_listing(image), sfdisk_expected(layouts[i]));
  }
}

TEST(I386Write, ATableReadFromOneDiskIsWrittenAlikeOnAnother)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  TempDir dir;
  const std::string source = scratch_image(dir, "64M", "source.img");
  // sfdisk makes the source table, so the reader is fed a chain that the project's own writer did
  // not produce.
  ASSERT_EQ(testsupport::run("printf 'start=2048, size=16384, type=c, bootable\\nstart=18432, size=81920, type=5\\n"
                             "start=20480, size=8192, type=83\\nstart=30720, size=4096, type=82\\n' | "
                             "/usr/sbin/sfdisk -q " + source),
            0);
  disk_desc *disk = file_test_availability(source.c_str(), get_arch_i386(), 0);
  ASSERT_NE(disk, nullptr);
  part_list_node *list = read_part_i386(disk, 0);
  // The list is used after its disk is gone, so it must not depend on the disk it was read from.
  disk_desc_release(disk);
  // The list as read holds the EBR links too; the writer builds its own.
  const std::string copy = scratch_image(dir, "64M", "copy.img");
  EXPECT_EQ(write_rows(copy, get_arch_i386(), list), 0);
  part_list_free(list);
  EXPECT_EQ(sfdisk_listing(copy), sfdisk_listing(source));
  // Two empty listings would also be equal. Finding the second logical proves that the table was
  // copied down to the end of the EBR chain.
  EXPECT_NE(sfdisk_listing(copy).find("start=30720, size=4096, type=82"), std::string::npos);
}

TEST(I386Write, BootCodeIsKeptOnASignedSectorAndSuppliedOtherwise)
{
  TempDir dir;
  const std::vector<Row> rows = {{STATUS_PRIM, 0x83, 2048, 4096, 1}};
  // Holds the reference copy of the built-in boot code that the unsigned case is compared with.
  uint8_t builtin[512];
  fill_boot_code(builtin);
  // Signed: the old code stays, an Apple driver-map mark goes.
  {
    const std::string image = scratch_image(dir);
    // A filler value that is easy to recognise: any byte of old code the writer replaces with
    // something else shows up in the comparison below.
    std::vector<uint8_t> sector(512, 0xCC);
    sector[0] = 'E';
    sector[1] = 'R';
    // These two bytes are the boot signature, and they decide whether the writer treats the code
    // in the sector as worth keeping.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Mode "r+b" overwrites in place. Opening with "wb" would cut the 64M image down to this one
    // sector.
    FILE *f = fopen(image.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fwrite(sector.data(), 1, sector.size(), f);
    fclose(f);
    part_list_node *list = list_of(get_arch_i386(), rows);
    EXPECT_EQ(write_rows(image, get_arch_i386(), list), 0);
    part_list_free(list);
    const std::vector<uint8_t> written = head_of(image);
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[1], 0);
    // The range starts at 2 because the first two bytes held the mark and were just checked to be
    // zero.
    EXPECT_TRUE(std::all_of(written.begin() + 2, written.begin() + MBR_BOOT_CODE_SIZE,
                            [](uint8_t b) { return b == 0xCC; }));
  }
  // Unsigned: the built-in code.
  {
    const std::string image = scratch_image(dir, "64M", "blank.img");
    part_list_node *list = list_of(get_arch_i386(), rows);
    EXPECT_EQ(write_rows(image, get_arch_i386(), list), 0);
    part_list_free(list);
    const std::vector<uint8_t> written = head_of(image);
    EXPECT_TRUE(std::equal(builtin, builtin + MBR_BOOT_CODE_SIZE, written.begin()));
  }
}

TEST(I386Write, BootCodeAndEraseKeepOrDropOnlyWhatTheyShould)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  TempDir dir;
  const std::string image = scratch_image(dir);
  ASSERT_EQ(testsupport::run("printf 'start=2048, size=8192, type=c, bootable\\nstart=10240, size=8192, type=83\\n' | "
                             "/usr/sbin/sfdisk -q " + image),
            0);
  const std::string before = sfdisk_listing(image);
  // Without this, an empty listing before and after would satisfy the comparison below.
  ASSERT_NE(before, "");
  disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), DISK_RW);
  ASSERT_NE(disk, nullptr);
  // Unlike write_table, which keeps the code of a signed sector, this operation replaces it even
  // though sfdisk has signed the sector. The table must survive that.
  EXPECT_EQ(disk->arch->write_boot_code(disk), 0);
  disk_desc_release(disk);
  EXPECT_EQ(sfdisk_listing(image), before);
  uint8_t builtin[512];
  fill_boot_code(builtin);
  const std::vector<uint8_t> written = head_of(image);
  // The comparison stops where the table begins, since the entries behind that offset are not boot
  // code.
  EXPECT_TRUE(std::equal(builtin, builtin + MBR_TABLE_OFFSET, written.begin()));

  disk = file_test_availability(image.c_str(), get_arch_i386(), DISK_RW);
  ASSERT_NE(disk, nullptr);
  // The reverse of the step above: the entries must go, while the boot code written a moment ago
  // stays.
  EXPECT_EQ(disk->arch->erase_table(disk), 0);
  disk_desc_release(disk);
  std::vector<int> errcodes;
  EXPECT_TRUE(read_back_i386(image, &errcodes).empty());
  EXPECT_EQ(sfdisk_listing(image), "");
  const std::vector<uint8_t> erased = head_of(image);
  EXPECT_TRUE(std::equal(builtin, builtin + MBR_TABLE_OFFSET, erased.begin()));
}

TEST(I386Write, DryRunAndAChainWithoutRoomLeaveTheImageAlone)
{
  TempDir dir;
  const std::string image = scratch_image(dir, "16M");
  // The first 4 MiB cover sectors 0 to 8191. That includes sector 0 and the places around 2048 and
  // 4096 where the refused chains would have put their EBRs.
  const std::vector<uint8_t> before = head_of(image);
  // The first number is the `ro` argument. In the last case the first logical has sector 2048 for
  // its EBR, but it ends at 2049 + 2048 = 4097, exactly where the second starts, so the second EBR
  // has no place.
  const std::vector<std::pair<int, std::vector<Row>>> cases = {
      {1, {{STATUS_PRIM_BOOT, 0x0C, 2048, 4096, 1}}},  // ro: nothing written
      // a logical partition starting where its EBR must go
      {0, {{STATUS_EXT, 0x05, 2048, 8192, 1}, {STATUS_LOG, 0x83, 2048, 4096, 5}}},
      // a second logical with no sector free before it
      {0,
       {{STATUS_EXT, 0x05, 2048, 8192, 1},
        {STATUS_LOG, 0x83, 2049, 2048, 5},
        {STATUS_LOG, 0x83, 4097, 2048, 6}}},
  };
  for (const auto &c : cases) {
    part_list_node *list = list_of(get_arch_i386(), c.second);
    // A dry run of a valid table reports success, while a chain that does not fit reports 1. The
    // image is shared by all cases, so each must leave it as the first one found it.
    EXPECT_EQ(write_rows(image, get_arch_i386(), list, c.first), c.first == 1 ? 0 : 1);
    part_list_free(list);
    EXPECT_EQ(head_of(image), before);
  }
}

TEST(I386Write, EntryFieldsBeyondCylinder1023AndPast32Bits)
{
  SparseDisk mem(4ULL << 40);
  part_desc part = {};
  part.status = STATUS_PRIM_BOOT;
  part.part_type_i386 = 0x07;
  // A cylinder is 255 * 63 = 16065 sectors, so this start lies 5000 sectors past the last cylinder
  // the entry can express. The 32-bit start field still holds it exactly.
  part.part_offset = (1024ULL * 255 * 63 + 5000) * kSector;
  // The low 32 bits of this sector count are all zero. Plain truncation would store 0, so the
  // check for 0xFFFFFFFF below can only pass if the size is capped.
  part.part_size = (5ULL << 32) * kSector;
  uint8_t e[16];
  partition_to_i386_entry(mem.disk(), e, &part, 0);
  const fs_bytes v{e, 16};
  EXPECT_EQ(e[0], 0x80);
  EXPECT_EQ(e[4], 0x07);
  // Start and end: cylinder 1023, head 254, sector 63.
  for (int at : {1, 5}) {
    // The byte after the head holds the sector in its low six bits and the top two cylinder bits
    // above them: 63 is 0x3F, and 1023 adds 0xC0, giving 0xFF. The third byte takes the low eight
    // cylinder bits, again 0xFF.
    EXPECT_EQ(e[at], 254);
    EXPECT_EQ(e[at + 1], 0xFF);
    EXPECT_EQ(e[at + 2], 0xFF);
  }
  EXPECT_EQ(fs_le32(v, 8), 1024U * 255 * 63 + 5000);
  EXPECT_EQ(fs_le32(v, 12), 0xFFFFFFFFU);
  // A link record is written as type 5 and counted from its base.
  part.status = STATUS_EXT_IN_EXT;
  // Sector 63 counted from zero fills head 0 completely, so it falls on head 1. Sectors within a
  // track count from 1, hence sector 1.
  part.part_offset = 63 * kSector;
  part.part_size = 63 * kSector;
  partition_to_i386_entry(mem.disk(), e, &part, 0);
  EXPECT_EQ(e[0], 0);
  // The record still carries type 0x07, so the 5 comes from its status and not from its type.
  EXPECT_EQ(e[4], 0x05);
  EXPECT_EQ(e[1], 1);  // head 1, sector 1, cylinder 0
  EXPECT_EQ(e[2], 1);
  EXPECT_EQ(e[3], 0);
}

TEST(StatusCycling, IntelOffersLogicalOnlyWhereAnEbrFitsAndOthersToggle)
{
  SparseDisk mem(64ULL << 20);
  struct Case {
    const arch_ops *arch;
    uint64_t start;
    // The statuses after each call, starting from STATUS_DELETED. The last one is STATUS_DELETED
    // again, so the list describes one full round.
    std::vector<int> next_cycle;
  } cases[] = {
      {get_arch_i386(), 2048, {STATUS_PRIM, STATUS_PRIM_BOOT, STATUS_LOG, STATUS_DELETED}},
      {get_arch_i386(), 63, {STATUS_PRIM, STATUS_PRIM_BOOT, STATUS_DELETED}},
      {get_arch_gpt(), 2048, {STATUS_PRIM, STATUS_DELETED}},
      {get_arch_sun(), 2048, {STATUS_PRIM, STATUS_DELETED}},
      {get_arch_mac(), 2048, {STATUS_PRIM, STATUS_DELETED}},
      {get_arch_xbox(), 2048, {STATUS_PRIM, STATUS_DELETED}},
      {get_arch_none(), 2048, {STATUS_PRIM, STATUS_DELETED}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arch->name);
    part_desc part = {};
    part.part_offset = c.start * kSector;
    part.status = STATUS_DELETED;
    std::vector<int> seen;
    for (size_t i = 0; i < c.next_cycle.size(); i++) {
      c.arch->status_next(mem.disk(), &part);
      seen.push_back(part.status);
    }
    EXPECT_EQ(seen, c.next_cycle);
    // Backwards gives the same cycle reversed.
    std::vector<int> back;
    // The forward loop has ended on STATUS_DELETED, so the way back starts from the same state
    // without a reset.
    for (size_t i = 0; i < c.next_cycle.size(); i++) {
      c.arch->status_prev(mem.disk(), &part);
      back.push_back(part.status);
    }
    // Drops the closing STATUS_DELETED, reverses the rest and puts it back at the end: primary,
    // bootable, logical, deleted becomes logical, bootable, primary, deleted.
    std::vector<int> expected(c.next_cycle.rbegin() + 1, c.next_cycle.rend());
    expected.push_back(c.next_cycle.back());
    EXPECT_EQ(back, expected);
  }
}

namespace {

// Stored in the byte order that part_type_gpt uses, because it is copied and compared there as raw
// memory.
const uint8_t kLinuxFs[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                              0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// The GPT counterpart of Row. It has no status, since gpt_list makes every record STATUS_PRIM, and
// it only points at its type and strings, which must outlive it.
struct GptRow {
  const uint8_t *type;
  uint64_t start, sectors;
  int order;
  const char *name;
  const char *code;  // sgdisk's type code
};

// Works like list_of, with the type and name that GPT entries carry. The caller frees the result.
part_list_node *gpt_list(const std::vector<GptRow> &rows)
{
  part_list_node *list = nullptr;
  for (const GptRow &r : rows) {
    part_desc *part = new_part(get_arch_gpt(), r.start * kSector, r.sectors * kSector, STATUS_PRIM);
    memcpy(part->part_type_gpt, r.type, 16);
    part->order = r.order;
    // Cuts a name too long for the field and always ends it with a zero byte.
    snprintf(part->entry_name, sizeof(part->entry_name), "%s", r.name);
    list = part_list_insert(list, part, 1, nullptr);
  }
  return list;
}

}  // namespace

TEST(GptWrite, TableReadsBackTheSameBySelfAndBySgdisk)
{
  REQUIRE_TOOL("/usr/sbin/sgdisk");
  TempDir dir;
  const std::string image = scratch_image(dir);
  // Entry 3 is left empty on purpose of the check: the swap row must come back as number 4 and not
  // be moved up.
  const std::vector<GptRow> rows = {
      {GPT_BASIC_DATA, 2048, 16384, 1, "Basic data", "0700"},
      {kLinuxFs, 18432, 32768, 2, "root", "8300"},
      {GPT_LINUX_SWAP, 51200, 8192, 4, "swap space", "8200"},
  };
  part_list_node *list = gpt_list(rows);
  // A uuid the record carries is kept; the others get fresh ones.
  const uint8_t kept[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The head of the list is the row at sector 2048, which is why the loop below expects this uuid
  // at index 0.
  memcpy(list->part->part_uuid, kept, 16);
  EXPECT_EQ(write_rows(image, get_arch_gpt(), list), 0);
  part_list_free(list);

  // Opened without naming a kind, so that autodetection has to recognise the written table from
  // its contents.
  disk_desc *disk = file_test_availability(image.c_str(), nullptr, 0);
  ASSERT_NE(disk, nullptr);
  autodetect_arch(disk);
  EXPECT_EQ(disk->arch, get_arch_gpt());
  part_list_node *read = read_part_gpt(disk, 0);
  // Must stop the test on a mismatch, because the loop below uses the node count as an index into
  // `rows`.
  ASSERT_EQ(list_length(read), (int)rows.size());
  size_t i = 0;
  for (const part_list_node *node = read; node != nullptr; node = node->next, i++) {
    const part_desc *p = node->part;
    EXPECT_EQ(p->part_offset, rows[i].start * kSector);
    EXPECT_EQ(p->part_size, rows[i].sectors * kSector);
    EXPECT_EQ(p->order, rows[i].order);
    EXPECT_EQ(memcmp(p->part_type_gpt, rows[i].type, 16), 0);
    EXPECT_STREQ(p->entry_name, rows[i].name);
    if (i == 0)
      EXPECT_EQ(memcmp(p->part_uuid, kept, 16), 0);
    else
      EXPECT_NE(memcmp(p->part_uuid, read->part->part_uuid, 16), 0);
  }
  part_list_free(read);
  disk_desc_release(disk);

  EXPECT_NE(testsupport::run_output("/usr/sbin/sgdisk -v " + image).find("No problems found"), std::string::npos);
  std::ostringstream expected;
  // sgdisk prints the last sector itself, not the one after it: 2048 + 16384 - 1 = 18431 for the
  // first row.
  for (const GptRow &r : rows)
    expected << r.order << " " << r.start << " " << r.start + r.sectors - 1 << " " << r.code << " " << r.name << "\n";
  // A printed row has number, start, end, size, unit, code and name. The awk script saves what it
  // needs, blanks the first six fields and trims the leading spaces, so a name with a space in it,
  // such as "swap space", stays whole.
  const std::string listed = testsupport::run_output(
      "/usr/sbin/sgdisk -p " + image +
      " | /usr/bin/awk '/^ +[0-9]+ +[0-9]+ +[0-9]+/ {n=$1; s=$2; e=$3; c=$6; $1=$2=$3=$4=$5=$6=\"\"; "
      "sub(/^ +/, \"\"); print n, s, e, c, $0}'");
  EXPECT_EQ(listed, expected.str());
}

TEST(GptWrite, PartitionOverTheTableIsRefusedAndNothingWritten)
{
  TempDir dir;
  const std::string image = scratch_image(dir, "8M");
  // The whole file is read, not just its head, because GPT keeps a second copy of the table at the
  // end of the disk.
  const std::vector<uint8_t> before = testsupport::read_file(image);
  // The 8M image has 16384 sectors. The first partition starts at sector 20, inside the entry
  // array after the header; the second runs up to and including sector 16383, where the backup
  // copy belongs.
  const std::vector<std::vector<GptRow>> cases = {
      {{GPT_BASIC_DATA, 20, 100, 1, "over the array", "0700"}},
      {{GPT_BASIC_DATA, 2048, 16384 - 2048, 1, "over the copies", "0700"}},
  };
  for (const auto &rows : cases) {
    part_list_node *list = gpt_list(rows);
    EXPECT_EQ(write_rows(image, get_arch_gpt(), list), 1);
    part_list_free(list);
    EXPECT_EQ(testsupport::read_file(image), before);
  }
}

TEST(TableWrite, KindsWithoutAWriterRefuseAllButADryRun)
{
  TempDir dir;
  const std::string image = scratch_image(dir, "4M");
  const std::vector<uint8_t> before = head_of(image);
  const std::vector<Row> rows = {{STATUS_PRIM, 0x83, 2048, 2048, 1}};
  struct Case {
    const arch_ops *arch;
    // What write_table returns on a real write: 1 for a refusal. The none kind reports 0 although
    // it leaves the image unchanged too.
    int written;
  } cases[] = {{get_arch_sun(), 1}, {get_arch_mac(), 1}, {get_arch_xbox(), 1}, {get_arch_none(), 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arch->name);
    part_list_node *list = list_of(c.arch, rows);
    EXPECT_EQ(write_rows(image, c.arch, list, 0), c.written);
    EXPECT_EQ(write_rows(image, c.arch, list, 1), 0);
    part_list_free(list);
    // The image is 4M, so the default length of head_of compares all of it.
    EXPECT_EQ(head_of(image), before);
  }
}

namespace {

// Unlike read_back_i386 it skips nothing and keeps list order, so deleted records stay visible and
// can be checked by position.
std::vector<Row> rows_of(const part_list_node *list)
{
  std::vector<Row> rows;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *p = node->part;
    rows.push_back({p->status, p->part_type_i386, p->part_offset / kSector, p->part_size / kSector, p->order});
  }
  return rows;
}

}  // namespace

TEST(I386Edit, ExtendedPartitionIsBuiltAroundTheLogicalsOrRefused)
{
  SparseDisk mem(64ULL << 20, get_arch_i386());  // 131072 sectors
  const Row boot = {STATUS_PRIM_BOOT, 0x0C, 2048, 16384, 1};
  const Row log1 = {STATUS_LOG, 0x83, 20480, 8192, 5};
  const Row log2 = {STATUS_LOG, 0x82, 30720, 4096, 6};
  const Row after = {STATUS_PRIM, 0x83, 102400, 20480, 2};
  struct Case {
    const char *what;
    std::vector<Row> rows;
    // 0 asks for the smallest extended partition that holds the logicals, 1 for the largest that
    // its neighbours allow.
    int max;
    std::vector<Row> expected;  // empty: the list stays as it was
  };
  // Min starts at 20480 - 1 = 20479 and ends at 30720 + 4096 = 34816, so it has 14337 sectors. Max
  // starts where the boot partition ends, 18432, and runs to 102400, so it has 83968. Both get
  // entry 3, as 1 and 2 are taken. In the refusal for lack of space the primary ends at 2048 +
  // 18432 = 20480, right where the logical begins.
  const std::vector<Case> cases = {
      {"min: the first EBR's sector to the last logical's end",
       {boot, log1, log2, after},
       0,
       {boot, {STATUS_EXT, 0x05, 20479, 14337, 3}, log1, log2, after}},
      {"max: from the primary before to the primary after",
       {boot, log1, log2, after},
       1,
       {boot, {STATUS_EXT, 0x05, 18432, 83968, 3}, log1, log2, after}},
      {"max with nothing around: sector 1 to the disk's end, an old extended replaced",
       {{STATUS_EXT, 0x0F, 20000, 100, 1}, log1},
       1,
       {{STATUS_EXT, 0x05, 1, 131071, 1}, log1}},
      {"a primary among the logicals", {boot, log1, after, {STATUS_LOG, 0x83, 110000, 2048, 6}}, 0, {}},
      {"no sector free for the first EBR", {{STATUS_PRIM, 0x83, 2048, 18432, 1}, log1}, 0, {}},
      {"all four entries taken",
       {boot, {STATUS_PRIM, 0x83, 18432, 512, 2}, {STATUS_PRIM, 0x83, 18944, 512, 3},
        {STATUS_PRIM, 0x83, 19456, 512, 4}, log1},
       1,
       {}},
      {"no logical", {boot, after}, 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    part_list_node *list = list_of(get_arch_i386(), c.rows);
    // The returned head replaces the old one, as a new extended partition may be linked in. On a
    // refusal the same records come back.
    list = add_ext_part_i386(mem.disk(), list, c.max);
    EXPECT_TRUE(same_rows(rows_of(list), c.expected.empty() ? c.rows : c.expected));
    part_list_free(list);
  }
}

TEST(I386Edit, BuiltExtendedPartitionsWriteAndReadBackBySfdisk)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  const std::vector<Row> rows = {{STATUS_PRIM_BOOT, 0x0C, 2048, 16384, 1},
                                 {STATUS_LOG, 0x83, 20480, 8192, 5},
                                 {STATUS_LOG, 0x82, 30720, 4096, 6},
                                 {STATUS_PRIM, 0x83, 102400, 20480, 2}};
  for (int max : {0, 1}) {
    SCOPED_TRACE(max);
    TempDir dir;
    const std::string image = scratch_image(dir);
    disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), DISK_RW);
    ASSERT_NE(disk, nullptr);
    part_list_node *list = nullptr;
    {
      // The block ends the log's life before the disk it was given is written and released.
      DiskLog log(disk, 1);
      list = add_ext_part_i386(disk, list_of(get_arch_i386(), rows), max);
      EXPECT_NE(log.text().find(max ? "add_ext_part_i386: max\n" : "add_ext_part_i386: min\n"), std::string::npos);
    }
    EXPECT_EQ(write_part_i386(disk, list, 0), 0);
    // Taken before the list is freed. It includes the new extended partition, so the reader is
    // held to what was built and not only to the input rows.
    const std::vector<Row> written = rows_of(list);
    part_list_free(list);
    disk_desc_release(disk);
    std::vector<int> errcodes;
    EXPECT_TRUE(same_rows(read_back_i386(image, &errcodes), written));
    std::vector<Row> listed = written;
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const Row &r) { return r.status == STATUS_LOG; }),
                 listed.end());
    const std::string table = sfdisk_listing(image);
    // Entries 1 to 3 are listed ahead of the logicals, so they must form the start of the output.
    // A listing that is too short gives a shorter substring and fails the comparison.
    EXPECT_EQ(table.substr(0, sfdisk_expected(listed).size()), sfdisk_expected(listed));
    EXPECT_NE(table.find("start=20480, size=8192, type=83"), std::string::npos);
    EXPECT_NE(table.find("start=30720, size=4096, type=82"), std::string::npos);
  }
}

TEST(I386Edit, OneBootableIsKeptAndDeletedRecordsAreDropped)
{
  const std::vector<Row> rows = {{STATUS_PRIM_BOOT, 0x0C, 2048, 2048, 1},
                                 {STATUS_DELETED, 0x83, 4096, 2048, 0},
                                 {STATUS_PRIM_BOOT, 0x83, 8192, 2048, 2},
                                 {STATUS_DELETED, 0x83, 12288, 2048, 0},
                                 {STATUS_PRIM_BOOT, 0x07, 16384, 2048, 3}};
  part_list_node *list = list_of(get_arch_i386(), rows);
  // Names the third record, at sector 8192, as the one to stay bootable. The deleted records are
  // still in the list and count as nodes here.
  keep_one_bootable(list, list->next->next->part);
  std::vector<int> statuses;
  for (const Row &r : rows_of(list))
    statuses.push_back(r.status);
  // The first and last lose their boot status, and the deleted records keep theirs: the call must
  // not bring them back as primaries.
  EXPECT_EQ(statuses, (std::vector<int>{STATUS_PRIM, 0, STATUS_PRIM_BOOT, 0, STATUS_PRIM}));
  list->part->status = STATUS_PRIM_BOOT;
  list->next->next->part->status = STATUS_PRIM_BOOT;
  // With no record named, the first bootable one in the list wins and the later one is demoted.
  keep_one_bootable(list, nullptr);
  EXPECT_EQ(list->part->status, STATUS_PRIM_BOOT);
  EXPECT_EQ(list->next->next->part->status, STATUS_PRIM);
  list = part_list_remove_deleted(list);
  std::vector<uint64_t> starts;
  for (const Row &r : rows_of(list))
    starts.push_back(r.start);
  EXPECT_EQ(starts, (std::vector<uint64_t>{2048, 8192, 16384}));
  // Removal has to mend the links in both directions. Checking `prev` catches a list that still
  // walks correctly forwards but points back at a removed record.
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(list->next->next->prev, list->next);
  part_list_free(list);
  // A list of deleted records only empties.
  EXPECT_EQ(part_list_remove_deleted(list_of(get_arch_i386(), {{STATUS_DELETED, 0x83, 2048, 2048, 0}})), nullptr);
}
