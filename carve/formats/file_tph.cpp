// Pro/ENGINEER ToolPath: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_tph = {"tph", "Pro/ENGINEER ToolPath", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
