// File Maker Pro: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_fp7 = {"fp7", "File Maker Pro", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
