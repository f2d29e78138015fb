// Papyrus word file: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_pap = {"pap", "Papyrus word file", 0, 0x100000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
