// DBase 3, prone to false positive: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_dbf = {"dbf", "DBase 3, prone to false positive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 0, FORMAT_IN_SHORT_LIST, nullptr};
