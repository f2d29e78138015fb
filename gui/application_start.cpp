/*
 * Builds the main window after the resources and font are set, and deletes it again if its init
 * fails.
 */
#include "gui/application_start.h"

#include <QApplication>
#include <QFont>
#include <QScreen>

#include "gui/main_frame.h"
#include "gui/resource_bundle.h"

MainFrame *startMainWindow()
{
  initResourceBundle();
  QApplication::setFont(QFont(QString::fromLatin1(kInterfaceFontFamily), 9, QFont::Normal, false));

  auto *window = new MainFrame();
  if (!window->init()) {
    delete window;
    return nullptr;
  }
  window->show();
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  // Half the spare space goes on each side: a 1000-wide window on a 1920-wide screen gets x = 460.
  window->move((desktop.width() - window->width()) / 2, (desktop.height() - window->height()) / 2);
  window->activateWindow();
  return window;
}
