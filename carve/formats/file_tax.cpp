// Turbo Tax: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_tax = {"tax", "Turbo Tax", 0, 0x6400000ULL, 1, 1, 0, nullptr};
