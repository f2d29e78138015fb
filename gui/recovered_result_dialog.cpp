#include "gui/recovered_result_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QLayout>
#include <QMessageBox>
#include <QUrl>

#include <climits>

#include "engine/recovery_engine_table.h"
#include "engine/recovery_progress_tally.h"
#include "engine/recovery_thread.h"
#include "engine/target_drive.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "gui/interaction_hooks.h"
#include "gui/message_helper.h"
#include "gui/progress_bar_style.h"
#include "gui/recovery_wizard.h"

namespace {

constexpr int kProgressMaximum = 10000;

QString withTrailingSlash(const QString &folder)
{
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The part of the whole, in ten-thousandths, that `size` bytes make up.
quint64 shareOf(quint64 size, quint64 total)
{
  if (total == 0)
    return 0;
  return static_cast<quint64>(static_cast<unsigned __int128>(size) * kProgressMaximum / total);
}

}  // namespace

RdkRecoveredResultDlg::RdkRecoveredResultDlg(RdkDataRecoveryWizard *wizard) : QDialog(wizard), m_wizard(wizard)
{
  ui.setupUi(this);
  ui.progressBar->setStyleSheet(progressBarStyleSheet());
  ui.progressBar->setFormat(QStringLiteral("%v/%m"));
  ui.progressBar->setRange(0, kProgressMaximum);
  ui.progressBar->setValue(0);
  ui.RecoverAndStopButton->setEnabled(false);
  ui.BrowseFilesButton->setEnabled(false);
  ui.Return2MenuButton->setEnabled(false);
  ui.DirectoryEdit->setFocus();

  const QMap<VFSFileNode *, VFSFileNode *> &checked = m_wizard->job().checkedFiles;
  for (const VFSFileNode *file : checked)
    m_selectedTotalSize += file->size;
  ui.m_selectedFiles->setText(QString::number(checked.size()));
  ui.m_selectedTotalSize->setText(RdkDRMessageHelper::sizeToText(m_selectedTotalSize, 2));
  ui.m_recoveredFiles->setText(QString::number(0));
  ui.m_recoveredSize->setText(RdkDRMessageHelper::sizeToText(0, 2));

  connect(ui.DirectoryEdit, &QLineEdit::textChanged, this, &RdkRecoveredResultDlg::CheckRecoverBtnEnabled);
  connect(ui.RecoverAndStopButton, &QPushButton::clicked, this, &RdkRecoveredResultDlg::execRecoveryAction);
  connect(ui.BrowseButton, &QPushButton::clicked, this, &RdkRecoveredResultDlg::displayDirSelectDlg);
  connect(ui.BrowseFilesButton, &QPushButton::clicked, this, &RdkRecoveredResultDlg::OnBrowseFilesBtn);
  connect(ui.Return2MenuButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::accepted, m_wizard, &QWizard::accept);
  RdkRecoveryThread *thread = worker();
  m_worker = thread;
  // Sent on the GUI thread, gathered: one per file kept the window seconds
  // behind a recovery of many small files.
  connect(thread, &RdkRecoveryThread::recoveryProgressGathered, this, &RdkRecoveredResultDlg::addRecoveryProgress);
  // These two are sent on the worker.
  connect(thread, &RdkRecoveryThread::FinishRecoveryInThread, this, &RdkRecoveredResultDlg::FinishRecovery,
          Qt::QueuedConnection);
  connect(thread, &RdkRecoveryThread::ReSelectTargetDirInThread, this,
          &RdkRecoveredResultDlg::ReSelectTargetDirInRecDlg, Qt::QueuedConnection);
  fitHeightToTexts();
}

void RdkRecoveredResultDlg::fitHeightToTexts()
{
  // The form's height holds its rows only in a small font: a taller one, or
  // the notes on unreadable sectors, squeezed the statistics until their
  // texts were cut.
  const int formHeight = maximumHeight();
  QLayout *rows = layout();
  rows->activate();
  const int needed =
      rows->hasHeightForWidth() ? rows->totalHeightForWidth(width()) : rows->totalSizeHint().height();
  if (needed <= height())
    return;
  setMaximumHeight(qMax(formHeight, needed));
  resize(width(), needed);
}

RdkRecoveryThread *RdkRecoveredResultDlg::worker() const
{
  return m_wizard->recoveryThread();
}

QString RdkRecoveredResultDlg::refusalOf(const QString &folder) const
{
  TargetRefusal refusal = targetRefusal(folder, m_wizard->selectedVolume(), m_wizard->volumes());
  // A folder the user may not write would run the whole recovery only to
  // fail every file.
  if (refusal == TargetRefusal::None && !canWriteTarget(folder))
    refusal = TargetRefusal::NotWritable;
  return refusalText(refusal);
}

QString RdkRecoveredResultDlg::refusalText(TargetRefusal refusal)
{
  switch (refusal) {
  case TargetRefusal::NotWritable:
    return tr("This Media is not writable! Please select another one.");
  case TargetRefusal::OnSourceDisk:
    return tr("You can not write recovered files to source device.");
  case TargetRefusal::OnSourcePartition:
    return tr("You can not write recovered files to source partition.");
  case TargetRefusal::None:
    break;
  }
  return QString();
}

QString RdkRecoveredResultDlg::selectTargetDirectory()
{
  for (;;) {
    const QString answer = uiHooks().existingFolder(this, tr("Please Select Directory"), QString());
    if (answer.isEmpty())
      return QString();
    const QString folder = QDir::fromNativeSeparators(answer);
    const QString refusal = refusalOf(folder);
    if (refusal.isEmpty())
      return folder;
    RdkDRMessageHelper::showWarning(refusal, this);
  }
}

void RdkRecoveredResultDlg::useTargetFolder(const QString &folder)
{
  m_targetFolder = withTrailingSlash(folder);
  m_wizard->setTargetFolder(m_targetFolder);
  m_wizard->job().engines.setTargetFolderOnAll(m_targetFolder);
}

void RdkRecoveredResultDlg::displayDirSelectDlg()
{
  const QString folder = selectTargetDirectory();
  ui.DirectoryEdit->setText(folder);
  if (!folder.isEmpty())
    worker()->setTargetFreeSpace(targetFreeBytes(folder));
}

void RdkRecoveredResultDlg::CheckRecoverBtnEnabled(const QString &text)
{
  if (m_stage == Stage::Choosing)
    ui.RecoverAndStopButton->setEnabled(!text.isEmpty());
}

void RdkRecoveredResultDlg::execRecoveryAction()
{
  RdkRecoveryThread *thread = worker();
  thread->setMode(RecoveryThreadRecover);
  switch (m_stage) {
  case Stage::Choosing: {
    const QString folder = withTrailingSlash(QDir::fromNativeSeparators(ui.DirectoryEdit->text()));
    if (QDir::isRelativePath(folder)) {
      RdkDRMessageHelper::showError(tr("\nWrong directory format!\nPlease check it!"), QString(), this);
      return;
    }
    // A typed folder passes the checks a chosen one does, before anything
    // is offered to be made where nothing could be.
    const QString refusal = refusalOf(folder);
    if (!refusal.isEmpty()) {
      RdkDRMessageHelper::showWarning(refusal, this);
      return;
    }
    if (!QFileInfo(folder).isDir() &&
        RdkDRMessageHelper::askQuestion(tr("\nThe directory does not exist!\nWould you like to create it?"), this) !=
            QMessageBox::Ok)
      return;
    thread->setTargetFreeSpace(targetFreeBytes(folder));
    useTargetFolder(folder);
    m_stage = Stage::Recovering;
    m_stopped = false;
    ui.m_unreadableLabel->setVisible(false);
    ui.RecoverAndStopButton->setText(tr("Stop"));
    ui.DirectoryEdit->setReadOnly(true);
    ui.BrowseButton->setEnabled(false);
    // A recovery that was stopped may still be on its way out; starting a
    // running thread would do nothing.
    thread->wait();
    // Permits a former recovery left would let this one run past a full
    // target without waiting for another folder.
    thread->resetTargetPermits(1);
    thread->start();
    return;
  }
  case Stage::Finished:
    close();
    return;
  case Stage::Recovering:
    if (!thread->isRunning())
      return;
    thread->Pause(true);
    const int answer = RdkDRMessageHelper::askQuestion(tr("\nIt's recovering deleted files.\nAre you sure to stop?"), this);
    thread->Pause(false);
    if (answer == QMessageBox::Ok)
      stopRecovery();
    return;
  }
}

void RdkRecoveredResultDlg::updateRecProgressBar(quint64 size, bool fileDone)
{
  RecoveryProgress step;
  step.add(size, fileDone);
  addRecoveryProgress(step.files, step.bytes, step.pieceBytes);
}

void RdkRecoveredResultDlg::addRecoveryProgress(quint64 files, quint64 bytes, quint64 pieceBytes)
{
  if (files != 0) {
    // The pieces of the files done are in their sizes.
    m_pieceBytes = pieceBytes;
    m_recoveredFiles += files;
    ui.m_recoveredFiles->setText(QString::number(m_recoveredFiles));
    m_recoveredBytes += bytes;
    ui.m_recoveredSize->setText(RdkDRMessageHelper::sizeToText(m_recoveredBytes, 2));
  } else {
    m_pieceBytes += pieceBytes;
  }
  showProgress();
}

void RdkRecoveredResultDlg::showProgress()
{
  // The share of everything done so far, taken as a whole: summing each
  // file's share rounded down lost a file under a ten-thousandth entirely.
  // With only empty files ticked the files themselves are counted.
  const quint64 share = m_selectedTotalSize != 0
                            ? shareOf(m_recoveredBytes + m_pieceBytes, m_selectedTotalSize)
                            : shareOf(m_recoveredFiles, static_cast<quint64>(m_wizard->job().checkedFiles.size()));
  ui.progressBar->setValue(static_cast<int>(qMin<quint64>(share, kProgressMaximum)));
}

void RdkRecoveredResultDlg::ReSelectTargetDirInRecDlg(quint64 size)
{
  RdkRecoveryThread *thread = worker();
  // A recovery the user stopped already copies nothing more: its request
  // is let go without a question.
  if (m_stopped || thread->isStopRequested()) {
    thread->grantTargetPermits();
    return;
  }
  bool declined = true;
  while (RdkDRMessageHelper::askQuestion(tr("There is not enough space to store your recovered files in target "
                                            "folder!\nPlease select another partition larger than 100Mb."),
                                         this) == QMessageBox::Ok) {
    const QString folder = selectTargetDirectory();
    if (folder.isEmpty())
      break;
    const quint64 freeBytes = targetFreeBytes(folder);
    thread->setTargetFreeSpace(freeBytes);
    if (freeBytes < size || freeBytes - size < kRecoveryTargetReserve)
      continue;
    useTargetFolder(folder);
    ui.DirectoryEdit->setText(folder);
    declined = false;
    break;
  }
  // A stop lets the waiting worker go itself, so it copies nothing more
  // into the full folder, whichever engine is next.
  if (declined)
    stopRecovery();
  else
    thread->grantTargetPermits();
}

void RdkRecoveredResultDlg::stopRecovery()
{
  m_stopped = true;
  worker()->Stop();
}

void RdkRecoveredResultDlg::FinishRecovery()
{
  m_stage = Stage::Finished;
  // Only a recovery that wrote every file fills the bar; one that was
  // stopped, or failed files, keeps it at what was written.
  const RdkRecoveryThread *thread = worker();
  if (!m_stopped && !thread->targetWasFull() && thread->unwrittenFiles().isEmpty())
    ui.progressBar->setValue(kProgressMaximum);
  ui.RecoverAndStopButton->setText(tr("Select\nOther Files"));
  ui.RecoverAndStopButton->setEnabled(true);
  showUnreadableFiles();
  ui.BrowseFilesButton->setEnabled(true);
  ui.Return2MenuButton->setEnabled(true);
}

// What the disk could not give, so a file with zeros in it is never taken for
// a sound one: the files that hold unreadable parts, those that could not be
// written, and where their list was put.
void RdkRecoveredResultDlg::showUnreadableFiles()
{
  const RdkRecoveryThread *thread = worker();
  const QStringList &unreadable = thread->unreadableFiles();
  const QStringList &unwritten = thread->unwrittenFiles();
  QStringList lines;
  const auto names = [](const QStringList &files) {
    const int shown = 5;
    QString text = QStringList(files.mid(0, shown)).join(QLatin1Char('\n'));
    if (files.size() > shown)
      text += QLatin1Char('\n') + tr("and %n more", "", files.size() - shown);
    return text;
  };
  if (thread->lastJobReadErrors() != 0)
    lines << tr("%n sector(s) of the disk could not be read.", "", static_cast<int>(qMin<quint64>(
                                                                      thread->lastJobReadErrors(), INT_MAX)));
  if (!unreadable.isEmpty())
    lines << tr("%n file(s) hold parts the disk could not read, written as zeros:", "", unreadable.size())
          << names(unreadable);
  if (thread->targetWasFull())
    lines << tr("The target is full: the recovery stopped there.");
  if (!unwritten.isEmpty())
    lines << tr("%n file(s) could not be written:", "", unwritten.size()) << names(unwritten);
  if (!thread->unreadableListPath().isEmpty())
    lines << tr("The full list is in %1.").arg(QDir::toNativeSeparators(thread->unreadableListPath()));
  else if (!thread->unreadableListFolder().isEmpty())
    lines << tr("The list of these files could not be written to %1.")
                 .arg(QDir::toNativeSeparators(thread->unreadableListFolder()));
  ui.m_unreadableLabel->setText(lines.join(QLatin1Char('\n')));
  ui.m_unreadableLabel->setVisible(!lines.isEmpty());
  fitHeightToTexts();
}

void RdkRecoveredResultDlg::OnBrowseFilesBtn()
{
  // The folder goes to the desktop as an address, never through a shell.
  uiHooks().openUrl(QUrl::fromLocalFile(m_targetFolder + QStringLiteral("DqRecoveredFiles")));
}

bool RdkRecoveredResultDlg::mayClose()
{
  // After the end, or once stopped, the worker may still be on its way out:
  // nothing to ask.
  RdkRecoveryThread *thread = worker();
  if (m_stage != Stage::Recovering || m_stopped || thread == nullptr || !thread->isRunning())
    return true;
  if (RdkDRMessageHelper::askQuestion(tr("\nIt's recovering deleted files.\nAre you sure to stop?"), this) !=
      QMessageBox::Ok)
    return false;
  stopRecovery();
  return true;
}

void RdkRecoveredResultDlg::closeEvent(QCloseEvent *event)
{
  if (!mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void RdkRecoveredResultDlg::reject()
{
  // Escape rejects without a close event: a recovery must not go on unseen.
  if (mayClose())
    QDialog::reject();
}

RdkRecoveredResultDlg::~RdkRecoveredResultDlg()
{
  // Nobody is left to answer a request for another folder: the recovery
  // ends rather than waiting for ever.
  if (m_stage == Stage::Recovering && !m_stopped && m_worker)
    m_worker->Stop();
}
