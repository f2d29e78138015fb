// AutoCAD: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_dwg = {"dwg", "AutoCAD", 0, 0xA00000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
