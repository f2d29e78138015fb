// Lotus 1-2-3: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_wks = {"wks", "Lotus 1-2-3", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
