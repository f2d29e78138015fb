// Flexible Image Transport System: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_fits = {"fits", "Flexible Image Transport System", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
