// ARJ archive: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_arj = {"arj", "ARJ archive", 0, 0x7FFFFFFFULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
