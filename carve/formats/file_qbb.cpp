// Quickbooks (qbb/qbw): no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_qbb = {"qbb", "Quickbooks (qbb/qbw)", 0, 0x1E00000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
