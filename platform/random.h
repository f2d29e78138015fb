// Random bytes from the system, in place of the platform's GUID service.
#pragma once
#include <cstddef>

void platform_random_bytes(void *destination, size_t length);
