// Included once by the main of each window-test program. Qt 5.15's offscreen
// platform never frees its screen object; that is the platform plugin's own
// leak, not the program's.
#pragma once

extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libqoffscreen.so\n";
}
