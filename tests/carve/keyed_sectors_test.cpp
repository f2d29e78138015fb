// The carving pass probes only the text kinds where the detection scan saw
// no keyed signature's bytes, and steps over what it saw no header in while
// no file is open; it finds exactly what it finds probing every signature
// everywhere, reading far less of the disk again.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_run.h"
#include "disk/io/disk_desc.h"
#include "tests/support/test_support.h"

namespace {

const unsigned char kSized[8] = {'K', 'S', 'Z', 'F', 'M', 'T', 0x03, 0x01};
const unsigned char kShy[8] = {'K', 'S', 'H', 'Y', 'F', 'M', 0x04, 0x01};

void ends_at_size_field(const unsigned char *block, file_recovery *fresh, const char *extension)
{
  reset_file_recovery(fresh);
  fresh->extension = extension;
  fresh->calculated_file_size = block[8] | (block[9] << 8) | (block[10] << 16);
  fresh->block_check = block_check_size;
  fresh->final_check = final_check_size;
}

int sized_check(const unsigned char *block, unsigned int, unsigned int, const file_recovery *, file_recovery *fresh)
{
  ends_at_size_field(block, fresh, "ks");
  return SIGNATURE_MATCH;
}
// Doubtful: refused while headers are only counted.
int shy_check(const unsigned char *block, unsigned int, unsigned int safe_header_only, const file_recovery *,
              file_recovery *fresh)
{
  if (safe_header_only)
    return SIGNATURE_NO_MATCH;
  ends_at_size_field(block, fresh, "shy");
  return SIGNATURE_MATCH;
}
// A text-like kind: no bytes to key on, so every block is asked.
int plain_check(const unsigned char *block, unsigned int, unsigned int, const file_recovery *current,
                file_recovery *fresh)
{
  if (current->stats != nullptr || memcmp(block, "plain text here\n", 16) != 0)
    return SIGNATURE_NO_MATCH;
  ends_at_size_field(block + 8, fresh, "pt");
  fresh->calculated_file_size = 1000;
  return SIGNATURE_MATCH;
}

void register_sized(format_stats *stats) { register_signature(0, kSized, sizeof(kSized), sized_check, stats); }
void register_shy(format_stats *stats) { register_signature(0, kShy, sizeof(kShy), shy_check, stats); }
void register_plain(format_stats *stats) { register_signature(0, nullptr, 0, plain_check, stats); }
const format_descriptor sized = {
    .extension = "ks",
    .description = "sized",
    .max_filesize = 0,
    .register_signatures = register_sized,
};
const format_descriptor shy = {
    .extension = "shy",
    .description = "doubtful",
    .max_filesize = 0,
    .register_signatures = register_shy,
};
const format_descriptor plain = {
    .extension = "pt",
    .description = "plain",
    .max_filesize = 0,
    .register_signatures = register_plain,
};

std::vector<uint8_t> gImage;
uint64_t gAsked = 0;
int image_pread(disk_desc *, void *buffer, unsigned int count, uint64_t offset)
{
  gAsked += count;
  memset(buffer, 0, count);
  if (offset >= gImage.size())
    return 0;
  const size_t part = (size_t)std::min<uint64_t>(count, gImage.size() - offset);
  memcpy(buffer, gImage.data() + offset, part);
  return (int)part;
}

int collect(void *user, file_recovery *rec)
{
  if (rec->file_size != 0)
    ((std::vector<std::pair<uint64_t, uint64_t>> *)user)->push_back({rec->location.start, rec->file_size});
  return 0;
}

void put(uint64_t at, const unsigned char *magic, uint32_t size)
{
  memcpy(gImage.data() + at, magic, 8);
  for (int i = 0; i < 3; i++)
    gImage[at + 8 + i] = (uint8_t)(size >> (8 * i));
}

struct found_in_space {
  std::vector<std::pair<uint64_t, uint64_t>> files;
  uint64_t asked;  // what the carving pass read
};

// The pass over the image, after a detection scan when `scanned`; `holes`
// leaves ranges out of the space, as accepted files and used clusters do.
found_in_space carve_image(bool scanned, const std::vector<std::pair<uint64_t, uint64_t>> &holes)
{
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = disk.real_size = gImage.size();
  disk.sector_size = 512;
  disk.pread = image_pread;
  const auto make_space = [&](search_space *head) {
    search_space_init(head);
    search_space_append(head, 0, gImage.size() - 1);
    for (const auto &hole : holes)
      search_space_remove(head, hole.first, hole.second);
  };
  found_in_space found;
  carve_run run;
  carve_run_init(&run);
  const format_descriptor *formats[] = {&plain, &sized, &shy};
  carve_run_set_formats(&run, formats, 3);
  carve_run_start(&run);
  search_space head;
  make_space(&head);
  const uint64_t first_extent_end = head.next->end + 1;
  if (scanned) {
    unsigned int headers = 0;
    bool few = false;
    const carve_pass_hooks none = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    find_offset_scan(&run, &disk, &head, 512, &headers, &few, &none);
    EXPECT_EQ(run.keyed.end, first_extent_end);  // the scan went through the first extent
    EXPECT_LT(run.keyed.count, 200u);
    search_space_free(&head);
    make_space(&head);
  }
  uint64_t resume = 0;
  uint32_t count = 0;
  const carve_pass_args args = {&run, &disk, &head, 0, 512, STATUS_EXT2_OFF, 1, &resume, &count};
  const carve_pass_hooks hooks = {&found.files, nullptr, nullptr, nullptr, collect, nullptr};
  gAsked = 0;
  carve_pass(&args, &hooks);
  found.asked = gAsked;
  search_space_free(&head);
  carve_run_free(&run);
  return found;
}

}  // namespace

TEST(KeyedSectors, PassFindsTheSameWithTheDetectionScansRecord)
{
  gImage = testsupport::random_bytes(16 << 20, 9);
  put(0x8000, kSized, 5000);
  put(0x40000, kShy, 3000);        // refused by the detection scan, found by the pass
  memcpy(gImage.data() + 0x90000, "plain text here\n", 16);
  put(0x120000, kSized, 70000);
  put(0x200000, kSized, 1234);
  put(0xC00000, kSized, 0x100000);  // open over a stretch with no header in it
  put(gImage.size() - 512, kSized, 300);  // its window runs past the medium's end
  const std::vector<std::pair<uint64_t, uint64_t>> everything = {
      {0x8000, 5000},   {0x40000, 3000},      {0x90000, 1000}, {0x120000, 70000},
      {0x200000, 1234}, {0xC00000, 0x100000}, {gImage.size() - 512, 300}};

  const struct {
    const char *name;
    std::vector<std::pair<uint64_t, uint64_t>> holes;
  } spaces[] = {
      {"whole", {}},
      // The record covers the first extent only; the pass steps from one
      // extent to the next over quiet blocks.
      {"with holes", {{0x400000, 0x5FFFFF}, {0x700200, 0x7003FF}, {0xD80000, 0xDFFFFF}}},
  };
  for (const auto &space : spaces) {
    SCOPED_TRACE(space.name);
    const found_in_space walked = carve_image(false, space.holes);
    const found_in_space skipped = carve_image(true, space.holes);
    EXPECT_EQ(skipped.files, walked.files);
    EXPECT_GE(walked.asked, gImage.size() - 0x200000 * space.holes.size());
    if (space.holes.empty()) {
      EXPECT_EQ(skipped.files, everything);
      // About a chunk at each header and the open file's stretch.
      EXPECT_LT(skipped.asked, gImage.size() / 4);
    }
  }
}
