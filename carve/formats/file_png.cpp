// Portable/JPEG/Multiple-Image Network Graphics: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_png = {"png", "Portable/JPEG/Multiple-Image Network Graphics", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST, nullptr};
