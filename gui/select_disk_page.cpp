/*
 * Lists the volumes a task can start from: the saved result first, then the disks with their
 * partitions, then an image the user opens. A selected row reaches the wizard through
 * onVolumeSelected(), and validatePage() decides whether the saved result is loaded or a new scan
 * may start. In image mode the page also runs the copy on the wizard's worker, whose progress and
 * end come back as queued signals. Rows point at volumes owned by the volume manager or by
 * m_savedVolume, so the table is cleared before either of these is replaced.
 */
#include "gui/select_disk_page.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>

#include "engine/app_folder.h"
#include "engine/image_volume.h"
#include "engine/recovery_thread.h"
#include "engine/saved_volume.h"
#include "engine/target_drive.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "gui/interaction_hooks.h"
#include "gui/message_helper.h"
#include "gui/progress_bar_style.h"
#include "gui/recovered_result_dialog.h"
#include "gui/recovery_wizard.h"
#include "gui/volume_view_item.h"

RdkPageSelectDiskAndPart::RdkPageSelectDiskAndPart(RdkDataRecoveryWizard *wizard)
    : RdkPageBase(wizard), m_wizard(wizard)
{
  ui.setupUi(this);
  ui.progressBar->setStyleSheet(progressBarStyleSheet());
  connect(ui.m_volumesTable, &RdkDRVolumeTableWidget::volumeSelectedSignal, this,
          &RdkPageSelectDiskAndPart::onVolumeSelected);
  connect(ui.RefreshButton, &QPushButton::clicked, this, &RdkPageSelectDiskAndPart::ClickRefreshBtn);
  connect(ui.BrowseButton, &QPushButton::clicked, this, &RdkPageSelectDiskAndPart::OnBrowseBtn);
  connect(ui.CreateAndStopButton, &QPushButton::clicked, this, &RdkPageSelectDiskAndPart::OnCreateAndStopBtn);
  connect(ui.LoadImageButton, &QPushButton::clicked, this, &RdkPageSelectDiskAndPart::OnLoadImageBtn);
}

RdkPageSelectDiskAndPart::~RdkPageSelectDiskAndPart()
{
  // Rows point at the saved volumes: they go first, and silently, since the
  // wizard that would hear of it is going too.
  ui.m_volumesTable->blockSignals(true);
  ui.m_volumesTable->clearVolumes();
}

QString RdkPageSelectDiskAndPart::sessionFileName(int mode)
{
  switch (mode) {
  case WizardModeFiles:
    return QString::fromLatin1(kFilesSessionFile);
  case WizardModePhotos:
    return QString::fromLatin1(kPhotosSessionFile);
  case WizardModePartition:
    return QString::fromLatin1(kPartitionSessionFile);
  // Image creation, and a mode not set yet, have no session; the empty name makes
  // addScannedResultRows() skip the saved row.
  default:
    return QString();
  }
}

void RdkPageSelectDiskAndPart::releaseSavedVolume()
{
  // The selection may be the saved disk itself or a partition that the disk owns. Either would
  // dangle after the reset below, so both are compared.
  if (m_wizard->selectedVolume() != nullptr && m_savedVolume != nullptr &&
      (m_wizard->selectedVolume() == m_savedVolume.get() ||
       m_wizard->selectedVolume()->parentDisk() == m_savedVolume.get()))
    m_wizard->setSelectedVolume(nullptr);
  // A running worker may still use the found partitions, so they are left alone until it has
  // ended.
  if (m_wizard->recoveryThread() != nullptr && !m_wizard->recoveryThread()->isRunning())
    m_wizard->releaseFoundPartitions();
  m_savedVolume.reset();
}

// Expects an empty table, since rows are counted from 0 and the volume behind an old saved row is
// freed here. With a saved result and one disk of two partitions, the saved row is 0, the disk 1
// and the partitions 2 and 3; in partition mode the list ends at row 1, because whole disks are
// searched there.
void RdkPageSelectDiskAndPart::addScannedResultRows()
{
  RdkDRVolumeTableWidget *table = ui.m_volumesTable;
  releaseSavedVolume();
  m_imageRow = -1;
  int row = 0;
  const int mode = m_wizard->mode();
  const QString sessionName = sessionFileName(mode);
  if (!sessionName.isEmpty()) {
    const QString path = applicationFilePath(sessionName);
    if (QFileInfo::exists(path) && readVolumeDescriptor(path, &m_descriptor)) {
      SavedVolume saved = restoreSavedVolume(m_descriptor, m_wizard->volumes(), &m_wizard->job());
      // The owner is kept for as long as the row, which points at the shown volume. If nothing can
      // be shown, no row is added and the first disk takes row 0.
      m_savedVolume = std::move(saved.owner);
      if (saved.shown != nullptr)
        table->fillVolumes(row++, new RdkVolumeViewItem(saved.shown), true, true, QString());
    }
  }
  showRightsNote();
  const VolumeManagerWin32 *volumes = m_wizard->volumes();
  if (volumes == nullptr)
    return;
  for (int d = 0; d < volumes->diskCount(); d++) {
    Volume *disk = volumes->diskAt(d);
    table->fillVolumes(row++, new RdkVolumeViewItem(disk), true, false, QString());
    if (mode == WizardModePartition)
      continue;
    for (int p = 0; p < disk->partitionCount(); p++)
      table->fillVolumes(row++, new RdkVolumeViewItem(disk->partitionAt(p)), true, false, QString());
  }
}

void RdkPageSelectDiskAndPart::showRightsNote()
{
  // A disk the machine itself keeps from root (a sandbox's system disk) is
  // no reason to speak of rights once other disks opened.
  const VolumeManagerWin32 *volumes = m_wizard->volumes();
  // Three disks refused and none opened brings up the note; one refused and two opened does not.
  const bool noRights = volumes != nullptr && volumes->refusedDiskCount() > 0 && volumes->diskCount() == 0;
  ui.rightsLabel->setVisible(noRights);
  if (!noRights)
    return;
  ui.rightsLabel->setText(
      tr("The disks of this computer could not be opened: reading a disk needs administrator rights. "
         "Start the program as root (sudo), or add your user to the \"disk\" group "
         "(sudo usermod -aG disk $USER), log in again and start it once more."));
}

void RdkPageSelectDiskAndPart::initializePage()
{
  ui.m_volumesTable->clearVolumes();
  addScannedResultRows();
  ui.lineEdit->setReadOnly(true);
  QWidget *imageCreation[] = {ui.lineEdit, ui.BrowseButton, ui.line, ui.ImageCreationtxt, ui.progressBar,
                              ui.CreateAndStopButton};
  const int mode = m_wizard->mode();
  if (mode == WizardModeImage) {
    for (QWidget *widget : imageCreation)
      widget->show();
    // Browse waits for a partition to be selected, and Create for a partition and a target path;
    // onVolumeSelected() and OnBrowseBtn() turn them on.
    ui.BrowseButton->setEnabled(false);
    ui.CreateAndStopButton->setEnabled(false);
    ui.LoadImageButton->hide();
    RdkRecoveryThread *worker = m_wizard->recoveryThread();
    // Queued, because the signals come from the worker while the slots touch widgets. Unique,
    // because this method may run again and a second connection would call each slot twice.
    const auto fromWorker = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(worker, &RdkRecoveryThread::updateImageCreationProgressBarInThread, this,
            &RdkPageSelectDiskAndPart::updateImageCreationProgressBarInUI, fromWorker);
    connect(worker, &RdkRecoveryThread::FinishImageCreationInThread, this,
            &RdkPageSelectDiskAndPart::FinishImageCreationInUI, fromWorker);
    return;
  }
  if (mode == WizardModePartition)
    ui.LoadImageButton->hide();
  for (QWidget *widget : imageCreation)
    widget->hide();
}

bool RdkPageSelectDiskAndPart::isComplete() const
{
  const Volume *volume = ui.m_volumesTable->currentVolume();
  // A whole disk does not complete the page by this rule; onVolumeSelected() sets the Next button
  // itself where a mode allows more.
  return volume != nullptr && volume->kind() == VolumePartition;
}

void RdkPageSelectDiskAndPart::onVolumeSelected(bool enableNext, bool, Volume *volume)
{
  m_wizard->setSelectedVolume(volume);
  // The search for lost partitions takes a whole disk, which isComplete() turns down, so Next is
  // switched on here in spite of it.
  if (m_wizard->mode() == WizardModePartition)
    enableNext = true;
  if (QAbstractButton *next = m_wizard->button(QWizard::NextButton))
    next->setEnabled(enableNext);
  const bool partition = volume != nullptr && volume->kind() == VolumePartition;
  // Without a target path the Create button is left as it is, and choosing a partition alone does
  // not enable it.
  if (!ui.lineEdit->text().isEmpty())
    ui.CreateAndStopButton->setEnabled(partition);
  ui.BrowseButton->setEnabled(partition);
}

bool RdkPageSelectDiskAndPart::validatePage()
{
  RdkDRVolumeTableWidget *table = ui.m_volumesTable;
  // The saved-result row is known by its index, not by its (translated) text.
  if (table->currentRow() < 0 || table->currentRow() != table->savedResultRow())
    return mayReplaceSavedResult();
  const VolumeDescriptor &d = m_descriptor;
  // The saved volume is looked up again among the volumes present now. If it is gone, the page
  // stays and the user is told which image file or disk is wanted.
  Volume *found = liveSavedVolume(d, m_wizard->volumes(), m_savedVolume.get());
  if (found == nullptr) {
    // Texts read off a file or a disk go in whole, whatever they hold.
    const QString text =
        d.volumeKind == VolumeImage
            ? tr("The image file\n\"%1\"\ndoes not exist, please check it!").arg(d.rootText)
            : tr("Can not find the \"%1\" !\nPlease confirm the device is connected.").arg(d.diskName);
    RdkDRMessageHelper::showWarning(text, this);
    return false;
  }
  m_wizard->setSelectedVolume(found);
  m_wizard->setLoadSavedResult(1);
  m_wizard->setDeepScan(d.deepScan);
  if (m_wizard->mode() == WizardModeFiles && nextId() >= 0)
    m_wizard->removePage(nextId());
  m_wizard->scanTotals() = d.totals;
  return true;
}

// Decides whether Next may go on to a new scan. The row is tested before the descriptor, because
// the descriptor describes a saved result only while such a row exists.
bool RdkPageSelectDiskAndPart::mayReplaceSavedResult()
{
  // A result cut short goes without a word; a stopped scan never replaces a
  // finished one, so only a new scan that finishes could.
  if (ui.m_volumesTable->savedResultRow() < 0 || m_descriptor.totals.stopped)
    return true;
  return RdkDRMessageHelper::askQuestion(tr("The result of the last finished scan is saved, and a new scan that "
                                            "finishes replaces it.\nDo you want to start a new scan?"),
                                         this) == QMessageBox::Ok;
}

void RdkPageSelectDiskAndPart::ClickRefreshBtn(bool)
{
  // The order matters: first the rows, then the selection, then the manager that owns the volumes
  // both point at. Next is switched off as well, since nothing is selected any more.
  ui.m_volumesTable->clearVolumes();
  // Nothing may keep pointing into the manager that goes now.
  m_wizard->setSelectedVolume(nullptr);
  if (QAbstractButton *next = m_wizard->button(QWizard::NextButton))
    next->setEnabled(false);
  m_wizard->refreshVolumes();
  addScannedResultRows();
}

void RdkPageSelectDiskAndPart::OnLoadImageBtn()
{
  // A disk image is as often .img, .dd, .raw or without a suffix as it is one of ours.
  const QString path = uiHooks().openFileName(this, tr("Select An Image File"), QString(),
                                              tr("Image(*.dqd)") + QStringLiteral(";;") + tr("All Files(*)"),
                                              &m_imageFilter);
  if (path.isEmpty())
    return;
  QString refusal;
  // On failure the reason comes back in the refusal text; if it is empty, a general message is
  // shown. Nothing on the page has changed at that point.
  Volume *image = openImageVolume(m_wizard->volumes(), path, &refusal);
  if (image == nullptr) {
    RdkDRMessageHelper::showWarning(refusal.isEmpty() ? tr("The file could not be opened as a disk image.") : refusal,
                                    this);
    return;
  }
  // The image opened before may be gone with the wizard still pointing at it.
  m_wizard->setSelectedVolume(image);
  RdkDRVolumeTableWidget *table = ui.m_volumesTable;
  // The row of an image opened before is replaced; else the image gets a new last row.
  const int row = m_imageRow >= 0 ? m_imageRow : table->rowCount();
  if (m_imageRow >= 0)
    table->removeVolumeRow(m_imageRow);
  table->insertRow(row);
  table->fillVolumes(row, new RdkVolumeViewItem(image), true, false, QString());
  m_imageRow = row;
  table->setFocus();
  table->scrollToBottom();
  table->selectRow(row);
  // Called directly, so that the buttons follow the new image at once.
  onVolumeSelected(true, false, image);
}

// Asks again until the path is accepted or the user cancels, so the result is either a path that
// passed the checks or empty.
QString RdkPageSelectDiskAndPart::chooseImageTarget()
{
  for (;;) {
    QString path = uiHooks().saveFileName(this, tr("Select An Image File"), QString(), tr("Image(*.dqd)"));
    if (path.isEmpty())
      return QString();
    // A name without a suffix gets one: "backup" becomes "backup.dqd", while "backup.img" stays as
    // typed. This comes before the check, which therefore sees the final name.
    if (QFileInfo(path).suffix().isEmpty())
      path += QStringLiteral(".dqd");
    const QString refusal =
        RdkRecoveredResultDlg::refusalText(targetRefusal(path, m_wizard->selectedVolume(), m_wizard->volumes()));
    if (refusal.isEmpty())
      return path;
    RdkDRMessageHelper::showWarning(refusal, this);
  }
}

void RdkPageSelectDiskAndPart::OnBrowseBtn()
{
  // Cancelling returns an empty path, which is stored like any other: the target and the text
  // field are cleared and Create is switched off.
  const QString path = chooseImageTarget();
  const Volume *volume = m_wizard->selectedVolume();
  if (volume != nullptr)
    ui.CreateAndStopButton->setEnabled(volume->kind() == VolumePartition && !path.isEmpty());
  m_wizard->setTargetFolder(path);
  ui.lineEdit->setText(path);
}

// Browse, Refresh and the table are locked during a copy, because a refresh or another selection
// would take the source volume away from the worker.
void RdkPageSelectDiskAndPart::setIdleControlsEnabled(bool enabled)
{
  ui.RefreshButton->setEnabled(enabled);
  ui.m_volumesTable->setEnabled(enabled);
  ui.BrowseButton->setEnabled(enabled);
}

void RdkPageSelectDiskAndPart::OnCreateAndStopBtn()
{
  RdkRecoveryThread *worker = m_wizard->recoveryThread();
  // One button starts and stops the copy, and m_creating says which. The branch below starts it;
  // what follows the branch asks before stopping.
  if (!m_creating) {
    const QString imagePath = m_wizard->targetFolder().filePath();
    // As a recovery does: a copy that cannot fit is refused before it starts,
    // not left half written.
    const Volume *volume = m_wizard->selectedVolume();
    const quint64 room = imageTargetRoom(imagePath);
    // Free space equal to the volume's size is enough: a volume of 500 bytes passes with 500 free
    // and is refused with 499.
    if (volume != nullptr && room < volume->size()) {
      RdkDRMessageHelper::showWarning(
          tr("There is not enough space for the image in the target folder: it needs %1, and %2 are free.\n"
             "Please select another target.")
              .arg(RdkDRMessageHelper::sizeToText(volume->size(), 2), RdkDRMessageHelper::sizeToText(room, 2)),
          this);
      return;
    }
    // The path and the mode are set before start(), since the worker reads them from then on.
    m_wizard->job().imagePath = imagePath;
    worker->setMode(RecoveryThreadImageCreation);
    m_creating = true;
    ui.CreateAndStopButton->setText(tr("Stop"));
    m_wizard->setButtonText(QWizard::CancelButton, QCoreApplication::translate("RdkDataRecoveryWizard", "&Cancel"));
    setIdleControlsEnabled(false);
    ui.progressBar->setValue(0);
    worker->start();
    return;
  }
  // The copy may have ended while its queued finish signal is still on the way. There is nothing
  // to stop then, and FinishImageCreationInUI() puts the page back.
  if (!worker->isRunning())
    return;
  // The copy stands still while the question is open. It is let go before the answer is looked at:
  // on no it carries on, and on yes it must be past its gate to notice the stop.
  worker->Pause(true);
  const int answer = RdkDRMessageHelper::askQuestion(tr("\nIt's creating image file.\nAre you sure to stop?"), this);
  worker->Pause(false);
  if (answer != QMessageBox::Ok)
    return;
  worker->Stop();
  setIdleControlsEnabled(true);
  m_creating = false;
  ui.CreateAndStopButton->setText(tr("Create"));
}

void RdkPageSelectDiskAndPart::updateImageCreationProgressBarInUI(int value)
{
  ui.progressBar->setValue(value);
}

void RdkPageSelectDiskAndPart::FinishImageCreationInUI()
{
  // The page goes back to idle on this thread. With m_creating false, the next press of the button
  // starts a copy instead of asking to stop one.
  setIdleControlsEnabled(true);
  m_creating = false;
  ui.CreateAndStopButton->setText(tr("Create"));
  // Only a whole image finishes the task; after a stop or a failure the way out stays "Cancel".
  if (m_wizard->job().imageCreated)
    m_wizard->setButtonText(QWizard::CancelButton, QCoreApplication::translate("RdkDataRecoveryWizard", "&Finish"));
}
