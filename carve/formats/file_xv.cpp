// XV thumbnail image: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_xv = {"xv", "XV thumbnail image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_PICTURE_LIST, nullptr};
