// Real JPEG pictures made at test time by libjpeg-turbo's cjpeg.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace carvetest {

// A width x height picture with smooth and noisy parts, compressed by
// /usr/bin/cjpeg with `options`; empty when cjpeg cannot be run.
std::vector<uint8_t> cjpeg(const std::string &options, unsigned int width = 160, unsigned int height = 120);

}  // namespace carvetest
