#include <QApplication>

#include "gui/application_start.h"
#include "gui/bug_report_dialog.h"
#include "gui/crash_handler.h"
#include "gui/main_frame.h"

int main(int argc, char **argv)
{
  // Started again by the fault handler to show the report of a fault.
  int helperExit = 0;
  if (runBugReportHelper(argc, argv, &helperExit))
    return helperExit;

  QApplication app(argc, argv);
  RdkGUIExceptionHandler::setupExceptionHandler();
  MainFrame *window = startMainWindow();
  if (window == nullptr)
    return 0;
  const int result = app.exec();
  delete window;
  return result;
}
