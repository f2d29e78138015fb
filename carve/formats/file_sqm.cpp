// Windows Live Messenger Log File: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_sqm = {"sqm", "Windows Live Messenger Log File", 0, 0x6400000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
