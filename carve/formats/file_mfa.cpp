// Multimedia Fusion files end 132 bytes after their "!DNE!" trailer.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_mfa(format_stats *stats);

const format_descriptor format_mfa = {
    .extension = "mfa",
    .description = "The Games Factory Multimedia Fusion Files",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mfa,
};

static const unsigned char mfa_magic[8] = {'M', 'M', 'F', '2', 0x04, 0x00, 0x00, 0x00};
static const unsigned char mfa_footer[5] = {'!', 'D', 'N', 'E', '!'};

enum { MFA_AFTER_FOOTER = 132 };

// A trailer too close to the end of the carved data to have its 132 bytes
// behind it keeps the file at what was carved: no byte outside it is claimed.
static void mfa_final_check(file_recovery *rec)
{
  const uint64_t carved = rec->file_size;
  search_footer_backward(rec, mfa_footer, sizeof(mfa_footer));
  if (rec->file_size == 0)
    return;
  rec->file_size = carved - rec->file_size < MFA_AFTER_FOOTER ? carved : rec->file_size + MFA_AFTER_FOOTER;
}

static int mfa_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_mfa);
  fresh->final_check = mfa_final_check;
  return SIGNATURE_MATCH;
}

static void register_mfa(format_stats *stats)
{
  register_signature(0, mfa_magic, sizeof(mfa_magic), mfa_header_check, stats);
}
