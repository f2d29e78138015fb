// Included once by the main of each window-test program. Qt 5.15's offscreen
// platform never frees its screen object, and under a real X server the
// accessibility bus keeps a D-Bus message: leaks of those libraries, not of
// the program. Loading the media back end initialises GLib and GStreamer,
// which keep their start-up allocations for the life of the process.
#pragma once

extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libqoffscreen.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgstreamer-1.0.so\n";
}
