// SketchUp: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_skp = {"skp", "SketchUp", 0, 0xA00000ULL, 1, 1, 0, nullptr};
