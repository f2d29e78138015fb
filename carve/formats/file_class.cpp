// Java class files. The magic is shared with universal Mach-O binaries, whose
// architecture count stands where a class keeps its version: the major
// version range and a non-empty constant pool tell the two apart.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_class(format_stats *stats);

const format_descriptor format_class = {
    .extension = "class",
    .description = "Java Class",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_class,
};

static const unsigned char class_magic[4] = {0xCA, 0xFE, 0xBA, 0xBE};

enum {
  CLASS_MAJOR_OFFSET = 6,
  CLASS_POOL_COUNT_OFFSET = 8,
  CLASS_MAJOR_FIRST = 45,  // JDK 1.0
  CLASS_MAJOR_LAST = 100,
};

static int class_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                              file_recovery *fresh)
{
  const uint16_t major = read_be16(block, read_size, CLASS_MAJOR_OFFSET).value_or(0);
  if (major < CLASS_MAJOR_FIRST || major > CLASS_MAJOR_LAST || read_be16(block, read_size, CLASS_POOL_COUNT_OFFSET).value_or(0) == 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_class);
}

static void register_class(format_stats *stats)
{
  register_signature(0, class_magic, sizeof(class_magic), class_header_check, stats);
}
