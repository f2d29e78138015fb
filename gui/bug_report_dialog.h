// The box that names a fault and lets the user save its report. It runs in
// a helper process that the fault handler starts (a window cannot be shown
// from inside a signal handler, nor from a thread other than the GUI thread).
#pragma once

#include <QDialog>
#include <QString>

#include "platform/fault_trap.h"
#include "ui_bug_report_dialog.h"

class RdkBugReportDialog : public QDialog {
  Q_OBJECT

public:
  // `reportPath` is the report the handler wrote; saving copies it.
  RdkBugReportDialog(QWidget *parent, const fault_record &fault, const QString &reportPath);

  static QString describeException(const fault_record &fault);

  Ui::RdkExceptionDlgClass ui;

public slots:
  void OnSaveToFile();

private:
  QString m_exceptionText;
  fault_record m_fault;
  QString m_reportPath;
};

// The helper's side: when the command line is the one the fault handler
// gives, shows the dialog and answers true with its exit code in `exitCode`.
bool runBugReportHelper(int argc, char **argv, int *exitCode);
