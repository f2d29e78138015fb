// FITS: header units of 80-character cards in 2880-byte blocks; the primary
// unit may be followed by extension units. The size is the headers walked
// plus the largest data array they describe.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fits(format_stats *stats);

const format_descriptor format_fits = {
    .extension = "fits",
    .description = "Flexible Image Transport System",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fits,
};

static const unsigned char fits_magic[9] = {'S', 'I', 'M', 'P', 'L', 'E', ' ', ' ', '='};
static const char fits_end[] = "END ";
static const char fits_axis[] = "NAXIS";
static const char fits_bitpix[] = "BITPIX  =";
static const char fits_creation[] = "CREA_DAT=";
static const char fits_extension[] = "XTENSION";

enum {
  FITS_CARD = 80,
  FITS_BLOCK = 2880,
  FITS_DATE_WITHIN = 60,  // the opening quote of a date stands before this column
  FITS_DATE_TEXT = 19,    // "YYYY-MM-DDTHH:MM:SS"
};

// Counts read off a card saturate here, far beyond any file the carver keeps,
// so a huge or absurd header gives a size no file reaches instead of
// wrapping to a small one.
static const uint64_t FITS_COUNT_LIMIT = FORMAT_DEFAULT_MAX_FILESIZE;

static bool card_is(const unsigned char *card, const char *keyword)
{
  return memcmp(card, keyword, strlen(keyword)) == 0;
}

static uint64_t saturating_product(uint64_t a, uint64_t b)
{
  if (a != 0 && b > FITS_COUNT_LIMIT / a)
    return FITS_COUNT_LIMIT;
  return a * b;
}

// The decimal digits after a card's '=' and its blanks (and, for a signed
// value, its minus sign): the value's magnitude, 0 when there are none.
static uint64_t card_digits(const unsigned char *card, bool signed_value)
{
  const unsigned char *equals = (const unsigned char *)memchr(card, '=', FITS_CARD);
  if (equals == nullptr)
    return 0;
  unsigned int i = (unsigned int)(equals - card) + 1;
  while (i < FITS_CARD && card[i] == ' ')
    i++;
  if (signed_value && i < FITS_CARD && card[i] == '-')
    i++;
  uint64_t number = 0;
  for (; i < FITS_CARD && card[i] >= '0' && card[i] <= '9'; i++) {
    number = saturating_product(number, 10) + (uint64_t)(card[i] - '0');
    if (number > FITS_COUNT_LIMIT)
      number = FITS_COUNT_LIMIT;
  }
  return number;
}

static uint64_t fits_card_number(const unsigned char *card)
{
  return card_digits(card, false);
}

// Bytes per element of a unit: BITPIX gives bits, negative for floating point.
static uint64_t fits_element_size(const unsigned char *card)
{
  const uint64_t bits = card_digits(card, true);
  return bits >= 8 && bits <= 64 ? bits / 8 : 1;
}

static int fits_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                             file_recovery *fresh)
{
  accept_header(fresh, &format_fits);
  fresh->min_filesize = FITS_BLOCK;
  fresh->block_check = block_check_size;
  fresh->final_check = final_check_size;
  uint64_t unit = 0;
  uint64_t data_size = 0;
  for (;;) {
    uint64_t elements = 1;
    uint64_t element_size = 1;
    uint64_t offset = unit;
    for (; span_fits(read_size, offset, FITS_CARD); offset += FITS_CARD) {
      const unsigned char *card = block + offset;
      if (card_is(card, fits_end)) {
        offset += FITS_CARD;
        break;
      }
      if (card_is(card, fits_axis) && card[strlen(fits_axis)] != ' ') {
        const uint64_t length = fits_card_number(card);
        if (length != 0)
          elements = saturating_product(elements, length);
      } else if (card_is(card, fits_bitpix)) {
        element_size = fits_element_size(card);
      } else if (card_is(card, fits_creation)) {
        const unsigned char *quote = (const unsigned char *)memchr(card, '\'', FITS_CARD);
        if (quote != nullptr && quote - card < FITS_DATE_WITHIN)
          fresh->time = date_text_time(quote + 1);
      }
    }
    const uint64_t unit_data = saturating_product(elements, element_size);
    if (elements > 1 && unit_data > data_size)
      data_size = unit_data;
    unit = (offset + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
    if (!span_fits(read_size, unit, strlen(fits_extension)) || !card_is(block + unit, fits_extension))
      break;
  }
  fresh->calculated_file_size = unit + (data_size + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
  fresh->declared_size = fresh->calculated_file_size;
  return SIGNATURE_MATCH;
}

static void register_fits(format_stats *stats)
{
  register_signature(0, fits_magic, sizeof(fits_magic), fits_header_check, stats);
}
