#include "gui/interaction_hooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "engine/volume_manager.h"

namespace {

RdkUiHooks defaultHooks;
RdkUiHooks *currentHooks = &defaultHooks;

}  // namespace

RdkUiHooks::~RdkUiHooks() = default;

int RdkUiHooks::execMessageBox(QMessageBox &box, UiBoxKind)
{
  return box.exec();
}

int RdkUiHooks::execDialog(QDialog &dialog)
{
  return dialog.exec();
}

QString RdkUiHooks::openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &filter, QString *selectedFilter)
{
  return QFileDialog::getOpenFileName(parent, caption, folder, filter, selectedFilter);
}

QString RdkUiHooks::saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                 const QString &filter)
{
  return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

QString RdkUiHooks::existingFolder(QWidget *parent, const QString &caption, const QString &folder)
{
  return QFileDialog::getExistingDirectory(parent, caption, folder);
}

bool RdkUiHooks::openUrl(const QUrl &url)
{
  return QDesktopServices::openUrl(url);
}

void RdkUiHooks::alert(QWidget *widget, int milliseconds)
{
  QApplication::alert(widget, milliseconds);
}

VolumeManagerWin32 *RdkUiHooks::newVolumeManager()
{
  return new VolumeManagerWin32(true, 1);
}

RecoveryEngineCreator RdkUiHooks::engineCreator()
{
  return {};
}

RdkUiHooks &uiHooks()
{
  return *currentHooks;
}

void setUiHooks(RdkUiHooks *hooks)
{
  currentHooks = hooks != nullptr ? hooks : &defaultHooks;
}
