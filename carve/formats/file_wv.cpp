// WavPack, Hybrid Lossless Wavefile Compressor: no signature is registered for this format yet.
#include "carve/catalogue.h"

const format_descriptor format_wv = {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", 0, 0x6400000ULL, 1, 1, FORMAT_IN_SHORT_LIST, nullptr};
