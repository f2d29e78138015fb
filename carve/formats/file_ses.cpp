// Cool Edit/Adobe Audition session: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_ses = {"ses", "Cool Edit/Adobe Audition session", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
