// The base of every page of the recovery wizard.
#pragma once

#include <QWizardPage>

class RdkPageBase : public QWizardPage {
  Q_OBJECT

public:
  using QWizardPage::QWizardPage;
};
