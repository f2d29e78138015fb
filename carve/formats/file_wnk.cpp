// Wink: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_wnk = {"wnk", "Wink", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_PICTURE_LIST, nullptr};
