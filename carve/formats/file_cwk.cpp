// AppleWorks: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_cwk = {"cwk", "AppleWorks", 0, 0xC800000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
