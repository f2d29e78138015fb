// AutoCAD drawings of releases 13 to 2000: the version text and five zero
// bytes; nothing in the header gives the drawing's size.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dwg(format_stats *stats);

// Because the header gives no size, a drawing is bounded by this 10 MiB limit (0xA00000 bytes).
const format_descriptor format_dwg = {
    .extension = "dwg",
    .description = "AutoCAD",
    .max_filesize = 0xA00000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dwg,
};

// The five zeros belong to the signature: "AC1012" followed by other bytes, as in ordinary text,
// does not match. Each release has its own array because the digit that differs lies inside the
// signature.
static const unsigned char dwg_ac1012[11] = {'A', 'C', '1', '0', '1', '2', 0, 0, 0, 0, 0};
static const unsigned char dwg_ac1013[11] = {'A', 'C', '1', '0', '1', '3', 0, 0, 0, 0, 0};
static const unsigned char dwg_ac1014[11] = {'A', 'C', '1', '0', '1', '4', 0, 0, 0, 0, 0};
static const unsigned char dwg_ac1015[11] = {'A', 'C', '1', '0', '1', '5', 0, 0, 0, 0, 0};

// The eleven matched bytes are the whole test, so the block is not looked at again and no size is
// passed on.
static int dwg_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_dwg);
}

static void register_dwg(format_stats *stats)
{
  register_signature(0, dwg_ac1012, sizeof(dwg_ac1012), dwg_header_check, stats);
  register_signature(0, dwg_ac1013, sizeof(dwg_ac1013), dwg_header_check, stats);
  register_signature(0, dwg_ac1014, sizeof(dwg_ac1014), dwg_header_check, stats);
  register_signature(0, dwg_ac1015, sizeof(dwg_ac1015), dwg_header_check, stats);
}
