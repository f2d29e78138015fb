// IE History, Glavna Knjiga account data: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_dat = {"dat", "IE History, Glavna Knjiga account data", 0, 0x200000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
