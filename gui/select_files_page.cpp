/*
 * Drives a scan and shows what it finds: initializePage() connects the worker and starts it,
 * progress arrives through queued signals, and found files and folders arrive through signals sent
 * on this thread. The table, the folder tree and the filter results hold plain pointers to file
 * records. Before another scan, releaseScan() therefore ends the worker and lets the wizard free
 * the records, and the wizard's signal makes forgetTree() drop those pointers first. Recovery runs
 * on the same worker, so OnRecoverBtn() ends a running scan before it opens the dialog.
 */
#include "gui/select_files_page.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressDialog>
#include <QReadLocker>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <climits>
#include <memory>

#include "engine/file_name_search.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_thread.h"
#include "engine/vfs_tree.h"
#include "engine/volume.h"
#include "gui/check_box_header.h"
#include "gui/deep_scan_notifier.h"
#include "gui/interaction_hooks.h"
#include "gui/message_helper.h"
#include "gui/progress_bar_style.h"
#include "gui/recovered_result_dialog.h"
#include "gui/recovery_wizard.h"

namespace {

// The bar's full length; one unit is a hundredth of a percent, so 2500 stands for a quarter.
constexpr int kProgressMaximum = 10000;
// Updates that only say "still going" move the bar up to here and no further.
constexpr int kCreepLimit = 500;

qint64 monotonicMs()
{
  // Started by the first call, so only the difference between two readings means anything. Unlike
  // the time of day, it does not jump when the system clock is set.
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

// Forgotten first, so nothing reaches the window while it goes.
template <typename Window>
void closeAndForget(QPointer<Window> &kept)
{
  // The pointer is null if the window was already deleted elsewhere, and then nothing is done. The
  // window is deleted at once, not later, so this must not be called from inside one of its own
  // event handlers.
  Window *window = kept;
  kept = nullptr;
  if (window == nullptr)
    return;
  window->close();
  delete window;
}

}  // namespace

RdkPageSelectFiles::RdkPageSelectFiles(RdkDataRecoveryWizard *wizard)
    : RdkPageBase(wizard), m_wizard(wizard),
      m_movie(new QMovie(QStringLiteral(":/Resources/progressAnimation.gif"), QByteArray(), this)),
      m_clock(monotonicMs)
{
  ui.setupUi(this);
  ui.m_viewmodeComboBox->setCurrentIndex(0);
  ui.m_dirList->setColumnCount(1);
  ui.m_dirList->setHeaderHidden(false);
  ui.m_dirList->setHeaderLabel(QStringLiteral(" "));
  ui.m_dirList->setFileTable(ui.m_fileListWidget);
  ui.progressBar->setStyleSheet(progressBarStyleSheet());
  ui.progressBar->setFormat(QStringLiteral("%v/%m"));
  ui.progressBar->setMaximum(kProgressMaximum);
  ui.m_movielabel->setMovie(m_movie);
  // An interval of 0 fires as soon as the event loop has handled what is waiting, so long listings
  // leave room for clicks and repaints.
  m_rowTimer.setSingleShot(true);
  m_rowTimer.setInterval(0);
  connect(&m_rowTimer, &QTimer::timeout, this, &RdkPageSelectFiles::addShownFolderRows);

  connect(ui.m_viewmodeComboBox, QOverload<int>::of(&QComboBox::activated), this,
          &RdkPageSelectFiles::ChangeFileListViewMode);
  connect(ui.m_fileListWidget, &RdkFastTableWidget::ChangeFileListViewModeDisplay, this,
          &RdkPageSelectFiles::ChangeFileListViewModeDisplay);
  connect(ui.m_dirList, &RdkFolderTreeWidget::SetCurrentRootInPageFiles, this,
          &RdkPageSelectFiles::SetCurrentRootInPageFiles);
  connect(ui.m_pause, &QPushButton::clicked, this, &RdkPageSelectFiles::OnPauseBtn);
  connect(ui.m_stop, &QPushButton::clicked, this, &RdkPageSelectFiles::OnStopBtn);
  connect(ui.m_applyFilter, &QPushButton::clicked, this, &RdkPageSelectFiles::OnFilterApplyBtn);
  connect(ui.m_clearFilter, &QPushButton::clicked, this, &RdkPageSelectFiles::OnClearFilterBtn);
  // Wizard and page share a thread, so this slot runs inside the emit and has finished before the
  // records are freed.
  connect(wizard, &RdkDataRecoveryWizard::jobReleasing, this, &RdkPageSelectFiles::forgetTree);
  connect(wizard, &RdkDataRecoveryWizard::jobHeldByBox, this, &RdkPageSelectFiles::holdClock);
  connect(wizard, &RdkDataRecoveryWizard::SetFileListScanEngine, this, &RdkPageSelectFiles::SetFileListScanEngine);
  // The wizard's buttons are connected here and not in initializePage(), which may run more than
  // once and would add a further call per click.
  if (QAbstractButton *recover = wizard->button(QWizard::CustomButton1))
    connect(recover, &QAbstractButton::clicked, this, &RdkPageSelectFiles::OnRecoverBtn);
  if (QAbstractButton *deepScan = wizard->button(QWizard::CustomButton2))
    connect(deepScan, &QAbstractButton::clicked, this, &RdkPageSelectFiles::OnPerformDeepScanBtn);
}

void RdkPageSelectFiles::initializePage()
{
  const QPixmap watermark = pixmap(QWizard::WatermarkPixmap);
  // A white strip one pixel wide replaces the side picture, leaving its room to the lists. The
  // lower limit of 1 keeps the pixmap valid when there is no picture and the height is 0.
  QPixmap blank(1, qMax(1, watermark.height()));
  blank.fill(Qt::white);
  setPixmap(QWizard::WatermarkPixmap, blank);

  m_paused = false;
  const int width = parentWidget() ? parentWidget()->width() : this->width();
  // A third for the folders and two for the files: a width of 900 gives 300 and 600.
  ui.splitter->setSizes({width / 3, 2 * (width / 3)});

  if (QAbstractButton *recover = m_wizard->button(QWizard::CustomButton1))
    recover->setVisible(true);
  setFilterWidgetsEnabled(false);
  ui.m_pause->setEnabled(true);
  ui.m_stop->setEnabled(true);

  Volume *volume = m_wizard->selectedVolume();
  QString header;
  if (volume != nullptr && volume->kind() == VolumePartition)
    header = QStringLiteral("(%1)[%2]").arg(RdkDRMessageHelper::shownRootText(volume->rootPath()),
                                            RdkDRMessageHelper::shownLabel(volume->name()));
  else if (volume != nullptr)
    header = volume->name();
  ui.m_dirList->setHeaderLabel(header);
  // The widgets get the addresses of the job's own members, which live as long as the wizard. A
  // new scan empties and refills them, so the pointers stay good.
  ui.m_dirList->setCheckedFiles(&m_wizard->job().checkedFiles);
  ui.m_dirList->setTree(&m_wizard->job().tree);
  ui.m_fileListWidget->setEngines(&m_wizard->job().engines);
  ui.m_dirList->setWizardMode(m_wizard->mode());

  // Shown again after a scan: that scan's tree goes the one way it may.
  if (m_wizard->rootFolder() != nullptr)
    releaseScan();
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  // Set only after releaseScan(), which has waited for the earlier scan to leave the worker.
  worker->setMode(m_wizard->mode() == WizardModePartition ? RecoveryThreadPartitionRecovery : RecoveryThreadScan);
  connectWorker();

  // Shown only when partitions are really searched for, not when a saved result is loaded.
  // connectWorker() uses the same condition for the signal that closes it, so the two must be
  // changed together.
  if (m_wizard->mode() == WizardModePartition && !m_wizard->loadSavedResult()) {
    auto *splash = new QDialog(this, Qt::SplashScreen);
    auto *layout = new QVBoxLayout(splash);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *text = new QLabel(tr("Searching for lost partitions and rebuilding partition table.\n"
                               "A Deep Scan may take 3+ hours or more. Please wait ..."),
                            splash);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    splash->setMinimumSize(500, 60);
    splash->show();
    m_partitionSplash = splash;
  }

  ui.progressBar->setValue(ui.progressBar->minimum());
  worker->resetForNewJob();
  worker->start();
  // The end of the scan is delivered on this thread, and so not before this method returns to the
  // event loop; even a very short scan finds its clock running.
  SetUIAnimationMode(UIAnimationStart);
}

void RdkPageSelectFiles::connectWorker()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  // Shown again (the wizard restarted): the connections stay single.
  if (m_workerConnected) {
    // This drops what goes from the worker to the page and to the folder tree. The connection in
    // the other direction, from the page to the worker, stays, and is therefore made with the
    // unique flag below.
    disconnect(worker, nullptr, this, nullptr);
    disconnect(worker, nullptr, ui.m_dirList, nullptr);
  }
  m_workerConnected = true;

  // Progress and steps come from the worker; the found files, the top
  // folders and the scan's end are sent on this thread (see RdkRecoveryThread).
  connect(worker, &RdkRecoveryThread::updateProgressBarInThread, this, &RdkPageSelectFiles::updateProgressBarInUI,
          Qt::QueuedConnection);
  connect(worker, &RdkRecoveryThread::updateRestTimeInThread, this, &RdkPageSelectFiles::updateRestTimeInUI,
          Qt::QueuedConnection);
  connect(worker, &RdkRecoveryThread::displayInitProgressDlg, this, &RdkPageSelectFiles::displayInitProgressDlg,
          Qt::QueuedConnection);
  Volume *volume = m_wizard->selectedVolume();
  ui.m_dirList->setRootText(QString());
  // The kind of volume decides how found folders enter the tree. A partition with a device path of
  // its own is shown under its root path; a whole disk or a partition without a letter uses the
  // image variant and has no root text.
  if (volume != nullptr && volume->kind() == VolumePartition && volume->devicePath() != QLatin1String(kNoLetter)) {
    ui.m_dirList->setRootText(volume->rootPath());
    connect(worker, &RdkRecoveryThread::updateDirTreeInThread, ui.m_dirList, &RdkFolderTreeWidget::updateDirTreeInUI,
            Qt::DirectConnection);
  } else if (volume != nullptr) {
    connect(worker, &RdkRecoveryThread::updateDirTreeInThread, ui.m_dirList,
            &RdkFolderTreeWidget::updateDirTreeForImageInUI, Qt::DirectConnection);
  }
  connect(worker, &RdkRecoveryThread::updateFileListInThread, this, &RdkPageSelectFiles::updateFileListInUI,
          Qt::DirectConnection);
  connect(worker, &RdkRecoveryThread::FinishScanningInThread, this, &RdkPageSelectFiles::FinishScanningInUI,
          Qt::DirectConnection);
  connect(worker, &RdkRecoveryThread::StopScanningInThread, this, &RdkPageSelectFiles::StopScanningInUI,
          Qt::DirectConnection);
  connect(worker, &RdkRecoveryThread::updateProgressStepsDesLabelInThread, this,
          &RdkPageSelectFiles::updateProgressStepsDesLabelInUI, Qt::QueuedConnection);
  connect(worker, &RdkRecoveryThread::updateTopLevelItemNameInThread, ui.m_dirList,
          &RdkFolderTreeWidget::updateTopLevelItemNameInUI, Qt::DirectConnection);
  // The worker object lives on this thread; the slot only hands the folder
  // to the running engine.
  connect(this, &RdkPageSelectFiles::SetCurrentRootInPageFiles, worker, &RdkRecoveryThread::SetCurrentRootInRecThread,
          static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
  if (m_wizard->mode() == WizardModePartition && !m_wizard->loadSavedResult())
    connect(worker, &RdkRecoveryThread::CloseSplashScreenInThread, this, &RdkPageSelectFiles::CloseSplashScreenInUI,
            Qt::QueuedConnection);
}

// Keeps the scan clock as a start time, the sum of finished pauses and the start of a pause still
// open, or -1 for none. Started at 1000 ms, paused at 5000 and resumed at 8000, it has 3000 ms of
// pauses; at 11000 it shows 11000 - 1000 - 3000 = 7000 ms, 7 seconds.
void RdkPageSelectFiles::SetUIAnimationMode(UIAnimationMode mode)
{
  switch (mode) {
  case UIAnimationStart:
    m_movie->start();
    m_usedSeconds = 0;
    m_clockStartMs = m_clock();
    m_pausedMs = 0;
    m_pausedSinceMs = -1;
    // A timer left from an earlier start would go on firing under an id nobody remembers.
    if (m_timerId != 0)
      killTimer(m_timerId);
    m_timerId = startTimer(1000);
    break;
  case UIAnimationPause:
    m_movie->setPaused(true);
    // A second pause keeps the first moment, otherwise the time between the two would count as
    // scanning.
    if (m_pausedSinceMs < 0)
      m_pausedSinceMs = m_clock();
    break;
  case UIAnimationResume:
    m_movie->setPaused(false);
    // A resume without an open pause adds nothing.
    if (m_pausedSinceMs >= 0) {
      m_pausedMs += m_clock() - m_pausedSinceMs;
      m_pausedSinceMs = -1;
    }
    break;
  case UIAnimationStop:
    m_movie->stop();
    // The last tick may be almost a second old, so the time is written once more. If the clock was
    // stopped before, as after the Stop button, the shown time is left alone when the scan's end
    // stops it again.
    if (m_timerId != 0) {
      killTimer(m_timerId);
      showUsedTime();
    }
    m_timerId = 0;
    break;
  }
}

void RdkPageSelectFiles::timerEvent(QTimerEvent *event)
{
  if (event->timerId() != m_timerId) {
    RdkPageBase::timerEvent(event);
    return;
  }
  if (m_paused)
    return;
  showUsedTime();
}

void RdkPageSelectFiles::showUsedTime()
{
  // Wall time less the pauses: a tick the window could not take in time is
  // not a second lost.
  const qint64 now = m_pausedSinceMs >= 0 ? m_pausedSinceMs : m_clock();
  // Whole seconds, rounded down: 7999 ms shows as 7. A negative result is raised to 0.
  m_usedSeconds = static_cast<int>(qMax<qint64>(0, now - m_clockStartMs - m_pausedMs) / 1000);
  ui.m_usedTime->setText(RdkDRMessageHelper::secondsToText(uint(m_usedSeconds)));
}

void RdkPageSelectFiles::updateRestTimeInUI(uint seconds)
{
  ui.m_restTime->setText(RdkDRMessageHelper::secondsToText(seconds));
}

void RdkPageSelectFiles::updateProgressStepsDesLabelInUI(int kind, QString name)
{
  QString text;
  if (kind == 0)
    text = tr("Scanning partitions in %1.").arg(name);
  else if (kind == 1)
    text = tr("Scanning files in %1.").arg(name);
  // A kind other than 0 and 1 leaves the text empty and so clears the label.
  ui.ProgressStepsDes->setText(text);
}

void RdkPageSelectFiles::updateProgressBarInUI(int value, bool absolute)
{
  QProgressBar *bar = ui.progressBar;
  // Relative updates add one unit each until the bar stands at 500 of 10000, that is 5 percent.
  // Absolute ones only move it forward: at 300, a value of 250 is ignored and 400 is taken, while
  // 0 sets it back for a new step.
  if (!absolute) {
    if (bar->value() < kCreepLimit)
      bar->setValue(bar->value() + 1);
  } else if (value == 0) {
    bar->setValue(0);
  } else if (value > bar->value()) {
    bar->setValue(value);
  }
}

// A maximum of 0 makes the bar run without a percentage. The page is the parent, but callers close
// or delete the dialog sooner.
QProgressDialog *RdkPageSelectFiles::newBusyDialog(const QString &text, int maximum)
{
  auto *dialog = new QProgressDialog(text, QString(), 0, maximum, this,
                                     Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  dialog->setCancelButton(nullptr);
  // Without these two, reaching the maximum would reset and hide the dialog while its caller still
  // uses it.
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  // QProgressDialog otherwise waits some seconds before it appears.
  dialog->setMinimumDuration(0);
  dialog->setStyleSheet(progressBarStyleSheet());
  // Shown, not run: the worker's queued close must never delete a dialog
  // whose own event loop is on the stack.
  dialog->setWindowModality(Qt::WindowModal);
  return dialog;
}

void RdkPageSelectFiles::displayInitProgressDlg(QString text, bool show)
{
  // A close request with no dialog open does nothing, and a second request to show keeps the
  // dialog and the text already there.
  if (!show) {
    closeWaitDialog();
    return;
  }
  if (m_waitDialog)
    return;
  m_waitDialog = newBusyDialog(text, 0);
  m_waitDialog->show();
}

void RdkPageSelectFiles::closeWaitDialog()
{
  closeAndForget(m_waitDialog);
}

void RdkPageSelectFiles::updateFileListInUI(QString, quint8, VFSFolderId folder)
{
  // Id 0 means no folder is shown. Files of other folders need no row now, since opening a folder
  // lists it from the tree. With a filter active the table holds search results, which a folder's
  // rows must not mix with.
  const VFSFolderId shown = RdkFolderTreeWidget::folderIdOf(ui.m_dirList->currentFolderItem());
  if (shown == 0 || shown != folder || m_filterActive)
    return;
  addShownFolderRows();
}

void RdkPageSelectFiles::addShownFolderRows()
{
  // The call may come from a signal while a pass is still scheduled. This pass does that work, and
  // a new one is scheduled below if files are left.
  m_rowTimer.stop();
  QTreeWidgetItem *current = ui.m_dirList->currentFolderItem();
  const VFSTree *tree = ui.m_dirList->tree();
  if (current == nullptr || tree == nullptr || m_filterActive)
    return;
  // The signal is queued: the folder may have grown by more than one file
  // since, and a listing made meanwhile may hold this file already. The rows
  // are exactly the folder's first files, so the ones past them are new.
  RdkFastTableWidget *table = ui.m_fileListWidget;
  // The worker may add files while the window reads, so the lock is held until the last row of
  // this pass is made.
  QReadLocker lock(&tree->lock());
  VFSDirNode *shown = ui.m_dirList->folderOf(current);
  if (shown == nullptr)
    return;
  // The table may be sorted in any order, because only the number of its rows is used: with 40
  // rows and 45 files, the files at index 40 to 44 are new. This holds as long as each file of the
  // folder has exactly one row.
  const int files = shown->fileCount();
  if (table->rowCount() >= files)
    return;
  // A folder that filled faster than the window could follow gets its rows
  // a share at a time, between the window's other work.
  const int last = qMin(files, table->rowCount() + kRowsPerPass);
  const QString path = shown->fullPath();
  // With sorting on, a row could move to another place as soon as its first cell is filled.
  // Switching it on again sorts the table once for the whole pass.
  table->setSortingEnabled(false);
  for (int index = table->rowCount(); index < last; index++) {
    VFSFileNode *file = shown->fileAt(index);
    table->addFileRow(path, file->name, file->modificationTime, file->size, file);
  }
  table->setSortingEnabled(true);
  if (last < files)
    m_rowTimer.start();
}

void RdkPageSelectFiles::showFirstFolderFiles()
{
  // A folder the user has already opened, or an active filter, is not replaced.
  if (ui.m_dirList->currentFolderItem() != nullptr || m_filterActive)
    return;
  if (QTreeWidgetItem *first = ui.m_dirList->firstFolderWithFiles())
    ui.m_dirList->showFolder(first);
}

void RdkPageSelectFiles::SetFileListScanEngine()
{
  ui.m_fileListWidget->setScanEngine(m_wizard->currentEngine());
}

void RdkPageSelectFiles::ChangeFileListViewMode(int index)
{
  if (index == 0)
    ui.m_fileListWidget->onChangeToListMode();
  else if (index == 1)
    ui.m_fileListWidget->onChangeToThumbnailMode();
}

void RdkPageSelectFiles::ChangeFileListViewModeDisplay(int index)
{
  // The combo box's activated signal comes only from the user, so setting the index here does not
  // call ChangeFileListViewMode() again.
  ui.m_viewmodeComboBox->setCurrentIndex(index);
}

void RdkPageSelectFiles::setFilterWidgetsEnabled(bool enabled)
{
  ui.m_filterLineEdit->setEnabled(enabled);
  ui.m_applyFilter->setEnabled(enabled);
  ui.m_clearFilter->setEnabled(enabled);
}

void RdkPageSelectFiles::OnPauseBtn()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  if (!m_paused) {
    worker->Pause(true);
    m_paused = true;
    ui.m_pause->setIcon(QIcon(QStringLiteral(":/Resources/Player Play.png")));
    // The filter is offered while the scan stands still or is over. An active filter keeps new
    // rows out of the table, so going on with the scan clears it in the other branch.
    setFilterWidgetsEnabled(true);
    SetUIAnimationMode(UIAnimationPause);
  } else {
    worker->Pause(false);
    m_paused = false;
    ui.m_pause->setIcon(QIcon(QStringLiteral(":/Resources/Pause-Normal-icon.png")));
    setFilterWidgetsEnabled(false);
    OnClearFilterBtn();
    SetUIAnimationMode(UIAnimationResume);
  }
}

// Holds only the clock and the animation; pausing the worker is up to the caller. A timer id of 0
// means that no scan is being timed.
void RdkPageSelectFiles::holdClock(bool held)
{
  // A pause of the user's own has stopped the clock already.
  if (m_paused || m_timerId == 0)
    return;
  SetUIAnimationMode(held ? UIAnimationPause : UIAnimationResume);
}

bool RdkPageSelectFiles::OnStopBtn()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  // Remembered so that a no restores what was there: a scan the user had paused stays paused, and
  // one that was running goes on. The result tells OnRecoverBtn() whether the scan was given up.
  const bool pausedByUser = m_paused;
  if (!pausedByUser) {
    worker->Pause(true);
    holdClock(true);
  }
  const int answer = RdkDRMessageHelper::askQuestion(tr("It's scanning deleted files.  Are you sure to stop?"), this);
  if (answer != QMessageBox::Ok) {
    if (!pausedByUser) {
      worker->Pause(false);
      holdClock(false);
    }
    return false;
  }
  // The worker has to pass its gate to see the stop.
  worker->Pause(false);
  m_paused = false;
  ui.m_pause->setIcon(QIcon(QStringLiteral(":/Resources/Pause-Normal-icon.png")));
  worker->Stop();
  // The clock stops at the user's answer, not when the worker gets out. The time the question was
  // open is left out, because the clock has been on hold since before it.
  SetUIAnimationMode(UIAnimationStop);
  setFilterWidgetsEnabled(true);
  return true;
}

void RdkPageSelectFiles::FinishScanningInUI()
{
  SetUIAnimationMode(UIAnimationStop);
  const ScanSummary &totals = m_wizard->scanTotals();
  const bool failed = !totals.failure.isEmpty();
  // Offered after a fast scan of this run in files mode, a stopped one included, but not after a
  // failure, a deep scan or a loaded result.
  if (m_wizard->mode() == WizardModeFiles && !m_wizard->loadSavedResult() && !m_wizard->deepScan() && !failed)
    if (QAbstractButton *deepScan = m_wizard->button(QWizard::CustomButton2))
      deepScan->setVisible(true);
  // The page takes its final state before any message box opens, so buttons, summary and list are
  // right behind the box.
  StopScanningInUI();
  // A stopped scan keeps its bar where it stopped and says so in its summary.
  if (totals.stopped)
    return;
  if (failed) {
    RdkDRMessageHelper::showError(tr("The scan could not be done.\n%1").arg(totals.failure), QString(), this);
    return;
  }
  // Nor is a saved result that came back only in part a finished one.
  if (m_wizard->loadSavedResult() && m_wizard->job().savedResult.damaged) {
    RdkDRMessageHelper::showWarning(damagedResultText(m_wizard->job().savedResult), this);
    return;
  }
  // Only a scan that was neither stopped nor failed, and a result read back whole, fills the bar.
  ui.progressBar->setValue(ui.progressBar->maximum());
  QString note = tr("Finish scanning!");
  // The count is 64 bits wide while the plural form of tr() takes an int, so it is capped:
  // anything above 2147483647 is shown as that number.
  const quint64 readErrors = m_wizard->recoveryThread()->lastJobReadErrors();
  if (readErrors != 0)
    note += QLatin1Char('\n') + tr("%n sector(s) of the disk could not be read; they were read as zeros.", "",
                                   static_cast<int>(qMin<quint64>(readErrors, INT_MAX)));
  RdkDRMessageHelper::showNote(note, this);
}

void RdkPageSelectFiles::StopScanningInUI()
{
  // A scan that ended while paused must not leave the job's gate closed for the next one.
  if (m_paused) {
    m_wizard->recoveryThread()->Pause(false);
    ui.m_pause->setIcon(QIcon(QStringLiteral(":/Resources/Pause-Normal-icon.png")));
    SetUIAnimationMode(UIAnimationResume);
  }
  m_paused = false;
  ui.m_pause->setEnabled(false);
  ui.m_stop->setEnabled(false);
  // The damage report belongs to a loaded result, so it is looked at only when this job loaded
  // one; it then replaces the usual summary.
  const bool damaged = m_wizard->loadSavedResult() && m_wizard->job().savedResult.damaged;
  QString summary = damaged ? damagedResultText(m_wizard->job().savedResult) : scanSummaryText(m_wizard->scanTotals());
  if (m_wizard->job().keptSavedResult)
    summary += QLatin1Char('\n') + tr("The saved result of the last finished scan was kept.");
  ui.ProgressStepsDes->setText(summary);
  setFilterWidgetsEnabled(true);
  // OnPerformDeepScanBtn() turns the text back to Cancel when it starts another scan.
  m_wizard->setButtonText(QWizard::CancelButton, tr("&Finish"));
  // Whatever was found is in view without a click.
  showFirstFolderFiles();
}

QString RdkPageSelectFiles::scanSummaryText(const ScanSummary &totals)
{
  // A file-system listing also finds live files: the count is of files, not
  // of deleted ones.
  const QString count = QString::number(totals.filesFound);
  const QString size = RdkDRMessageHelper::sizeToText(totals.totalBytes, 2);
  // One of three first sentences is used, and a failure outranks a stop. The notes on scan limits
  // follow, each on a line of its own.
  QString text = totals.stopped ? tr("Scanning was stopped. %1 files were found, totally %2.").arg(count, size)
                                 : tr("Scanning is finished. %1 files were found, totally %2.").arg(count, size);
  if (!totals.failure.isEmpty())
    text = tr("Scanning failed: %1 %2 files were found, totally %3.").arg(totals.failure, count, size);
  if (totals.fastScanLimited)
    text += QLatin1Char('\n') + tr("The fast scan searched only the first 10 GB of this volume.");
  if (totals.folderEntriesUnreadable)
    text += QLatin1Char('\n') +
            tr("Some folder entries could not be read, so the space no listed file uses was searched as well.");
  return text;
}

QString RdkPageSelectFiles::damagedResultText(const SavedResultLoad &load)
{
  const QString read = QString::number(load.filesRead);
  // With 100 files saved and 60 read, the text says 60 of 100. If the saved count is not larger
  // than the read one, it cannot tell how many are missing, so only the read count is named.
  const QString text =
      load.filesSaved > load.filesRead
          ? tr("The saved result is damaged: only %1 of its %2 files could be read back.")
                .arg(read, QString::number(load.filesSaved))
          : tr("The saved result is damaged: %1 of its files could be read back, others may be missing.").arg(read);
  return text + QLatin1Char('\n') + tr("Scan the drive again to find them all.");
}

void RdkPageSelectFiles::OnFilterApplyBtn()
{
  const QString text = ui.m_filterLineEdit->text();
  // An empty text or the one already applied, whatever its case, does nothing: after "Photo",
  // "photo" starts no new search.
  if (text.isEmpty() || text.compare(m_lastFilter, Qt::CaseInsensitive) == 0)
    return;
  // Only the first filter saves the splitter. A second one, applied on top, would save the
  // collapsed layout, and clearing it could not bring the folders back.
  if (!m_filterActive) {
    m_splitterState = ui.splitter->saveState();
    ui.splitter->setChildrenCollapsible(true);
    ui.splitter->setSizes({0, ui.splitter->width()});
    m_filterActive = true;
    ui.m_dirList->setFilterResults(&m_filterResults);
  }
  m_lastFilter = text;

  RdkFastTableWidget *table = ui.m_fileListWidget;
  // The table lets go of the old results before their list is emptied. It also has to be empty
  // during the search, because setValue() on a modal QProgressDialog processes events.
  table->releaseFiles();
  m_filterResults.clear();
  table->restartThumbnailLoader();

  // The pointer deletes the dialog when the method ends, ahead of the page that is its parent.
  const std::unique_ptr<QProgressDialog> dialog(newBusyDialog(QString(), 100));
  dialog->show();
  m_filterResults = findFilesByName(m_wizard->job().foundFiles, text, [&dialog](int percent) { dialog->setValue(percent); });
  table->setSortingEnabled(false);
  int ticked = 0;
  for (VFSFileNode *file : qAsConst(m_filterResults)) {
    // A record without a parent folder is listed with an empty path.
    table->addFileRow(file->parent ? file->parent->fullPath() : QString(), file->name, file->modificationTime,
                      file->size, file);
    ticked += file->checked ? 1 : 0;
  }
  table->setSortingEnabled(true);
  // The header box is ticked only if every result is: 3 of 3 ticks it, 2 of 3 does not, and an
  // empty result leaves it clear.
  table->checkBoxHeader()->setChecked(!m_filterResults.isEmpty() && ticked == m_filterResults.size());
  if (m_wizard->job().foundFiles.size() > 0) {
    table->startThumbnailWorkers();
    table->onScrollOnVertical(0);
  }
  dialog->setValue(100);
}

void RdkPageSelectFiles::OnClearFilterBtn()
{
  // Resuming and the deep scan call this without asking whether a filter is on, so it has to do
  // nothing then.
  if (!m_filterActive)
    return;
  m_lastFilter.clear();
  m_filterActive = false;
  ui.m_dirList->setFilterResults(nullptr);
  ui.splitter->restoreState(m_splitterState);
  ui.splitter->setChildrenCollapsible(false);
  ui.m_filterLineEdit->clear();
  // The table is filled from the current folder again, or with id 0 if there is none, before the
  // results are emptied, so its rows do not point at a cleared result list. Files found while the
  // filter was on appear now.
  ui.m_fileListWidget->showFolderFiles(ui.m_dirList->tree(),
                                       RdkFolderTreeWidget::folderIdOf(ui.m_dirList->currentFolderItem()));
  m_filterResults.clear();
}

void RdkPageSelectFiles::forgetTree()
{
  // The timer goes first, so no pass can add rows again from a tree that is about to be freed.
  // Then the views drop their rows, engine, results and folders.
  m_rowTimer.stop();
  ui.m_fileListWidget->releaseFiles();
  ui.m_fileListWidget->setScanEngine(nullptr);
  m_filterResults.clear();
  ui.m_dirList->clearFolders();
  // What the last worker queued and nobody has seen yet names records of the
  // tree about to go.
  if (RdkRecoveryThread *worker = m_wizard->recoveryThread())
    worker->discardQueuedFileSignals();
  // Slot calls already queued for the page and the folder tree are thrown away, progress included;
  // delivered later, they would speak of the old scan while the next one runs.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  QCoreApplication::removePostedEvents(ui.m_dirList, QEvent::MetaCall);
}

// Ends the current scan and frees its results, in a fixed order: stop, wait, deliver what is still
// queued, then release. The release requires that no job runs.
void RdkPageSelectFiles::releaseScan()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  if (worker->isRunning()) {
    // The gate is opened even if the page does not think it paused, since a worker held there
    // would never return and the wait below would not end.
    worker->Pause(false);
    m_paused = false;
    worker->Stop();
  }
  worker->wait();
  // What the stopped scan said on its way out, its end too, is taken in
  // now: left queued, it would reach the page while the next scan runs.
  QCoreApplication::sendPostedEvents();
  worker->flushFileSignals();
  // The request that would have closed this dialog may never come from a stopped worker.
  closeWaitDialog();
  m_wizard->releaseScanResults();
}

bool RdkPageSelectFiles::OnPerformDeepScanBtn()
{
  RdkDeepScanNotifier notifier(this, m_wizard->scanTotals().filesFound);
  // Until the user accepts, nothing has been changed, so the old results stay on show.
  if (uiHooks().execDialog(notifier) != QDialog::Accepted)
    return false;

  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  m_wizard->setDeepScan(1);
  worker->setMode(RecoveryThreadScan);
  if (QAbstractButton *deepScan = m_wizard->button(QWizard::CustomButton2))
    deepScan->setVisible(false);

  // A filter left in place would hide the new tree and keep new rows out.
  OnClearFilterBtn();
  m_usedSeconds = 0;
  ui.m_usedTime->setText(QStringLiteral("00:00:00"));
  // This also resets the worker for the new job, by way of the wizard, so start() below needs no
  // reset of its own. The bar and buttons are set after it, because the signals delivered inside
  // it can still change them.
  releaseScan();
  ui.progressBar->setValue(0);
  ui.m_pause->setEnabled(true);
  ui.m_stop->setEnabled(true);
  setFilterWidgetsEnabled(false);

  m_wizard->setButtonText(QWizard::CancelButton, tr("&Cancel"));
  worker->start();
  SetUIAnimationMode(UIAnimationStart);
  return true;
}

void RdkPageSelectFiles::OnRecoverBtn()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  // If the user decides not to stop the scan, the recovery is dropped too and the scan goes on.
  if (worker->isRunning()) {
    if (!OnStopBtn())
      return;
    // The recovery runs on the same worker, which must have left the scan;
    // what the scan reported on its way out is shown first.
    worker->wait();
    // Everything the worker said, in the order it said it: the step label
    // and the progress come before the scan's end.
    QCoreApplication::sendPostedEvents();
    worker->flushFileSignals();
  }
  // Ticks are looked at only after the scan has ended and its last signals were taken in.
  if (m_wizard->job().checkedFiles.isEmpty()) {
    RdkDRMessageHelper::showNote(tr("Please select the files or directories you want to recover."), this);
    return;
  }
  runRecoveryDialog();
}

void RdkPageSelectFiles::runRecoveryDialog()
{
  // The dialog checks the target and starts the worker in recovery mode.
  RdkRecoveredResultDlg dialog(m_wizard);
  // The dialog is a local object, so it and its connections to the worker are gone when this
  // method returns.
  uiHooks().execDialog(dialog);
}

void RdkPageSelectFiles::CloseSplashScreenInUI()
{
  // The call is queued and may find the splash already gone; the helper then does nothing.
  closeAndForget(m_partitionSplash);
}
