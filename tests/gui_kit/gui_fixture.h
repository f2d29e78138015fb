// The fixture every window test starts from: an application folder of its
// own, scripted hooks in force, and the standard fake volumes as the volume
// manager the GUI finds.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "engine/app_folder.h"
#include "engine/volume_manager.h"
#include "tests/gui_kit/fake_engine.h"
#include "tests/gui_kit/fake_volumes.h"
#include "tests/gui_kit/scripted_ui_hooks.h"
#include "tests/support/test_support.h"

class GuiTest : public ::testing::Test {
protected:
  GuiTest()
  {
    setApplicationFolder(appFolder());
    hooks.volumeManagers = [] { return FakeVolumeManager::standard(); };
  }
  ~GuiTest() override
  {
    setApplicationFolder(QString());
  }
  // A test's hook may capture the test's locals; a window closed after the
  // test (by the fixture) must not call it.
  void TearDown() override { hooks.whileShown = nullptr; }

  QString appFolder() const { return QString::fromStdString(scratch.path()); }
  QString appFile(const QString &name) const { return appFolder() + QLatin1Char('/') + name; }

  testsupport::TempDir scratch;
  ScriptedUiHooks hooks;
};
