// PostScript or Encapsulated PostScript document: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_ps = {"ps", "PostScript or Encapsulated PostScript document", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
