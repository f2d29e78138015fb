/*
 * Runs one task around a single worker and the job it reads, from building both in the constructor
 * to freeing them when the user leaves. Leaving goes through done(), which asks first, then
 * cancels, waits, deletes the worker and only then frees the job, because the worker holds a
 * pointer into it; the destructor keeps the same order. Scan results are freed in
 * releaseScanResults(), which emits jobReleasing() first so that pages drop their pointers before
 * the engines and the tree go.
 */
#include "gui/recovery_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include "disk/io/lists.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "gui/engine_message.h"
#include "gui/interaction_hooks.h"

RdkDataRecoveryWizard::RdkDataRecoveryWizard(const QString &picturePath, const QString &title, QWidget *parent)
    : RdkWizardBase(picturePath, title, parent)
{
  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->setContentsMargins(11, 11, 11, 18);
  refreshVolumes();

  m_job.wizardMode = 5;
  m_job.engines.setCreator(uiHooks().engineCreator());
  m_recoveryThread = new RdkRecoveryThread(&m_job, this);
  // Called on the worker: the signal reaches the page queued.
  m_job.currentEngineChanged = [this](RecoveryEngine *) { emit SetFileListScanEngine(); };

  setWizardStyle(QWizard::ClassicStyle);
  setOptions(options() | QWizard::NoBackButtonOnLastPage);
  setButtonLayout({QWizard::CustomButton2, QWizard::Stretch, QWizard::BackButton, QWizard::NextButton,
                   QWizard::CustomButton1, QWizard::CancelButton});
  setButtonText(QWizard::CustomButton1, tr("&Recover"));
  setButtonText(QWizard::BackButton, tr("<&Back"));
  setButtonText(QWizard::NextButton, tr("&Next>"));
  setButtonText(QWizard::CancelButton, tr("&Cancel"));
  setButtonText(QWizard::CustomButton2, tr("Can Not find your files?  Try Deep Scan."));
  QAbstractButton *deepScan = button(QWizard::CustomButton2);
  deepScan->setIcon(QIcon(QStringLiteral(":/Resources/deep_scan.png")));
  deepScan->setIconSize(QSize(26, 26));
  deepScan->setMinimumHeight(30);
  deepScan->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
  deepScan->setStyleSheet(QStringLiteral("color: rgb(255, 12, 12);"));
  // Both custom buttons start hidden. The files page shows Recover when it opens, and Deep Scan
  // once a fast scan has ended.
  button(QWizard::CustomButton1)->hide();
  deepScan->hide();
  setAttribute(Qt::WA_DeleteOnClose);
  // Embedded in the main window rather than a window of its own.
  setWindowFlags(Qt::Widget);

  // Sent on this thread; a worker held by the message waits until this returns.
  connect(m_recoveryThread, &RdkRecoveryThread::displayEngineMessageDlgInThread, this,
          &RdkDataRecoveryWizard::displayEngineMessageDlgInUI, Qt::DirectConnection);
}

RdkDataRecoveryWizard::~RdkDataRecoveryWizard()
{
  // The worker reads the job, which dies with this object: it goes first.
  if (m_recoveryThread != nullptr) {
    cancelJobAndWait();
    delete m_recoveryThread;
    m_recoveryThread = nullptr;
  }
  releaseJob();
}

void RdkDataRecoveryWizard::refreshVolumes()
{
  // The old manager is destroyed before the new one is built; a single reset(new ...) would build
  // the second while the first still exists.
  m_volumes.reset();
  m_volumes.reset(uiHooks().newVolumeManager());
}

void RdkDataRecoveryWizard::setCurrentEngine(RecoveryEngine *engine)
{
  m_job.currentEngine = engine;
  emit SetFileListScanEngine();
  // Events are processed only for a call on the wizard's own thread; from another thread the
  // signal alone has to do.
  if (QThread::currentThread() == thread())
    QApplication::processEvents();
}

void RdkDataRecoveryWizard::setTargetFolder(const QString &path)
{
  m_targetFolder = QFileInfo(path);
}

int RdkDataRecoveryWizard::displayEngineMessageDlgInUI(QStringList texts, quint8 kind, bool pauseThread)
{
  // Worked out once, before the box opens, so that true and false are sent as a pair even if the
  // worker ends meanwhile. A worker that is already paused does not count, as this box is not what
  // holds it.
  const bool holds = pauseThread && m_recoveryThread != nullptr && m_recoveryThread->isRunning() &&
                     !m_recoveryThread->isPaused();
  if (holds)
    emit jobHeldByBox(true);
  const int answer = showEngineMessage(m_recoveryThread, texts, kind, pauseThread, this);
  if (holds)
    emit jobHeldByBox(false);
  return answer;
}

void RdkDataRecoveryWizard::cancelJobAndWait()
{
  if (m_recoveryThread == nullptr)
    return;
  if (m_recoveryThread->isRunning()) {
    // A paused worker waits at its gate and would not notice the cancel, so wait() below could
    // block for good.
    if (m_recoveryThread->isPaused())
      m_recoveryThread->Pause(false);
    m_recoveryThread->Cancel();
  }
  m_recoveryThread->wait();
}

void RdkDataRecoveryWizard::releaseFoundPartitions()
{
  // The disk goes before the list of partitions it was made of. Both pointers end as null, so a
  // second call, for instance from releaseJob(), frees nothing twice.
  if (m_job.foundPartitionsDisk != nullptr) {
    m_job.foundPartitionsDisk->clearPartitions();
    delete m_job.foundPartitionsDisk;
    m_job.foundPartitionsDisk = nullptr;
  }
  part_list_free(m_job.foundPartitions);
  m_job.foundPartitions = nullptr;
}

void RdkDataRecoveryWizard::releaseScanResults()
{
  // Pages on this thread are connected directly, so their slots have finished when the emit
  // returns.
  emit jobReleasing();
  m_job.checkedFiles.clear();
  // The tree owns its file records; the registry only lists them.
  m_job.foundFiles.clear();
  m_job.engines.closeAll();
  m_job.currentEngine = nullptr;
  // The worker is already null when done() or the destructor comes here, so there is nothing to
  // reset then.
  if (m_recoveryThread != nullptr && !m_recoveryThread->isRunning())
    m_recoveryThread->resetForNewJob();
  m_job.rootFolder.reset();
  m_job.totals = ScanSummary();
}

void RdkDataRecoveryWizard::releaseJob()
{
  releaseScanResults();
  releaseFoundPartitions();
}

bool RdkDataRecoveryWizard::holdsResults() const
{
  // A root folder alone is not a result: with no files found and nothing ticked, the user leaves
  // without a question.
  return m_job.rootFolder != nullptr && (m_job.foundFiles.size() > 0 || !m_job.checkedFiles.isEmpty());
}

void RdkDataRecoveryWizard::done(int result)
{
  if (m_recoveryThread != nullptr && m_recoveryThread->isRunning()) {
    // With a worker the user paused, the box is told not to pause it, so it is still paused if the
    // answer is no.
    const bool paused = m_recoveryThread->isPaused();
    const int answer = displayEngineMessageDlgInUI(QStringList(tr("Are you sure to stop the current progress?")), 4,
                                                   !paused);
    if (answer != QMessageBox::Ok)
      return;
    if (m_recoveryThread->isPaused())
      m_recoveryThread->Pause(false);
    m_recoveryThread->Cancel();
  } else if (result == QDialog::Rejected && holdsResults()) {
    // Escape, Cancel or Finish would drop what the scan found and the ticks
    // without a word.
    const int answer = displayEngineMessageDlgInUI(
        QStringList(tr("The files found and your selection will be lost.\nAre you sure to leave?")), 4, false);
    if (answer != QMessageBox::Ok)
      return;
  }
  // Destroying a QThread that still runs aborts the program, hence the wait. The null makes the
  // destructor skip its own stop.
  if (m_recoveryThread != nullptr) {
    m_recoveryThread->wait();
    delete m_recoveryThread;
    m_recoveryThread = nullptr;
  }
  releaseJob();
  m_volumes.reset();
  // Slots hear this after the release: recoveryThread() and volumes() are null by now.
  emit beforeClose();
  QWizard::done(result);
  close();
}
