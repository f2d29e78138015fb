// DjVu: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_djv = {"djv", "DjVu", 0, 0xC800000ULL, 1, 1, 0, nullptr};
