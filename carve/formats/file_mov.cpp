// mov/mp4/3gp/3g2/jp2: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_mov = {"mov", "mov/mp4/3gp/3g2/jp2", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
