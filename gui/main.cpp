#include <QApplication>
#include <QFont>
#include <QScreen>

#include "gui/bug_report_dialog.h"
#include "gui/crash_handler.h"
#include "gui/main_frame.h"
#include "gui/resource_bundle.h"

int main(int argc, char **argv)
{
  // Started again by the fault handler to show the report of a fault.
  int helperExit = 0;
  if (runBugReportHelper(argc, argv, &helperExit))
    return helperExit;

  QApplication app(argc, argv);
  initResourceBundle();
  QFont font(QString::fromLatin1(kInterfaceFontFamily), 9, QFont::Normal, false);
  QApplication::setFont(font);
  RdkGUIExceptionHandler::setupExceptionHandler();

  auto *window = new MainFrame();
  if (!window->init()) {
    delete window;
    return 0;
  }
  window->show();
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  window->move((desktop.width() - window->width()) / 2, (desktop.height() - window->height()) / 2);
  window->activateWindow();
  const int result = app.exec();
  delete window;
  return result;
}
