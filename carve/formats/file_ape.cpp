// Monkey's Audio compressed format: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_ape = {"ape", "Monkey's Audio compressed format", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
