// Graphic Interchange Format: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_gif = {"gif", "Graphic Interchange Format", 0, 0x3200000ULL, 1, 1, FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST, nullptr};
