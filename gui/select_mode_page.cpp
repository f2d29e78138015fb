/*
 * Turns a click on either radio button into the wizard's deep-scan flag, 0 or 1.
 */
#include "gui/select_mode_page.h"

#include "gui/recovery_wizard.h"

RdkPageSelectMode::RdkPageSelectMode(RdkDataRecoveryWizard *wizard) : RdkPageBase(wizard), m_wizard(wizard)
{
  ui.setupUi(this);
  connect(ui.FastScanradioButton, &QRadioButton::clicked, this, &RdkPageSelectMode::SetScanMode);
  connect(ui.DeepScanradioButton, &QRadioButton::clicked, this, &RdkPageSelectMode::SetScanMode);
}

void RdkPageSelectMode::SetScanMode(bool checked)
{
  // A clicked radio button ends up checked, so the true argument matches whichever button is now
  // set.
  if (checked == ui.FastScanradioButton->isChecked())
    m_wizard->setDeepScan(0);
  else if (checked == ui.DeepScanradioButton->isChecked())
    m_wizard->setDeepScan(1);
}
