// MS compress file (SZDD): no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_cp_ = {"cp_", "MS compress file (SZDD)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
