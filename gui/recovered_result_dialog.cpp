#include "gui/recovered_result_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QLayout>
#include <QMessageBox>
#include <QUrl>

#include <climits>

#include "engine/recovery_engine_table.h"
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
  // All three are sent on the worker.
  connect(thread, &RdkRecoveryThread::updateRecProgressBarInThread, this,
          &RdkRecoveredResultDlg::updateRecProgressBar, Qt::QueuedConnection);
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
  return refusalText(targetRefusal(folder, m_wizard->selectedVolume(), m_wizard->volumes()));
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
    if (!QFileInfo(folder).isDir() &&
        RdkDRMessageHelper::askQuestion(tr("\nThe directory does not exist!\nWould you like to create it?"), this) !=
            QMessageBox::Ok)
      return;
    // A typed folder passes the checks a chosen one does.
    const QString refusal = refusalOf(folder);
    if (!refusal.isEmpty()) {
      RdkDRMessageHelper::showWarning(refusal, this);
      return;
    }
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
  const quint64 share = shareOf(size, m_selectedTotalSize);
  if (fileDone) {
    m_progress += share;
    ui.progressBar->setValue(static_cast<int>(qMin<quint64>(m_progress, kProgressMaximum)));
    m_recoveredFiles++;
    ui.m_recoveredFiles->setText(QString::number(m_recoveredFiles));
    m_recoveredBytes += size;
    ui.m_recoveredSize->setText(RdkDRMessageHelper::sizeToText(m_recoveredBytes, 2));
  } else {
    const quint64 value = static_cast<quint64>(ui.progressBar->value()) + share;
    ui.progressBar->setValue(static_cast<int>(qMin<quint64>(value, kProgressMaximum)));
  }
}

void RdkRecoveredResultDlg::ReSelectTargetDirInRecDlg(quint64 size)
{
  RdkRecoveryThread *thread = worker();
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
  // The stop is asked for before the permit goes back, so the worker
  // copies nothing more into the full folder, whichever engine is next.
  if (declined)
    stopRecovery();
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
  // A stopped recovery keeps its bar where it stopped.
  if (!m_stopped)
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
  if (!unwritten.isEmpty())
    lines << tr("%n file(s) could not be written:", "", unwritten.size()) << names(unwritten);
  if (!thread->unreadableListPath().isEmpty())
    lines << tr("The full list is in %1.").arg(QDir::toNativeSeparators(thread->unreadableListPath()));
  ui.m_unreadableLabel->setText(lines.join(QLatin1Char('\n')));
  ui.m_unreadableLabel->setVisible(!lines.isEmpty());
  fitHeightToTexts();
}

void RdkRecoveredResultDlg::OnBrowseFilesBtn()
{
  // The folder goes to the desktop as an address, never through a shell.
  uiHooks().openUrl(QUrl::fromLocalFile(m_targetFolder + QStringLiteral("DqRecoveredFiles")));
}

void RdkRecoveredResultDlg::closeEvent(QCloseEvent *event)
{
  // After the end the worker may still be on its way out: nothing to ask.
  RdkRecoveryThread *thread = worker();
  if (m_stage == Stage::Recovering && thread != nullptr && thread->isRunning()) {
    if (RdkDRMessageHelper::askQuestion(tr("\nIt's recovering deleted files.\nAre you sure to stop?"), this) !=
        QMessageBox::Ok) {
      event->ignore();
      return;
    }
    stopRecovery();
  }
  QDialog::closeEvent(event);
}
