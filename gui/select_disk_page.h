// The first page of every wizard: the disks and partitions of the machine,
// an image the user opens, and the saved result of the task's last scan.
// In Image Creation it is the only page and runs the copy itself.
#pragma once

#include <memory>

#include "engine/session_file.h"
#include "gui/page_base.h"
#include "ui_select_disk_page.h"

class RdkDataRecoveryWizard;
class Volume;

class RdkPageSelectDiskAndPart : public RdkPageBase {
  Q_OBJECT

public:
  explicit RdkPageSelectDiskAndPart(RdkDataRecoveryWizard *wizard);
  ~RdkPageSelectDiskAndPart() override;

  void initializePage() override;
  bool validatePage() override;
  bool isComplete() const override;

  // The session file of a wizard mode; empty for Image Creation.
  static QString sessionFileName(int mode);
  // The row of the opened image, -1 when there is none.
  int imageRow() const { return m_imageRow; }
  bool isCreatingImage() const { return m_creating; }

  Ui::RdkPageSelectDiskAndPartClass ui;

public slots:
  void onVolumeSelected(bool enableNext, bool savedResultRow, Volume *volume);
  void ClickRefreshBtn(bool checked = false);
  void OnBrowseBtn();
  void OnCreateAndStopBtn();
  void updateImageCreationProgressBarInUI(int value);
  void FinishImageCreationInUI();
  void OnLoadImageBtn();

private:
  // Asks before a new scan may take the place of a finished saved result.
  bool mayReplaceSavedResult();
  void addScannedResultRows();
  // Says why the list holds no disk when the disks could not be opened.
  void showRightsNote();
  void releaseSavedVolume();
  QString chooseImageTarget();
  void setIdleControlsEnabled(bool enabled);

  RdkDataRecoveryWizard *m_wizard;
  VolumeDescriptor m_descriptor;
  // The volumes built for the saved-result row; a disk owns its partition.
  std::unique_ptr<Volume> m_savedVolume;
  int m_imageRow = -1;
  // The file type the image chooser showed last; the next one opens on it.
  QString m_imageFilter;
  bool m_creating = false;
};
