/*
 * Defines one atomic byte shared across the program, zero until something stores to it.
 */
#include "disk/fs_checks.h"

std::atomic<unsigned char> boot_repair_mode{0};
