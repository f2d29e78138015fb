// Offered after a fast scan: how many files were found, and whether to scan deeply.
#pragma once

#include <QDialog>

#include "ui_deep_scan_notifier.h"

class RdkDeepScanNotifier : public QDialog {
  Q_OBJECT

public:
  RdkDeepScanNotifier(QWidget *parent, quint64 filesFound);

  Ui::DlgDeepScanNotifierClass ui;
};
