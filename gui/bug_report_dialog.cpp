/*
 * Shows a fault to the user in a separate process and copies its report on request.
 * runBugReportHelper turns the command line into a fault_record, the dialog renders it as text,
 * and OnSaveToFile copies the file at m_reportPath to a path the user picks.
 */
#include "gui/bug_report_dialog.h"

#include <QApplication>
#include <QFile>

#include <cstring>

#include "gui/interaction_hooks.h"
#include "gui/language.h"
#include "gui/message_helper.h"
#include "gui/resource_bundle.h"

RdkBugReportDialog::RdkBugReportDialog(QWidget *parent, const fault_record &fault, const QString &reportPath)
    : QDialog(parent), m_fault(fault), m_reportPath(reportPath)
{
  ui.setupUi(this);
  m_exceptionText = describeException(fault);
  ui.m_textEdit->setPlainText(m_exceptionText);
  ui.m_textEdit->setReadOnly(true);
  connect(ui.saveButton, &QPushButton::clicked, this, &RdkBugReportDialog::OnSaveToFile);
  connect(ui.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QString RdkBugReportDialog::describeException(const fault_record &fault)
{
  const char *known = fault_code_name(fault.code);
  QString name = known != nullptr ? tr(known) : tr("Unknown exception");
  // An access violation carries the kind of access and the address: params of 1 and 0x10 add
  // "Write attempt to address 0x10".
  if (fault.code == 0xC0000005 && fault.param_count == 2)
    name += QLatin1Char(' ') + tr("%1 attempt to address 0x%2")
                                   .arg(fault.params[0] != 0 ? tr("Write") : tr("Read"),
                                        QString::number(fault.params[1], 16));
  return QStringLiteral("******UNHANDLED EXCEPTION*******\n") +
         QStringLiteral("Reason: %1 (0x%2) at address 0x%3 \n")
             .arg(name, QString::number(fault.code, 16), QString::number(fault.address, 16));
}

void RdkBugReportDialog::OnSaveToFile()
{
  const QString path = uiHooks().saveFileName(this, tr("Save the bug message to a file"),
                                              QStringLiteral("BugMsg.dmp"), tr("Msg file (*.dmp)"));
  if (path.isEmpty())
    return;
  QFile source(m_reportPath);
  QFile target(path);
  // The report is opened first, so when it cannot be read the chosen target is not truncated.
  if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  const QByteArray report = source.readAll();
  if (target.write(report) != report.size() || !target.flush())
    return;
  target.close();
  RdkDRMessageHelper::showNote(tr("Save file successfully."), this);
}

bool runBugReportHelper(int argc, char **argv, int *exitCode)
{
  // Exactly eight arguments: program, flag, report path, code, address, parameter count and two
  // parameters. Any other command line returns before an application object exists and leaves
  // exitCode untouched.
  if (argc != 8 || std::strcmp(argv[1], "--bug-report") != 0)
    return false;
  QApplication app(argc, argv);
  initResourceBundle();
  // The report speaks the language the user chose in the program.
  installSavedTranslation(&app);
  fault_record fault{};
  // The numbers are hexadecimal; one that does not parse becomes 0.
  fault.code = static_cast<uint32_t>(QByteArray(argv[3]).toULongLong(nullptr, 16));
  fault.address = QByteArray(argv[4]).toULongLong(nullptr, 16);
  fault.param_count = QByteArray(argv[5]).toInt(nullptr, 16);
  fault.params[0] = QByteArray(argv[6]).toULongLong(nullptr, 16);
  fault.params[1] = QByteArray(argv[7]).toULongLong(nullptr, 16);
  RdkBugReportDialog dialog(nullptr, fault, QString::fromLocal8Bit(argv[2]));
  uiHooks().execDialog(dialog);
  *exitCode = 0;
  return true;
}
