// The pictures and translations compiled into the program.
#pragma once

// Registers the bundle (the gui library is static, so the linker would drop it
// otherwise) and maps the interface font to one the system has. Call once,
// after the application object exists.
void initResourceBundle();

// The interface font family.
extern const char *const kInterfaceFontFamily;
