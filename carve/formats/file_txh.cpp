// Text files with header: rtf,xml,xhtml,imm,pm,ram,reg,sh,slk,stp: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_txh = {"tx?", "Text files with header: rtf,xml,xhtml,imm,pm,ram,reg,sh,slk,stp", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
