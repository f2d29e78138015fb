// The Games Factory Multimedia Fusion Files: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_mfa = {"mfa", "The Games Factory Multimedia Fusion Files", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
