// Gimp XCF File: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_xcf = {"xcf", "Gimp XCF File", 0, 0x40000000ULL, 1, 1, FORMAT_IN_PICTURE_LIST, nullptr};
