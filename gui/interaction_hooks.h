// Every place where the window waits on the user or hands something to the
// desktop goes through these hooks: message boxes, modal dialogs, file and
// folder choosers, opening a web address or a folder, the task-bar alert,
// the volume manager the wizard enumerates with and the maker of its engines. The defaults do the
// real thing; the test kit replaces them to script answers and record calls.
#pragma once

#include <QString>

#include "engine/recovery_engine_table.h"

class QDialog;
class QMessageBox;
class QUrl;
class QWidget;
class VolumeManagerWin32;

enum class UiBoxKind { Note, Warning, Error, Question, Plain };

class RdkUiHooks {
public:
  virtual ~RdkUiHooks();

  // Runs a built box modally; answers the button chosen (QMessageBox::StandardButton).
  virtual int execMessageBox(QMessageBox &box, UiBoxKind kind);
  // Runs a dialog modally; answers QDialog::exec's result.
  virtual int execDialog(QDialog &dialog);
  // `selectedFilter`, when given, holds the file type the chooser opens on
  // and gets the one the user left it on.
  virtual QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                               const QString &filter, QString *selectedFilter = nullptr);
  virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                               const QString &filter);
  virtual QString existingFolder(QWidget *parent, const QString &caption, const QString &folder);
  virtual bool openUrl(const QUrl &url);
  virtual void alert(QWidget *widget, int milliseconds);
  // A new manager that has enumerated the machine's volumes; the caller owns it.
  virtual VolumeManagerWin32 *newVolumeManager();
  // What makes the engines of a wizard's jobs, taken when the wizard is made;
  // empty: the real kinds.
  virtual RecoveryEngineCreator engineCreator();
};

// The hooks in force. Used on the GUI thread only.
RdkUiHooks &uiHooks();
// Puts other hooks in force (tests); null restores the defaults. The caller keeps ownership.
void setUiHooks(RdkUiHooks *hooks);
