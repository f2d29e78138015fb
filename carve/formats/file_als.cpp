// Ableton Live Sets: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_als = {"als", "Ableton Live Sets", 0, 0x6400000ULL, 1, 1, 0, nullptr};
