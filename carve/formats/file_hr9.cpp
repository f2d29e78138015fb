// Heredis - Genealogy: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_hr9 = {"hr9", "Heredis - Genealogy", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
