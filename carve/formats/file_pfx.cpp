// PKCS#12 keys: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_pfx = {"pfx", "PKCS#12 keys", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
