// Microsoft Visual Studio Resource file: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_res = {"res", "Microsoft Visual Studio Resource file", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
