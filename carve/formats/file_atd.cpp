// Agelong Tree Database/Abs0luteDatabase: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_atd = {"atd", "Agelong Tree Database/Abs0luteDatabase", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
