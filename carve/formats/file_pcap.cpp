// Packet captures in the little-endian, microsecond form; the capture has no
// length of its own and runs to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pcap(format_stats *stats);

const format_descriptor format_pcap = {
    .extension = "pcap",
    .description = "tcpdump capture file",
    .register_signatures = register_pcap,
};

static const unsigned char pcap_magic[4] = {0xD4, 0xC3, 0xB2, 0xA1};

static int pcap_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                             file_recovery *fresh)
{
  return accept_header(fresh, &format_pcap);
}

static void register_pcap(format_stats *stats)
{
  register_signature(0, pcap_magic, sizeof(pcap_magic), pcap_header_check, stats);
}
