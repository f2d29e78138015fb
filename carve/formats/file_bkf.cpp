// MS Backup file: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_bkf = {"bkf", "MS Backup file", 0, 0xFFFFFFFFFFFFFFFFULL, 1, 1, 0, nullptr};
