// Apple binary property list: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_abcdp = {"abcdp", "Apple binary property list", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
