// Mozilla XPCOM Type Library: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_xpt = {"xpt", "Mozilla XPCOM Type Library", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
