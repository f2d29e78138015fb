// The recovery session: the user picks the folder the ticked files go to,
// the worker copies them there, and the dialog shows how far it got, asks
// for another folder when the first runs out of room, and at the end opens
// the recovered files or goes back to the files or to the task menu.
//
// The results page opens it modally over the wizard:
//   RdkRecoveredResultDlg dialog(wizard);
//   uiHooks().execDialog(dialog);
#pragma once

#include <QDialog>
#include <QPointer>

#include "engine/target_drive.h"
#include "ui_recovered_result_dialog.h"

class RdkDataRecoveryWizard;
class RdkRecoveryThread;

class RdkRecoveredResultDlg : public QDialog {
  Q_OBJECT

public:
  explicit RdkRecoveredResultDlg(RdkDataRecoveryWizard *wizard);
  ~RdkRecoveredResultDlg() override;

  // The folder the files go to, ending in "/"; empty until the recovery starts.
  QString targetFolder() const { return m_targetFolder; }
  quint64 selectedTotalSize() const { return m_selectedTotalSize; }
  // What the user is told when a recovery or image target is refused; empty
  // for none.
  static QString refusalText(TargetRefusal refusal);

  Ui::RdkRecoveredResultDlgClass ui;

public slots:
  void displayDirSelectDlg();
  void execRecoveryAction();
  void OnBrowseFilesBtn();
  void CheckRecoverBtnEnabled(const QString &text);
  // One step: a piece of the current file, or the whole of it once done.
  void updateRecProgressBar(quint64 size, bool fileDone);
  // Progress gathered over several steps (see RecoveryProgress).
  void addRecoveryProgress(quint64 files, quint64 bytes, quint64 pieceBytes);
  void ReSelectTargetDirInRecDlg(quint64 size);
  void FinishRecovery();

protected:
  void closeEvent(QCloseEvent *event) override;

public slots:
  void reject() override;

private:
  // The folder the user chose, once it passed every check; empty when the
  // user gave up.
  QString selectTargetDirectory();
  // Why recovered files may not go to `folder`; empty when they may.
  QString refusalOf(const QString &folder) const;
  // Makes `folder` the target of every engine.
  void useTargetFolder(const QString &folder);
  RdkRecoveryThread *worker() const;
  // Whether the dialog may go: a running recovery asks first, and is
  // stopped when the user agrees.
  bool mayClose();
  // Asks the worker to stop after the file it is copying, which it then drops.
  void stopRecovery();
  void showUnreadableFiles();
  void showProgress();
  // Lets the dialog grow past the form's height when its texts need more.
  void fitHeightToTexts();

  enum class Stage { Choosing, Recovering, Finished };

  RdkDataRecoveryWizard *m_wizard;
  // The wizard's worker, for as long as it lives: a dialog left to its
  // owner may go after the wizard has let its worker go.
  QPointer<RdkRecoveryThread> m_worker;
  Stage m_stage = Stage::Choosing;
  bool m_stopped = false;
  // Bytes of the file being written that it reported so far.
  quint64 m_pieceBytes = 0;
  QString m_targetFolder;
  quint64 m_selectedTotalSize = 0;
  quint64 m_recoveredFiles = 0;
  quint64 m_recoveredBytes = 0;
};
