// The program's last word after a fault: installed by main before anything
// else, it lets the first fault show the bug-report box (in a helper
// process) and ends the process with the fault's own signal.
#pragma once

#include <QObject>

class RdkGUIExceptionHandler : public QObject {
  Q_OBJECT

public:
  virtual bool installHandler() = 0;
  // Installs the handler for the process; answers whether it could.
  static bool setupExceptionHandler();
};

class RdkGUIWin32ExceptionHandler : public RdkGUIExceptionHandler {
  Q_OBJECT

public:
  // The helper is this program started again with the report's command line.
  bool installHandler() override;
};
