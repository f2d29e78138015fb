/*
 * Fills a wizard with the pages its mode needs; the disk page comes first in every mode, and
 * QWizard by default shows pages in the order they were added.
 */
#include "gui/task_pages.h"

#include "gui/recovery_wizard.h"
#include "gui/select_disk_page.h"
#include "gui/select_files_page.h"
#include "gui/select_mode_page.h"

void addTaskPages(RdkDataRecoveryWizard *wizard, QWidget *)
{
  wizard->addPage(new RdkPageSelectDiskAndPart(wizard));
  if (wizard->mode() == WizardModeFiles)
    wizard->addPage(new RdkPageSelectMode(wizard));
  if (wizard->mode() == WizardModeFiles || wizard->mode() == WizardModePhotos || wizard->mode() == WizardModePartition)
    wizard->addPage(new RdkPageSelectFiles(wizard));
}
