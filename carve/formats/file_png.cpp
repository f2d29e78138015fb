#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_png(format_stats *stats);

const format_descriptor format_png = {
    .extension = "png",
    .description = "Portable/JPEG/Multiple-Image Network Graphics",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_png,
};

static const unsigned char png_header[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char mng_header[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char jng_header[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char png_footer[4] = {'I', 'E', 'N', 'D'};
static const unsigned char mng_footer[4] = {'M', 'E', 'N', 'D'};

enum : uint64_t {
  PNG_MIN_SIZE = 92,
  PNG_CRC_SIZE = 4,
  // Past this size the trailer is looked for from the start: reading a big
  // file backwards costs more than finding its first trailer.
  PNG_FORWARD_SEARCH_SIZE = 0xA00000,
};

// The chunk after the trailer's type is its CRC, which belongs to the file.
static void png_final_check(file_recovery *rec)
{
  const unsigned char *footer = strstr(rec->filename, ".mng") != nullptr ? mng_footer : png_footer;
  if (rec->file_size > PNG_FORWARD_SEARCH_SIZE)
    search_footer_forward(rec, footer, sizeof(png_footer));
  else
    search_footer_backward(rec, footer, sizeof(png_footer));
  if (rec->file_size != 0)
    rec->file_size += PNG_CRC_SIZE;
}

static int png_header_check(const unsigned char *block, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_png);
  if (memcmp(block, jng_header, sizeof(jng_header)) == 0)
    fresh->extension = "jng";
  else if (memcmp(block, mng_header, sizeof(mng_header)) == 0)
    fresh->extension = "mng";
  fresh->min_filesize = PNG_MIN_SIZE;
  fresh->final_check = png_final_check;
  return SIGNATURE_MATCH;
}

static void register_png(format_stats *stats)
{
  register_signature(0, png_header, sizeof(png_header), png_header_check, stats);
  register_signature(0, mng_header, sizeof(mng_header), png_header_check, stats);
  register_signature(0, jng_header, sizeof(jng_header), png_header_check, stats);
}
