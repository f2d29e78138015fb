/*
 * Recognises Outlook nickname files by their first eight bytes and finds their length by walking
 * the contents. The header check only installs the final check, which does the walk over the
 * carved data: a header, then entries, each a property count followed by that many records and
 * their data. A running size tracks how far the walk has been confirmed. It becomes the file size
 * on success and the error offset on failure.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_nk2(format_stats *stats);

const format_descriptor format_nk2 = {
    .extension = "nk2",
    .description = "Outlook Nickfile",
    .max_filesize = 0x6400000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_nk2,
};

static const unsigned char nk2_magic[8] = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};

enum {
  NK2_HEADER = 16,
  NK2_ENTRY_COUNT = 12,
  NK2_PROPERTY_COUNT = 4,
  NK2_PROPERTY = 16,
  NK2_DATA_LENGTH = 4,
  NK2_TRAILER = 12,
  NK2_TYPE_I4 = 0x0003,
  NK2_TYPE_ERROR = 0x000A,
  NK2_TYPE_BOOLEAN = 0x000B,
  NK2_TYPE_UNICODE = 0x001F,
  NK2_TYPE_BINARY = 0x0102,
};

// The data of a string or binary property follows its record, led by its
// length; any other type is either whole in its record or unknown.
static bool nk2_property_extra(fragment_reader *reader, uint16_t type, uint64_t *extra)
{
  *extra = 0;
  if (type == 0x0001 || type == NK2_TYPE_I4 || type == NK2_TYPE_ERROR || type == NK2_TYPE_BOOLEAN)
    return true;
  // An unknown type gives no way to tell where the next record starts, so the walk has to stop
  // here.
  if (type != NK2_TYPE_UNICODE && type != NK2_TYPE_BINARY)
    return false;
  unsigned char length[NK2_DATA_LENGTH];
  // The reader must stand just past the property's record, where the four-byte length lies; the
  // extra size counts these four bytes as well as the data.
  if (fragment_reader_read(reader, length, 1, sizeof(length)) != sizeof(length))
    return false;
  *extra = NK2_DATA_LENGTH + (uint64_t)read_le32(length, sizeof(length), 0).value_or(0);
  return true;
}

static void nk2_final_check(file_recovery *rec)
{
  fragment_reader *reader = rec->reader;
  uint64_t size = 0;
  rec->offset_error = 0;
  unsigned char header[NK2_HEADER];
  bool ok = reader != nullptr && fragment_reader_seek(reader, 0, READER_SEEK_SET) != -1 &&
            fragment_reader_read(reader, header, 1, sizeof(header)) == sizeof(header);
  if (ok) {
    size = NK2_HEADER;
    const uint32_t entries = read_le32(header, sizeof(header), NK2_ENTRY_COUNT).value_or(0);
    // A corrupt, huge count does not keep the loop running, since the first short read clears ok
    // and ends it.
    for (uint32_t entry = 0; ok && entry < entries; entry++) {
      unsigned char count_field[NK2_PROPERTY_COUNT];
      if (fragment_reader_read(reader, count_field, 1, sizeof(count_field)) != sizeof(count_field)) {
        ok = false;
        break;
      }
      size += NK2_PROPERTY_COUNT;
      const uint32_t properties = read_le32(count_field, sizeof(count_field), 0).value_or(0);
      for (uint32_t property = 0; property < properties; property++) {
        unsigned char record[NK2_PROPERTY];
        uint64_t extra = 0;
        if (fragment_reader_read(reader, record, 1, sizeof(record)) != sizeof(record) ||
            !nk2_property_extra(reader, read_le16(record, sizeof(record), 0).value_or(0), &extra)) {
          ok = false;
          // This leaves only the inner loop; the cleared ok then stops the outer one.
          break;
        }
        size += NK2_PROPERTY;
        // Reading a length moves the reader four bytes on, so the position is set afresh from the
        // start. In a first entry, size is 16 + 4 + 16 = 36 after one record; a string of 10 bytes
        // has extra = 14, and the next record is read at 50.
        if (fragment_reader_seek(reader, 0, READER_SEEK_SET) == -1 || !reader_skip(reader, size + extra)) {
          ok = false;
          break;
        }
        size += extra;
      }
    }
  }
  if (!ok) {
    // Here size marks the end of the last part that was walked in full.
    rec->offset_error = size;
    rec->file_size = 0;
    return;
  }
  // A file with no entries comes to 16 + 12 = 28 bytes.
  rec->file_size = size + NK2_TRAILER;
}

static int nk2_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_nk2);
  fresh->final_check = nk2_final_check;
  return SIGNATURE_MATCH;
}

static void register_nk2(format_stats *stats)
{
  register_signature(0, nk2_magic, sizeof(nk2_magic), nk2_header_check, stats);
}
