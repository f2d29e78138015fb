// Dump/Restore archive: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_dump = {"dump", "Dump/Restore archive", 0, 0x1FFFFFFFFULL, 1, 1, 0, nullptr};
