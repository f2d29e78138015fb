// MP3 audio (MPEG ADTS, layer III, v1): no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_mp3 = {"mp3", "MP3 audio (MPEG ADTS, layer III, v1)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
