// Executable and Linking Format: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_elf = {"elf", "Executable and Linking Format", 0, 0xA00000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
