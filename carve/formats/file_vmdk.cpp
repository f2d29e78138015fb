// VMWare: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_vmdk = {"vmdk", "VMWare", 0, 0x20000000000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
