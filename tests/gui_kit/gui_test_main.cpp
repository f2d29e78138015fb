// The main of the window tests: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/resource_bundle.h"
#include "tests/gui_kit/sanitizer_options.h"

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  initResourceBundle();
  return RUN_ALL_TESTS();
}
