/*
 * Checks the memory, text and number helpers, the partition descriptor, and the ordered lists of
 * partitions and disks, calling them directly with no real disk behind them. Partition tests build
 * descriptors with make_part and leave them to the list, except one the list reports as already
 * present, which the caller must free. Disk tests use descriptors whose clean callback counts into
 * the shared clean_calls, so a release can be seen from outside; that counter has to be reset
 * before use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "tests/support/test_support.h"

TEST(Alloc, CheckedMallocZeroFillsAndAnswersNullWhenRefused)
{
  unsigned char *p = static_cast<unsigned char *>(checked_malloc(4096));
  for (int i = 0; i < 4096; i++)
    ASSERT_EQ(p[i], 0);
  free(p);
  // The program goes on after a refused request: the caller gives up.
  EXPECT_EQ(checked_malloc(0), nullptr);
  EXPECT_EQ(checked_malloc_pages(0), nullptr);
#ifndef __SANITIZE_ADDRESS__
  // The address sanitizer stops on a request this size instead of answering null.
  EXPECT_EQ(checked_malloc(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(checked_malloc_pages(SIZE_MAX / 2), nullptr);
#endif
  // The page-aligned kind, for large read and write buffers.
  for (size_t size : {1, 4096, 0x20000 + 16}) {
    unsigned char *q = static_cast<unsigned char *>(checked_malloc_pages(size));
    // The largest size, 131088, is 32 pages of 4096 plus 16 bytes, so neither the alignment nor
    // the zero fill may depend on a whole number of pages.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 4096, 0u) << size;
    for (size_t i = 0; i < size; i++)
      ASSERT_EQ(q[i], 0) << size;
    free(q);
  }
}

TEST(Alloc, BoundedSnprintfAlwaysTerminates)
{
  char buffer[8];
  memset(buffer, 'x', sizeof(buffer));
  // Ten characters need eleven bytes, so seven and the terminator are kept. The cut is answered
  // with a negative number, where plain snprintf would answer 10.
  EXPECT_LT(bounded_snprintf(buffer, sizeof(buffer), "%s", "0123456789"), 0);
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(bounded_snprintf(buffer, sizeof(buffer), "%d", 42), 2);
  EXPECT_STREQ(buffer, "42");
}

TEST(Alloc, SizeToUnitTextBoundaries)
{
  // A unit is kept until the value reaches ten of the next one, counted in 1024s. Both figures are
  // cut, not rounded: 10485759 bytes is 10485 KB and 10239 KiB, although one more byte makes 10
  // MiB.
  const struct {
    uint64_t bytes;
    const char *text;
  } cases[] = {
      {10239, "10239 B"},
      {10240, "10 KB / 10 KiB"},
      {0xA00000 - 1, "10485 KB / 10239 KiB"},
      {0xA00000, "10 MB / 10 MiB"},
      {0x280000000ULL, "10 GB / 10 GiB"},
      {0xA0000000000ULL, "10 TB / 10 TiB"},
  };
  for (const auto &c : cases) {
    char buffer[100];
    EXPECT_STREQ(size_to_unit_text(c.bytes, buffer), c.text) << c.bytes;
  }
}

TEST(Alloc, NumericHelpers)
{
  EXPECT_EQ(bit_length(0), 0u);
  EXPECT_EQ(bit_length(1), 1u);
  EXPECT_EQ(bit_length(0x80000000u), 32u);
  EXPECT_EQ(next_power_of_two(0), 1u);
  EXPECT_EQ(next_power_of_two(1), 1u);
  EXPECT_EQ(next_power_of_two(5), 8u);
  EXPECT_EQ(next_power_of_two(4096), 4096u);
  EXPECT_EQ(max_u64(3, 9), 9u);
  EXPECT_EQ(min_u64(3, 9), 3u);
  uint8_t guid[16];
  new_random_guid(guid);
  // These bits mark a random (version 4) GUID. The version sits in byte 7, not 6, because the
  // third field is stored low byte first.
  EXPECT_EQ(guid[7] & 0xf0, 0x40);
  EXPECT_EQ(guid[8] & 0xc0, 0x80);
}

TEST(PartDesc, ResetKeepsOffsetAndLabelIsBounded)
{
  part_desc *p = part_desc_new(nullptr);
  p->part_offset = 1234;
  p->part_size = 99;
  p->status = STATUS_PRIM;
  part_desc_reset(p, nullptr);
  EXPECT_EQ(p->part_offset, 1234u);
  EXPECT_EQ(p->part_size, 0u);
  EXPECT_EQ(p->part_type_sun, 255u);
  EXPECT_EQ(p->part_type_mac, 8u);
  EXPECT_EQ(p->order, 255);
  EXPECT_EQ(p->status, STATUS_DELETED);
  std::string longtext(200, 'a');
  set_part_label(p, longtext.c_str(), 200);
  EXPECT_EQ(strlen(p->label), sizeof(p->label) - 1);
  // The last argument bounds how many characters are taken, so a source longer than it is cut, and
  // the old, longer label must not show behind the new one.
  set_part_label(p, "LABEL", 3);
  EXPECT_STREQ(p->label, "LAB");
  set_part_label(p, "LABEL", 0);
  EXPECT_STREQ(p->label, "");
  free(p);
}

static part_desc *make_part(uint64_t offset, uint64_t size, int status, uint64_t sb = 0, int upart = UP_UNK)
{
  part_desc *p = part_desc_new(nullptr);
  p->part_offset = offset;
  p->part_size = size;
  p->status = status;
  p->found_superblock_offset = sb;
  p->upart_type = upart;
  return p;
}

TEST(PartList, InsertOrdersAndMergesDuplicates)
{
  part_list_node *list = nullptr;
  int already = -1;
  // The highest offset goes in first, so the later parts must be placed ahead of it. At the same
  // offset the smaller size comes first: 50 before 100.
  list = part_list_insert(list, make_part(2048, 100, STATUS_PRIM), 0, &already);
  list = part_list_insert(list, make_part(0, 100, STATUS_DELETED, 0, UP_FAT16), 0, &already);
  list = part_list_insert(list, make_part(0, 50, STATUS_PRIM), 0, &already);
  ASSERT_EQ(already, 0);
  EXPECT_EQ(list->part->part_size, 50u);
  EXPECT_EQ(list->next->part->part_size, 100u);
  EXPECT_EQ(list->next->next->part->part_offset, 2048u);

  // Equal, unknown type: the deleted one takes the new status.
  part_desc *dup = make_part(0, 100, STATUS_LOG, 0, UP_UNK);
  // The list keeps its own node and only takes over the status, so dup is still the caller's to
  // free.
  list = part_list_insert(list, dup, 0, &already);
  EXPECT_EQ(already, 1);
  EXPECT_EQ(list->next->part->status, STATUS_LOG);
  free(dup);

  // Equal but another file-system kind: inserted before the equal node.
  part_desc *other = make_part(0, 100, STATUS_PRIM, 0, UP_NTFS);
  list = part_list_insert(list, other, 0, &already);
  EXPECT_EQ(already, 0);
  EXPECT_EQ(list->next->part, other);

  // Forced: after the equal ones whose superblock offset is smaller or equal.
  part_desc *forced = make_part(0, 100, STATUS_PRIM, 512, UP_FAT16);
  list = part_list_insert(list, forced, 1, &already);
  // The order is now 50, NTFS, FAT16, forced, 2048: the forced part's superblock offset of 512
  // puts it behind the FAT16 one, whose offset is 0.
  EXPECT_EQ(list->next->next->next->part, forced);
  int count = 0;
  for (part_list_node *n = list; n; n = n->next) {
    if (n->next) {
      EXPECT_EQ(n->next->prev, n);
    }
    count++;
  }
  EXPECT_EQ(count, 5);
  part_list_free(list);
}

TEST(PartList, Overlap)
{
  const struct {
    int a_status, b_status;
    uint64_t b_offset;
    int expected;
  } cases[] = {
      {STATUS_PRIM, STATUS_PRIM, 1000, 0},  // adjacent
      {STATUS_PRIM, STATUS_LOG, 1000, 1},   // logical right after a primary
      {STATUS_LOG, STATUS_LOG, 1000, 1},
      {STATUS_PRIM, STATUS_PRIM, 999, 1},   // starts on A's last byte
      {STATUS_PRIM, STATUS_PRIM, 1001, 0},
  };
  for (const auto &c : cases) {
    part_list_node *list = nullptr;
    int already;
    list = part_list_insert(list, make_part(0, 1000, c.a_status), 1, &already);
    list = part_list_insert(list, make_part(c.b_offset, 10, c.b_status), 1, &already);
    EXPECT_EQ(part_list_overlap(list), c.expected) << c.b_offset;
    part_desc *first = list->part;
    // This second list shares its descriptor with the first. Only its nodes may be freed, or
    // part_list_free below would free the part again.
    part_list_node *single = part_list_insert(nullptr, first, 1, &already);
    EXPECT_EQ(part_list_overlap(single), 0);
    part_list_free_nodes(single);
    part_list_node *live = part_list_non_deleted(list);
    part_list_free_nodes(live);
    part_list_free(list);
  }
  EXPECT_EQ(part_list_overlap(nullptr), 0);
}

static int clean_calls = 0;
static void counting_clean(disk_desc *) { clean_calls++; }

static disk_desc *fake_disk(const char *path, int write_used)
{
  disk_desc *d = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  d->device = strdup(path);
  d->clean = counting_clean;
  d->write_used = write_used;
  return d;
}

TEST(DiskList, DuplicatePathReleasesNewDescriptor)
{
  clean_calls = 0;
  disk_list_node *list = nullptr;
  list = disk_list_add(list, fake_disk("/dev/a", 0));
  list = disk_list_add(list, fake_disk("/dev/b", 1));
  disk_list_node *before = list;
  list = disk_list_add(list, fake_disk("/dev/a", 0));
  EXPECT_EQ(list, before);
  EXPECT_EQ(clean_calls, 1);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_EQ(list->next->prev, list);
  // The answer is 1 because /dev/b has write_used set. The three clean calls are the refused
  // duplicate and the two listed disks.
  EXPECT_EQ(disk_list_free(list), 1);
  EXPECT_EQ(clean_calls, 3);
}
