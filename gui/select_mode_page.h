// The choice between a fast and a deep scan (Files Recovery only).
#pragma once

#include "gui/page_base.h"
#include "ui_select_mode_page.h"

class RdkDataRecoveryWizard;

class RdkPageSelectMode : public RdkPageBase {
  Q_OBJECT

public:
  explicit RdkPageSelectMode(RdkDataRecoveryWizard *wizard);

  Ui::RdkPageSelectMode ui;

public slots:
  void SetScanMode(bool checked);

private:
  RdkDataRecoveryWizard *m_wizard;
};
