// Microsoft SQL Server Log Data File: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_ldf = {"ldf", "Microsoft SQL Server Log Data File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
