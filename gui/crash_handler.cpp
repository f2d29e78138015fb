/*
 * Gathers the program's own path and a report path in the temporary directory and hands both to
 * the fault trap.
 */
#include "gui/crash_handler.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/fault_trap.h"

bool RdkGUIExceptionHandler::setupExceptionHandler()
{
  RdkGUIWin32ExceptionHandler handler;
  return handler.installHandler();
}

bool RdkGUIWin32ExceptionHandler::installHandler()
{
  const QByteArray helper = QCoreApplication::applicationFilePath().toLocal8Bit();
  // The process id keeps the reports of instances running at once apart.
  const QByteArray report =
      QDir(QDir::tempPath())
          .filePath(QStringLiteral("datarecovery-fault-%1.txt").arg(QCoreApplication::applicationPid()))
          .toLocal8Bit();
  return fault_trap_install(helper.constData(), report.constData());
}
