// The start of the program between its application object and its event
// loop: the picture bundle, the interface font, and the main window,
// initialised, shown and centred on the screen.
#pragma once

class MainFrame;

// The shown main window, owned by the caller; null when another instance
// runs already (the user has been told so).
MainFrame *startMainWindow();
