// Diablo II: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_d2s = {"d2s", "Diablo II", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
