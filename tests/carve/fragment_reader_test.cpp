/*
 * Exercises the reader that presents scattered disk extents as one continuous file, and the footer
 * and newline searches that trim a recovered file's size through it. The fixture owns the extent
 * list, one file record and a cancel flag; a test adds extents, opens a file over them, then reads
 * or searches and checks the position or size. Most disks are memory buffers that count their
 * reads, which shows when data came from a cache instead. A reader has to be freed before the next
 * file is opened, since opening overwrites the pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/fragment_reader.h"
#include "carve/search_space.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "tests/support/test_support.h"

namespace {

// A disk held in memory; reads past its end give zeros and a short count.
struct MemoryDisk {
  disk_desc disk;
  std::vector<unsigned char> bytes;
  int reads = 0;

  // The disk points back at this object through private_data, so a MemoryDisk must stay where it
  // was built. It owns its bytes: changing the source vector afterwards does not change the disk.
  explicit MemoryDisk(std::vector<unsigned char> content) : bytes(std::move(content))
  {
    memset(&disk, 0, sizeof(disk));
    disk.disk_size = bytes.size();
    disk.real_size = bytes.size();
    disk.sector_size = 512;
    disk.private_data = this;
    disk.pread = read;
  }
  static int read(disk_desc *d, void *buffer, unsigned int count, uint64_t offset)
  {
    MemoryDisk *self = (MemoryDisk *)d->private_data;
    self->reads++;
    // The whole buffer is cleared first, so after a short read the tail holds zeros and not what
    // the caller had there.
    memset(buffer, 0, count);
    // A read that starts at or past the end returns -1; one that only runs over it returns the
    // bytes available.
    if (offset >= self->bytes.size())
      return -1;
    const uint64_t n = std::min<uint64_t>(count, self->bytes.size() - offset);
    memcpy(buffer, self->bytes.data() + offset, n);
    return (int)n;
  }
};

// The byte at offset i is 'A' + i % 26, so an expected value follows from its offset: byte 29
// gives 29 % 26 = 3, a 'D'.
std::vector<unsigned char> letters(size_t n)
{
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; i++)
    v[i] = (unsigned char)('A' + i % 26);
  return v;
}

class Reader : public ::testing::Test {
protected:
  void SetUp() override
  {
    search_space_init(&head);
    reset_file_recovery(&rec);
  }
  // Frees the reader a test left open. Tests that free it themselves must clear rec.reader or open
  // another file, or it would be freed twice here.
  void TearDown() override
  {
    if (rec.reader != nullptr)
      fragment_reader_free(rec.reader);
    search_space_free(&head);
  }
  // Appends an extent with an inclusive end. Nonzero data marks bytes that belong to the file; 0
  // marks a stretch the reader steps over.
  disk_extent *add(uint64_t start, uint64_t end, uint32_t data)
  {
    disk_extent *x = search_space_append(&head, start, end);
    x->data = data;
    return x;
  }
  // A record of format `descriptor` whose reader starts at `first` and spans `spanned` bytes.
  void open_file(disk_desc *disk, disk_extent *first, uint64_t spanned, uint64_t size,
                 const format_descriptor *descriptor = &format_pdf)
  {
    stats.descriptor = descriptor;
    // The old reader pointer is lost from here on, so an earlier reader must already have been
    // freed.
    reset_file_recovery(&rec);
    rec.stats = &stats;
    rec.header_extent = first;
    rec.bytes_spanned = spanned;
    rec.file_size = size;
    rec.reader = fragment_reader_new(&head, first, disk, &cancel, nullptr);
    // The length has to be set before the end is computed from it. It is independent of file_size,
    // which is where a backward search begins.
    fragment_reader_set_length(rec.reader, spanned);
    fragment_reader_compute_end(rec.reader);
  }

  search_space head;
  format_stats stats = {0, 0, &format_pdf};
  file_recovery rec;
  // Readers from open_file hold its address, so a test can set it after opening and the search
  // still sees it.
  std::atomic<uint8_t> cancel{0};
};

TEST_F(Reader, SeeksAndReadsOnlyDataExtents)
{
  MemoryDisk disk(letters(30));
  disk_extent *first = add(0, 9, 1);
  add(10, 19, 0);
  add(20, 29, 1);
  open_file(&disk.disk, first, 30, 20);
  fragment_reader *reader = rec.reader;
  EXPECT_EQ(reader->end, 29u);

  EXPECT_EQ(fragment_reader_seek(reader, 5, READER_SEEK_SET), 1);
  // Stream offset 5 + 10 = 15 is the sixth byte of the second data extent, so the disk position is
  // 20 + 5 = 25; the skipped extent does not count.
  EXPECT_EQ(fragment_reader_seek(reader, 10, READER_SEEK_CUR), 1);
  EXPECT_EQ(reader->position, 25u);
  EXPECT_EQ(fragment_reader_seek(reader, -10, READER_SEEK_CUR), 1);
  EXPECT_EQ(reader->position, 5u);

  EXPECT_EQ(fragment_reader_seek(reader, 0, READER_SEEK_SET), 1);
  unsigned char buffer[30] = {};
  EXPECT_EQ(fragment_reader_read(reader, buffer, 1, 30), 10u);  // stops at the skipped extent
  EXPECT_EQ(std::string((char *)buffer, 10), "ABCDEFGHIJ");

  EXPECT_EQ(fragment_reader_seek(reader, 19, READER_SEEK_SET), 1);
  EXPECT_EQ(reader->position, 29u);
  // Standing on the last byte is not yet the end; only reading it is. The position stays at 29, so
  // the end flag tells the two states apart.
  EXPECT_FALSE(fragment_reader_eof(reader));
  EXPECT_EQ(fragment_reader_read(reader, buffer, 1, 1), 1u);
  EXPECT_EQ(buffer[0], 'D');  // letter of byte 29
  EXPECT_TRUE(fragment_reader_eof(reader));

  EXPECT_EQ(fragment_reader_seek(reader, 25, READER_SEEK_SET), -1);  // stream holds 20 bytes
  // A refused seek leaves the position alone.
  EXPECT_EQ(reader->position, 29u);
  EXPECT_EQ(fragment_reader_seek(reader, 40, READER_SEEK_SET), -1);
  EXPECT_EQ(fragment_reader_seek(reader, -1, READER_SEEK_SET), -1);
  // Seeking to the end returns 0 where the other successful seeks return 1.
  EXPECT_EQ(fragment_reader_seek(reader, 0, READER_SEEK_END), 0);
  EXPECT_EQ(reader->position, 29u);
}

// The spanned length counts skipped extents too: 20 bytes from offset 0 end at 19 although 10 to
// 19 hold no file data, and 15 ends inside that gap.
TEST_F(Reader, EndIsFoundFromTheSpannedLength)
{
  MemoryDisk disk(letters(30));
  disk_extent *first = add(0, 9, 1);
  add(10, 19, 0);
  add(20, 29, 1);
  struct Case {
    uint64_t length, end;
  } cases[] = {{20, 19}, {15, 14}, {30, 29}, {5, 4},
               {40, 29}};  // more than the extents hold: the file ends where they do
  for (const Case &c : cases) {
    fragment_reader reader;
    fragment_reader_init(&reader, &head, first, &disk.disk, nullptr, nullptr);
    fragment_reader_set_length(&reader, c.length);
    fragment_reader_compute_end(&reader);
    EXPECT_EQ(reader.end, c.end) << c.length;
  }
}

TEST_F(Reader, FileEndingAtThePartitionEndReadsBackWhole)
{
  // The partition ends 100 bytes into the file's last block, which the
  // carving loop still counts whole.
  std::vector<unsigned char> content = testsupport::random_bytes(4096 + 100, 7);
  memcpy(content.data() + content.size() - 4, "TAIL", 4);
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);
  open_file(&disk.disk, first, 8192, 8192);
  EXPECT_EQ(rec.reader->end, content.size() - 1);
  std::vector<unsigned char> back(content.size());
  ASSERT_EQ(fragment_reader_seek(rec.reader, 0, READER_SEEK_SET), 1);
  EXPECT_EQ(fragment_reader_read(rec.reader, back.data(), 1, back.size()), back.size());
  EXPECT_EQ(back, content);
  // The search starts from a size of 8192, beyond the 4196 bytes present, and still finds the
  // footer at 4192, giving 4192 + 4 = 4196.
  search_footer_backward(&rec, (const unsigned char *)"TAIL", 4);
  EXPECT_EQ(rec.file_size, content.size());
}

TEST_F(Reader, FootersAcrossChunkBoundariesAreFoundBothWays)
{
  std::vector<unsigned char> content = letters(3 * 4096);
  memcpy(content.data() + 4094, "%%EOF", 5);  // straddles offset 4096
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);

  open_file(&disk.disk, first, content.size(), 8192);
  search_footer_backward(&rec, (const unsigned char *)"%%EOF", 5);
  // The footer counts as part of the file: 4094 + 5 = 4099.
  EXPECT_EQ(rec.file_size, 4099u);
  fragment_reader_free(rec.reader);

  // Opened afresh because the backward search has already changed file_size.
  open_file(&disk.disk, first, content.size(), 8192);
  search_footer_forward(&rec, (const unsigned char *)"%%EOF", 5);
  EXPECT_EQ(rec.file_size, 4099u);
  fragment_reader_free(rec.reader);

  // A size that is a whole number of chunks starts one chunk lower: one read finds it.
  memcpy(content.data() + 100, "%%EOF", 5);
  MemoryDisk again(content);
  open_file(&again.disk, first, content.size(), 4096);
  search_footer_backward(&rec, (const unsigned char *)"%%EOF", 5);
  // The footer at 4094 is still there, but its last three bytes lie beyond the one chunk read, so
  // the match is the one at 100, ending at 105.
  EXPECT_EQ(rec.file_size, 105u);
  EXPECT_EQ(again.reads, 1);
}

// Past the first chunk read the search sees zeros, as no following chunk is
// kept yet: a footer ending in zeros matches there the same way every time.
TEST_F(Reader, TheFirstChunkIsFollowedByZeros)
{
  std::vector<unsigned char> content = letters(2 * 4096);
  memcpy(content.data() + 4094, "%%", 2);
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);
  const unsigned char footer[] = {'%', '%', 0, 0};
  open_file(&disk.disk, first, content.size(), 4096);
  // On the disk the bytes at 4096 are letters, so this match proves the search saw zeros there:
  // 4094 + 4 = 4098.
  search_footer_backward(&rec, footer, 4);
  EXPECT_EQ(rec.file_size, 4098u);
}

// A pass lends its buffers from file to file: what an earlier search left in
// them never shows, so a footer that runs past a short last read meets zeros
// just as in a fresh allocation.
TEST_F(Reader, LentBuffersAnswerAsFreshOnes)
{
  // The disk ends right after the 'X' at 4096, so the footer's final zero falls on offset 4097,
  // where there is no data. The match therefore ends at 4098, one byte past the disk.
  std::vector<unsigned char> content = letters(4096 + 1);
  memcpy(content.data() + 4094, "%%X", 3);
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);
  const unsigned char footer[] = {'%', '%', 'X', 0};
  reader_buffers lent;
  reader_buffers_init(&lent);
  // The first round uses no lent buffers and sets the baseline; the second must give the same
  // size.
  for (const bool lend : {false, true}) {
    open_file(&disk.disk, first, content.size(), content.size());
    if (lend) {
      rec.reader->buffers = &lent;
      for (const reader_buffer_slot slot : {READER_BUFFER_FOOTER, READER_BUFFER_HEAD}) {
        unsigned char *dirty = reader_buffer_take(rec.reader, slot, 3 * 4096);
        // If this filler survived into the search, the byte after the 'X' would be 0xAA instead of
        // 0 and the footer would not match.
        memset(dirty, 0xAA, 3 * 4096);
        reader_buffer_give_back(rec.reader, slot, dirty);
      }
    }
    search_footer_backward(&rec, footer, sizeof(footer));
    EXPECT_EQ(rec.file_size, 4098u) << lend;
    fragment_reader_free(rec.reader);
    rec.reader = nullptr;
  }
  // The buffer stays the pass's: a give-back keeps it for the next file.
  EXPECT_NE(lent.bytes[READER_BUFFER_FOOTER], nullptr);
  // The test owns the lent buffers, and they must outlive the readers that point at them.
  reader_buffers_free(&lent);
}

// A read wholly inside the walk's view is served from it; one that runs out
// of it goes to the disk whole.
TEST_F(Reader, ReadsInsideTheWalksViewComeFromMemory)
{
  const std::vector<unsigned char> content = testsupport::random_bytes(3 * 4096, 31);
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);
  // The view covers offsets 4096 to 8191. Of the cases below, 8191 with length 1 just fits, 4095
  // starts a byte early, and 8000 + 200 = 8200 runs out past 8192.
  const disk_view view = {content.data() + 4096, 4096, 4096};
  struct Case {
    uint64_t from, length;
    int disk_reads;
  } cases[] = {{4096, 4096, 0}, {5000, 100, 0}, {8191, 1, 0}, {4095, 10, 1}, {8000, 200, 1}, {0, 3 * 4096, 1}};
  for (const Case &c : cases) {
    open_file(&disk.disk, first, content.size(), content.size());
    rec.reader->view = &view;
    // Cleared after opening so that only the read below is counted. The view holds the same bytes
    // as the disk, so the count is what tells the two sources apart.
    disk.reads = 0;
    ASSERT_EQ(fragment_reader_seek(rec.reader, (int32_t)c.from, READER_SEEK_SET), 1);
    std::vector<unsigned char> out(c.length);
    EXPECT_EQ(fragment_reader_read(rec.reader, out.data(), 1, c.length), c.length) << c.from;
    EXPECT_EQ(memcmp(out.data(), content.data() + c.from, c.length), 0) << c.from;
    EXPECT_EQ(disk.reads, c.disk_reads) << c.from;
    fragment_reader_free(rec.reader);
    rec.reader = nullptr;
  }
}

TEST_F(Reader, BackwardSearchIgnoresFootersPastTheCurrentSize)
{
  std::vector<unsigned char> content = letters(4096);
  memcpy(content.data() + 1000, "END!", 4);
  memcpy(content.data() + 3000, "END!", 4);
  MemoryDisk disk(content);
  disk_extent *first = add(0, content.size() - 1, 1);
  // With a size of 2000 the footer at 3000 is out of reach, so the one at 1000 wins and the size
  // becomes 1004.
  open_file(&disk.disk, first, content.size(), 2000);
  search_footer_backward(&rec, (const unsigned char *)"END!", 4);
  EXPECT_EQ(rec.file_size, 1004u);
  fragment_reader_free(rec.reader);

  open_file(&disk.disk, first, content.size(), 2000);
  search_footer_backward_nocase(&rec, (const unsigned char *)"end!", 4);
  EXPECT_EQ(rec.file_size, 1004u);
}

TEST_F(Reader, FailedSearchesRejectOrKeepBySearchAndFormat)
{
  // The letters run in alphabetical order, so neither "zz" nor "ZZ" occurs and even the case-blind
  // search finds nothing.
  MemoryDisk disk(letters(8192));
  disk_extent *first = add(0, 8191, 1);
  struct Case {
    const format_descriptor *descriptor;
    uint64_t spanned;  // 0: every seek fails
    bool cancelled;
    int search;  // 0 backward, 1 case-blind backward, 2 forward
    uint64_t size_after;
  } cases[] = {
      {&format_jpg, 0, false, 0, 0},   {&format_pdf, 0, false, 0, 5000}, {&format_pdf, 0, false, 1, 5000},
      {&format_pdf, 0, false, 2, 0},   {&format_pdf, 8192, false, 0, 0}, {&format_pdf, 8192, true, 0, 0},
      {&format_pdf, 8192, true, 1, 0}, {&format_pdf, 8192, true, 2, 0},
  };
  for (const Case &c : cases) {
    open_file(&disk.disk, first, c.spanned, 5000, c.descriptor);
    cancel = c.cancelled ? 1 : 0;
    const unsigned char footer[] = "zz";
    if (c.search == 0)
      search_footer_backward(&rec, footer, 2);
    else if (c.search == 1)
      search_footer_backward_nocase(&rec, footer, 2);
    else
      search_footer_forward(&rec, footer, 2);
    EXPECT_EQ(rec.file_size, c.size_after) << c.descriptor->extension << " " << c.search << " " << c.cancelled;
    fragment_reader_free(rec.reader);
    rec.reader = nullptr;
  }
}

// The byte at offset file_size is the first one after the file. At 50 stands CR LF: with all flags
// both are taken, giving 52; without the CRLF flag only the CR, giving 51; with LF alone nothing,
// as the first byte is a CR.
TEST_F(Reader, NewlineAfterTheEndIsKeptAsAsked)
{
  std::vector<unsigned char> content = letters(100);
  content[50] = '\r';
  content[51] = '\n';
  content[70] = '\n';
  MemoryDisk disk(content);
  disk_extent *first = add(0, 99, 1);
  struct Case {
    uint64_t size;
    unsigned int flags;
    uint64_t expected;
  } cases[] = {
      {50, NEWLINE_LF | NEWLINE_CRLF | NEWLINE_CR, 52}, {50, NEWLINE_LF | NEWLINE_CR, 51},
      {50, NEWLINE_LF, 50},                             {70, NEWLINE_LF, 71},
      {70, NEWLINE_CRLF, 70},                           {60, NEWLINE_LF | NEWLINE_CRLF | NEWLINE_CR, 60},
  };
  for (const Case &c : cases) {
    open_file(&disk.disk, first, 100, c.size);
    extend_past_newline(&rec, c.flags);
    EXPECT_EQ(rec.file_size, c.expected) << c.size << " flags " << c.flags;
    fragment_reader_free(rec.reader);
    rec.reader = nullptr;
  }
}

TEST_F(Reader, FileInThreeFragmentsOfAnImageReadsBackAndEndsAtItsFooter)
{
  // Fragments of 20480 and 28672 bytes and a last one of 12345, apart on
  // the image with bytes between them that are not in the search space.
  std::vector<unsigned char> file = testsupport::random_bytes(20480 + 28672 + 12345, 11);
  memcpy(file.data() + file.size() - 8, "TRAILER!", 8);
  std::vector<unsigned char> image = testsupport::random_bytes(0x60000, 12);
  memcpy(image.data() + 0x10000, file.data(), 20480);
  memcpy(image.data() + 0x30000, file.data() + 20480, 28672);
  memcpy(image.data() + 0x40000, file.data() + 20480 + 28672, 12345);
  // This decoy lies at stream offset 49152 + 16484 = 65636, past the 65536 bytes the file spans,
  // so neither search may pick it.
  memcpy(image.data() + 0x40000 + 16384 + 100, "TRAILER!", 8);  // past the last block
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("disk.img"), image);
  disk_desc *disk = file_test_availability(dir.file("disk.img").c_str(), nullptr, 0);
  ASSERT_NE(disk, nullptr);

  // This extent precedes the file's first one, so it plays no part in its offsets or length.
  add(0, 0xFFFF, 0);
  disk_extent *first = add(0x10000, 0x14FFF, 1);
  add(0x30000, 0x36FFF, 1);
  add(0x40000, 0x5FFFF, 1);
  // The last fragment's 12345 bytes are rounded up to four 4096-byte blocks, so the total is 65536
  // while the file holds 61497.
  const uint64_t data_blocks = 20480 + 28672 + 16384;
  open_file(disk, first, data_blocks, data_blocks);

  std::vector<unsigned char> back(file.size());
  ASSERT_EQ(fragment_reader_seek(rec.reader, 0, READER_SEEK_SET), 1);
  EXPECT_EQ(fragment_reader_read(rec.reader, back.data(), 1, back.size()), back.size());
  EXPECT_EQ(back, file);

  search_footer_backward(&rec, (const unsigned char *)"TRAILER!", 8);
  EXPECT_EQ(rec.file_size, file.size());
  // The backward search cut the size to 61497, so it is put back to give the forward search the
  // same starting state.
  rec.file_size = data_blocks;
  search_footer_forward(&rec, (const unsigned char *)"TRAILER!", 8);
  EXPECT_EQ(rec.file_size, file.size());
  disk_desc_release(disk);
}

}  // namespace
