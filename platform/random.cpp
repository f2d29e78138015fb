/*
 * Fills a buffer from getrandom, going on after short reads and interrupts; if the call fails for
 * another reason, the remaining bytes come one at a time from std::random_device.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

void platform_random_bytes(void *destination, size_t length)
{
  unsigned char *out = static_cast<unsigned char *>(destination);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(out + done, length - done, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<size_t>(got);
  }
  if (done == length)
    return;
  // A kernel without getrandom: the library's device, opened once for the rest.
  std::random_device device;
  for (; done < length; done++)
    out[done] = static_cast<unsigned char>(device() & 0xff);
}
