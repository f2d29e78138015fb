// Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_txt = {"txt", "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
