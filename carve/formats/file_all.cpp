// Cubase Song file: .all: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_all = {"all", "Cubase Song file: .all", 0, 0x3200000ULL, 1, 1, 0, nullptr};
