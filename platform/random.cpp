#include "platform/random.h"

#include <random>

void platform_random_bytes(void *destination, size_t length)
{
  std::random_device device;
  unsigned char *out = static_cast<unsigned char *>(destination);
  for (size_t i = 0; i < length; i++)
    out[i] = static_cast<unsigned char>(device() & 0xff);
}
