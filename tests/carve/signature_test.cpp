/*
 * Registers small made-up formats, builds the signature index from them and checks which format a
 * block of bytes is handed to. Registered signatures first wait in a pending list, indexing sorts
 * them into groups by key offset, and a probe walks the groups until a check accepts. Some tests
 * do these steps by hand, others let carve_run_start do them. The checks are stubs with fixed
 * answers, and some log their name in a shared list, which tells a check that refused from one
 * that was not asked. The last test covers the size-based block and final checks without an index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/formats/formats.h"
#include "carve/signature.h"

namespace {

// Checks of the test formats record which format was asked, in order.
std::vector<std::string> asked;

// Accepts whatever the block holds. It does not set fresh->stats, so a test that finds an entry
// there sees what the probe filled in.
int accept_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *fresh)
{
  reset_file_recovery(fresh);
  return SIGNATURE_MATCH;
}

int refuse_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *)
{
  return SIGNATURE_NO_MATCH;
}

// Logs first, then goes through accept_check so that the new record is reset in the same way.
int recording_accept(const unsigned char *b, unsigned int s, unsigned int f, const file_recovery *c, file_recovery *n)
{
  asked.push_back("accept");
  return accept_check(b, s, f, c, n);
}

int recording_refuse(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *)
{
  asked.push_back("refuse");
  return SIGNATURE_NO_MATCH;
}

int recording_text(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *)
{
  asked.push_back("text");
  return SIGNATURE_NO_MATCH;
}

// Registered both with length 4 and with length 2, so that "AB" is a signature that is a prefix of
// another.
const unsigned char magic_ab[] = {'A', 'B', 'C', 'D'};
// Digit n sits at index n, so the bucket a signature lands in shows which of its bytes was used as
// the key.
const unsigned char magic_long[] = {'0', '1', '2', '3', '4', '5', '6', '7'};

// Shares bytes, offset and length with register_second but refuses, so a probe has to go on to the
// next signature in the same bucket.
void register_first(format_stats *stats) { register_signature(0, magic_ab, 4, recording_refuse, stats); }
void register_second(format_stats *stats) { register_signature(0, magic_ab, 4, recording_accept, stats); }
void register_third(format_stats *stats) { register_signature(0, magic_ab, 2, recording_accept, stats); }
// With length 0 there are no bytes to compare and no key byte, so the check alone judges the
// block.
void register_text(format_stats *stats) { register_signature(0, nullptr, 0, recording_text, stats); }

const format_descriptor test_first = {.extension = "first", .description = "", .register_signatures = register_first};
const format_descriptor test_second = {
    .extension = "second",
    .description = "",
    .register_signatures = register_second,
};
const format_descriptor test_third = {.extension = "third", .description = "", .register_signatures = register_third};
const format_descriptor test_text = {.extension = "text", .description = "", .register_signatures = register_text};

// The copy has no bounds check: offset + length must stay within 65536.
std::vector<unsigned char> block_with(const void *bytes, size_t length, size_t offset = 0)
{
  std::vector<unsigned char> block(65536, 0);
  memcpy(block.data() + offset, bytes, length);
  return block;
}

// Holds one run and the two records a probe takes: current for the file already being carved,
// fresh for the one that may start. Both are reset before a test, so these probes run with no file
// open.
class SignatureIndex : public ::testing::Test {
protected:
  void SetUp() override
  {
    carve_run_init(&run);
    // The log is global and outlives a test, so entries of an earlier test would otherwise show up
    // in this one.
    asked.clear();
    reset_file_recovery(&current);
    reset_file_recovery(&fresh);
  }
  void TearDown() override { carve_run_free(&run); }

  // Hand-made statistics entries that file their signatures into this run.
  void own(format_stats *stats, unsigned int count)
  {
    // register_signature is given no run, so this pointer is what ties a hand-made entry to the
    // fixture's index.
    for (unsigned int i = 0; i < count; i++)
      stats[i].run = &run;
  }

  // Makes the run's list the given formats, each at its default enable.
  format_stats *start(std::vector<const format_descriptor *> formats)
  {
    carve_run_set_formats(&run, formats.data(), (unsigned int)formats.size());
    reset_format_enables(run.enables, 1000);
    // The returned entries follow the order of the list: for {text, first, second, third},
    // stats[2] belongs to second.
    return carve_run_start(&run);
  }

  format_stats *probe(const std::vector<unsigned char> &block)
  {
    return probe_signatures(&run.index, block.data(), (unsigned int)block.size(), 0, &current, &fresh);
  }

  carve_run run;

  file_recovery current;
  file_recovery fresh;
};

TEST_F(SignatureIndex, CompareOrdersByLengthZeroThenOffsetThenBytes)
{
  // The two arrays differ in their second byte alone: compared over 2 bytes they have an order,
  // over 1 byte they tie.
  const unsigned char low[] = {0x10, 0x00};
  const unsigned char high[] = {0x10, 0x80};
  struct Case {
    uint32_t a_offset, a_length;
    const unsigned char *a_value;
    uint32_t b_offset, b_length;
    const unsigned char *b_value;
    int sign;
  } cases[] = {
      {0, 0, nullptr, 0, 2, low, -1},  // no bytes sorts first
      {5, 2, low, 0, 0, nullptr, 1},
      {0, 0, nullptr, 0, 0, nullptr, 0},
      {3, 2, high, 7, 2, low, -1},  // offset decides before bytes
      {0, 2, low, 0, 2, high, -1},  // unsigned bytes: 0x80 above 0x00
      {0, 2, high, 0, 2, low, 1},
      {0, 1, low, 0, 2, high, 0},   // equal common prefix, no tie-break on length
  };
  for (const Case &c : cases) {
    // The initialiser is positional and takes length before offset, the reverse of the order in
    // Case.
    format_signature a = {nullptr, nullptr, c.a_value, c.a_length, c.a_offset, accept_check, nullptr};
    format_signature b = {nullptr, nullptr, c.b_value, c.b_length, c.b_offset, accept_check, nullptr};
    const int res = compare_signatures(&a, &b);
    // A comparison promises a sign, not a size, so the result is reduced to -1, 0 or 1: for -128
    // this gives 0 - 1 = -1.
    EXPECT_EQ((res > 0) - (res < 0), c.sign) << c.a_offset << "/" << c.a_length << " vs " << c.b_offset;
  }
}

TEST_F(SignatureIndex, FilesSignaturesIntoGroupsByKeyOffset)
{
  format_stats stats[4] = {};
  own(stats, 4);
  // Registered in the order 8, 257, 4, 0 and zero-length, while the groups below are expected in
  // sorted order, so the sort has to happen during indexing.
  register_signature(8, magic_long, 8, accept_check, &stats[0]);
  register_tar(&stats[1]);
  register_signature(4, magic_long, 8, accept_check, &stats[2]);  // covers offset 8
  register_signature(0, magic_ab, 4, accept_check, &stats[3]);    // ends before 8
  register_signature(0, nullptr, 0, accept_check, &stats[3]);
  index_pending_signatures(&run.index);
  // An empty pending list means a later call files new signatures alone and does not file these
  // again.
  EXPECT_EQ(run.index.pending_first, nullptr);

  const signature_group *group = run.index.groups_first;
  ASSERT_NE(group, nullptr);
  // This group has no key byte to pick a bucket with, so its signatures hang in bucket 0.
  EXPECT_EQ(group->keyed, 0u);  // the zero-length signatures come first
  ASSERT_NE(group->buckets[0], nullptr);
  EXPECT_EQ(group->buckets[0]->length, 0u);

  group = group->next;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->keyed, 1u);
  EXPECT_EQ(group->key_offset, 0u);
  ASSERT_NE(group->buckets['A'], nullptr);
  EXPECT_EQ(group->buckets['A']->stats, &stats[3]);

  group = group->next;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->key_offset, 4u);  // filed before the group at 8 existed
  // The bucket is the signature's byte at the key offset, here value[4 - 4] = '0'.
  ASSERT_NE(group->buckets['0'], nullptr);
  EXPECT_EQ(group->buckets['0']->stats, &stats[2]);

  group = group->next;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->key_offset, 8u);

  group = group->next;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->key_offset, 257u);
  const format_signature *tar = group->buckets['u'];
  ASSERT_NE(tar, nullptr);
  EXPECT_EQ(tar->length, 6u);  // 0x00 sorts before the GNU magic's spaces
  ASSERT_NE(tar->next, nullptr);
  EXPECT_EQ(tar->next->length, 8u);
  EXPECT_EQ(tar->next->next, nullptr);
  EXPECT_EQ(group->next, nullptr);
}

TEST_F(SignatureIndex, SignatureJoinsAGroupItsBytesCover)
{
  format_stats stats[2] = {};
  own(stats, 2);
  register_signature(8, magic_long, 8, accept_check, &stats[0]);
  // Indexing now, before the second signature is registered, makes the group at 8 exist first. The
  // second one spans bytes 4 to 11, which include 8, so it joins that group and opens none of its
  // own. Filed in one go, as in the test above, the same two signatures end up in separate groups.
  index_pending_signatures(&run.index);
  register_signature(4, magic_long, 8, accept_check, &stats[1]);
  index_pending_signatures(&run.index);
  const signature_group *group = run.index.groups_first;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->key_offset, 8u);
  EXPECT_EQ(group->next, nullptr);
  ASSERT_NE(group->buckets['4'], nullptr);  // value[8 - 4]
  EXPECT_EQ(group->buckets['4']->stats, &stats[1]);
}

TEST_F(SignatureIndex, ProbeTriesFormatsInCatalogueOrderAndStopsAtTheFirstAccept)
{
  // The text format is listed first on purpose: its place in the list must not get it asked ahead
  // of the keyed formats.
  format_stats *stats = start({&test_text, &test_first, &test_second, &test_third});

  // Same bytes at the same offset: registration order decides. The shorter
  // "AB" signature sorts after "ABCD" in the bucket and is never asked. A
  // keyed check that accepts wins before the zero-length one is asked.
  EXPECT_EQ(probe(block_with(magic_ab, 4)), &stats[2]);
  EXPECT_EQ(fresh.stats, &stats[2]);
  EXPECT_EQ(asked, (std::vector<std::string>{"refuse", "accept"}));

  // The zero-length check runs for every block no keyed check takes, even
  // one no keyed group knows.
  asked.clear();
  // No signature has 'Z' as its key byte, so the keyed group offers no candidate. The text check
  // then refuses, which leaves the probe with null.
  EXPECT_EQ(probe(block_with("ZZ", 2)), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"text"}));

  // "AB" alone matches only the third format.
  asked.clear();
  // The key byte 'A' leads to the same bucket, but "ABCD" fails at its third byte, so the checks
  // of first and second are not called.
  EXPECT_EQ(probe(block_with("ABxx", 4)), &stats[3]);
  EXPECT_EQ(asked, (std::vector<std::string>{"accept"}));
}

TEST_F(SignatureIndex, ProbeGoesOnToLaterGroupsOnlyWhenNoCheckAccepts)
{
  format_stats stats[3] = {};
  own(stats, 3);
  register_signature(0, magic_ab, 4, refuse_check, &stats[0]);
  register_signature(257, "ustar", 5, accept_check, &stats[1]);
  register_signature(0, magic_ab, 2, accept_check, &stats[2]);
  index_pending_signatures(&run.index);
  std::vector<unsigned char> block = block_with(magic_ab, 4);
  memcpy(block.data() + 257, "ustar", 5);
  EXPECT_EQ(probe(block), &stats[2]);  // group 0 accepts before 257 is looked at
  // The key byte is still 'A', but both signatures at offset 0 now fail on their second byte, so
  // the probe moves on to offset 257.
  block[1] = 'X';
  EXPECT_EQ(probe(block), &stats[1]);
  block[257] = 'X';
  EXPECT_EQ(probe(block), nullptr);
}

TEST_F(SignatureIndex, EachScanSetUpRebuildsTheIndexFromScratch)
{
  // Three rounds cover both ways in: the second builds over an index still in place, the third
  // over one that was freed.
  for (int scan = 0; scan < 3; scan++) {
    format_stats *stats = start({&test_first, &test_second});
    // Neither format has a zero-length signature, so the first group is the keyed one and bucket
    // 'A' is the right place to count.
    const signature_group *group = run.index.groups_first;
    ASSERT_NE(group, nullptr);
    unsigned int filed = 0;
    for (const format_signature *sig = group->buckets['A']; sig != nullptr; sig = sig->next)
      filed++;
    EXPECT_EQ(filed, 2u);  // one set, none left over from the last scan
    EXPECT_EQ(probe(block_with(magic_ab, 4)), &stats[1]);
    // A run that ends normally frees its index itself; one that did not is
    // rebuilt all the same.
    if (scan == 1)
      free_signature_index(&run.index);
  }
}

TEST(GenericSizeChecks, EndAndCutAtTheCalculatedSize)
{
  struct Case {
    uint64_t file_size, calculated;
    int block_answer;
    uint64_t size_after_block, size_after_final;
  } cases[] = {
      {0, 5000, BLOCK_CONTINUE, 0, 0},
      {4096, 5000, BLOCK_CONTINUE, 4096, 0},  // ended before reaching its size: rejected
      {8192, 5000, BLOCK_END, 5000, 5000},
      {5000, 5000, BLOCK_END, 5000, 5000},
  };
  for (const Case &c : cases) {
    file_recovery rec;
    reset_file_recovery(&rec);
    rec.file_size = c.file_size;
    rec.calculated_file_size = c.calculated;
    // The null buffer of length 0 shows that the answer comes from the sizes in the record, not
    // from block content.
    EXPECT_EQ(block_check_size(nullptr, 0, &rec), c.block_answer) << c.file_size;
    EXPECT_EQ(rec.file_size, c.size_after_block) << c.file_size;
    // The block check may have cut the size, as from 8192 to 5000, so it is put back to test the
    // final check from the same start.
    rec.file_size = c.file_size;
    final_check_size(&rec);
    EXPECT_EQ(rec.file_size, c.size_after_final) << c.file_size;
  }
}

}  // namespace
