// tcpdump capture file: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_pcap = {"pcap", "tcpdump capture file", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, 0, nullptr};
