// Sisporto SP3/SPM: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_sp3 = {"sp3", "Sisporto SP3/SPM", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
