/*
 * Shows the count and lets the caller read the choice from the dialog's result: m_yes accepts,
 * m_no rejects; the parent window is alerted.
 */
#include "gui/deep_scan_notifier.h"

#include "gui/interaction_hooks.h"

RdkDeepScanNotifier::RdkDeepScanNotifier(QWidget *parent, quint64 filesFound) : QDialog(parent)
{
  ui.setupUi(this);
  ui.m_resultlabel->setText(tr("Currently, %1 files were found on selected drive.").arg(filesFound));
  connect(ui.m_yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui.m_no, &QPushButton::clicked, this, &QDialog::reject);
  uiHooks().alert(parent, 5000);
}
