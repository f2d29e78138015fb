// Microsoft Windows Metafile: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_wmf = {"wmf", "Microsoft Windows Metafile", 0, 0x3200000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
