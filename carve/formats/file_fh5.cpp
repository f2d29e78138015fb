// Macromedia Freehand 5: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_fh5 = {"fh5", "Macromedia Freehand 5", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
