// MySQL (myi/frm): no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_MYI = {"MYI", "MySQL (myi/frm)", 0, 0ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
