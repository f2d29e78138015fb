// DVD Video manager or title set: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_ifo = {"ifo", "DVD Video manager or title set", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
