// Included once by the main of each window-test program. Qt 5.15's offscreen
// platform never frees its screen object, and under a real X server the
// accessibility bus keeps a D-Bus message: leaks of those libraries, not of
// the program.
#pragma once

extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libqoffscreen.so\nleak:libdbus-1.so\n";
}
