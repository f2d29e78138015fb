// The results page of Files, Photos and Partition Recovery. It starts the
// scan on the wizard's worker when it is shown and follows it: progress and
// clock, the folder tree and the file table filling up, pause and stop, the
// name filter, the deep-scan restart and the hand-off to the recovery.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QVector>

#include <functional>

#include "engine/session_file.h"
#include "engine/vfs_tree.h"
#include "gui/page_base.h"
#include "ui_select_files_page.h"

class QMovie;
class QTreeWidgetItem;
class RdkDataRecoveryWizard;
class VFSFileNode;
struct ScanSummary;

enum UIAnimationMode { UIAnimationStart = 0, UIAnimationPause = 1, UIAnimationResume = 2, UIAnimationStop = 3 };

class RdkPageSelectFiles : public RdkPageBase {
  Q_OBJECT

public:
  explicit RdkPageSelectFiles(RdkDataRecoveryWizard *wizard);

  void initializePage() override;

  bool isPaused() const { return m_paused; }
  bool isFilterActive() const { return m_filterActive; }
  int usedSeconds() const { return m_usedSeconds; }
  // The clock the used time is read from, in milliseconds; a monotonic one
  // unless a test gives its own.
  void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
  // Rows added to the table at most per turn of the event loop while the
  // shown folder fills.
  static constexpr int kRowsPerPass = 200;
  // The one-second clock; 0 while it is stopped.
  int clockTimerId() const { return m_timerId; }
  // The line under the bar once a scan has ended (or was loaded).
  static QString scanSummaryText(const ScanSummary &totals);
  // What the page says of a saved result that came back only in part.
  static QString damagedResultText(const SavedResultLoad &load);
  const QVector<VFSFileNode *> &filterResults() const { return m_filterResults; }
  // The busy dialog of the worker's waits and of the filter; null when none is up.
  QProgressDialog *waitDialog() const { return m_waitDialog; }
  QDialog *partitionSplash() const { return m_partitionSplash; }

  Ui::RdkPageSelectFilesClass ui;

signals:
  void SetCurrentRootInPageFiles(VFSFolderId folder);

public slots:
  void updateProgressBarInUI(int value, bool absolute);
  void updateProgressStepsDesLabelInUI(int kind, QString name);
  void updateRestTimeInUI(uint seconds);
  void displayInitProgressDlg(QString text, bool show);
  void updateFileListInUI(QString name, quint8 kind, VFSFolderId folder);
  void FinishScanningInUI();
  void StopScanningInUI();
  void OnRecoverBtn();
  void OnPauseBtn();
  bool OnStopBtn();
  // Stops the clock while a box holds the scan, and starts it again after.
  void holdClock(bool held);
  void OnFilterApplyBtn();
  void OnClearFilterBtn();
  bool OnPerformDeepScanBtn();
  void SetFileListScanEngine();
  void ChangeFileListViewMode(int index);
  void SetUIAnimationMode(UIAnimationMode mode);
  void CloseSplashScreenInUI();
  void ChangeFileListViewModeDisplay(int index);

protected:
  void timerEvent(QTimerEvent *event) override;

private:
  void connectWorker();
  void setFilterWidgetsEnabled(bool enabled);
  QProgressDialog *newBusyDialog(const QString &text, int maximum);
  void closeWaitDialog();
  // Lets go of everything that shows a record of the current tree: the rows,
  // their background readers, the folder items and the signals still queued
  // with record addresses. Runs before the tree is freed.
  void forgetTree();
  // Frees what the finished scan left so a new one can start from nothing.
  void releaseScan();
  void runRecoveryDialog();
  void showUsedTime();
  // Adds rows for the shown folder's files that have none yet, a share at a
  // time.
  void addShownFolderRows();
  // After a scan with no folder chosen, shows the first folder holding files.
  void showFirstFolderFiles();

  RdkDataRecoveryWizard *m_wizard;
  QPointer<QProgressDialog> m_waitDialog;
  int m_timerId = 0;
  QVector<VFSFileNode *> m_filterResults;
  QByteArray m_splitterState;
  bool m_filterActive = false;
  bool m_paused = false;
  QMovie *m_movie;
  int m_usedSeconds = 0;
  std::function<qint64()> m_clock;
  qint64 m_clockStartMs = 0;
  qint64 m_pausedMs = 0;
  qint64 m_pausedSinceMs = -1;
  QTimer m_rowTimer;
  QString m_lastFilter;
  QPointer<QDialog> m_partitionSplash;
  bool m_workerConnected = false;
};
