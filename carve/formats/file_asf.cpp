// ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_asf = {"asf", "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
