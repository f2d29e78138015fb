/*
 * Follows a crash from the fault to its report: the text made from a fault record, the dialog that
 * shows and saves it, and the trap that writes it in a dying process. The first two tests fill
 * fault records by hand, so nothing really faults there. The death tests fork a child that
 * installs the trap, with a shell script in place of the dialog, and then faults. The parent
 * judges the child by how it ended and, in the first of them, by the files it left in the scratch
 * folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <cstdint>
#include <thread>

#include "gui/bug_report_dialog.h"
#include "platform/fault_trap.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

TEST(CrashReport, DescribesTheFault)
{
  struct Case {
    // Filled in order with the code, the address of the fault, the number of parameters and the
    // parameters. For an access violation the first parameter picks Read (0) or Write (1) and the
    // second is the address reached for.
    fault_record fault;
    const char *reason;
  };
  const Case cases[] = {
      {{0xC0000005, 0x1234, 2, {0, 0}}, "Access Violation Read attempt to address 0x0 (0xc0000005) at address 0x1234"},
      {{0xC0000005, 0x10, 2, {1, 0xdeadbeef}},
       "Access Violation Write attempt to address 0xdeadbeef (0xc0000005) at address 0x10"},
      // Only a record with exactly two parameters names the access.
      {{0xC0000005, 0x10, 1, {1, 5}}, "Access Violation (0xc0000005) at address 0x10"},
      {{0xC00000FD, 0xabc, 0, {0, 0}}, "Stack Overflow (0xc00000fd) at address 0xabc"},
      {{0xC000013A, 0x1, 0, {0, 0}}, "Ctrl+C Exit (0xc000013a) at address 0x1"},
      {{0xC0000094, 0x2, 0, {0, 0}}, "Integer Divide by Zero (0xc0000094) at address 0x2"},
      {{0x12345678, 0x3, 0, {0, 0}}, "Unknown exception (0x12345678) at address 0x3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RdkBugReportDialog::describeException(c.fault),
              QStringLiteral("******UNHANDLED EXCEPTION*******\nReason: %1 \n").arg(c.reason));

  // The second argument is the signal's si_code, which narrows the signal down: SIGFPE covers many
  // arithmetic faults, and FPE_INTDIV is the integer division by zero.
  EXPECT_EQ(fault_code_of_signal(SIGSEGV, SEGV_MAPERR), 0xC0000005u);
  EXPECT_EQ(fault_code_of_signal(SIGFPE, FPE_INTDIV), 0xC0000094u);
  EXPECT_EQ(fault_code_of_signal(SIGILL, ILL_ILLOPC), 0xC000001Du);
  EXPECT_EQ(fault_code_of_signal(SIGBUS, BUS_ADRALN), 0x80000002u);
}

using CrashReportDialog = GuiTest;

TEST_F(CrashReportDialog, SavesTheReportWhereTheUserChooses)
{
  const QString report = appFile("report.txt");
  QFile file(report);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("the report\n");
  file.close();
  const fault_record fault{0xC0000005, 0x1234, 2, {0, 0}};
  RdkBugReportDialog dialog(nullptr, fault, report);
  EXPECT_EQ(dialog.ui.m_textEdit->toPlainText(), RdkBugReportDialog::describeException(fault));
  EXPECT_TRUE(dialog.ui.m_textEdit->isReadOnly());

  // No answer: nothing is written and nothing is said.
  dialog.OnSaveToFile();
  EXPECT_TRUE(hooks.boxTexts().isEmpty());

  hooks.paths = QStringList(appFile("BugMsg.dmp"));
  dialog.OnSaveToFile();
  const QList<UiCall> choosers = hooks.callsOf(UiCallKind::SaveFile);
  // Two, because the first save opened a chooser as well; index 1 is the one that got a path.
  ASSERT_EQ(choosers.size(), 2);
  EXPECT_EQ(choosers[1].informative, "BugMsg.dmp");
  EXPECT_EQ(choosers[1].detail, "Msg file (*.dmp)");
  EXPECT_EQ(hooks.boxTexts(), QStringList("Save file successfully."));
  QFile saved(appFile("BugMsg.dmp"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The saved bytes are those of the report file, not of the text box, which shows the reason
  // alone.
  EXPECT_EQ(saved.readAll(), QByteArray("the report\n"));
}

// The fault: a read of address 0x10, through a pointer the compiler cannot see through.
void faultNow()
{
  volatile uintptr_t address = 0x10;
  // The read itself is volatile too, so it is made although nobody uses the value.
  volatile int value = *reinterpret_cast<volatile int *>(address);
  (void)value;
}

class CrashHandlerDeath : public ::testing::Test {
protected:
  // The child forks from this process, so it writes where this test reads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  testsupport::TempDir scratch;
};

TEST_F(CrashHandlerDeath, AFaultWritesOneReportAndEndsWithItsSignal)
{
  const std::string report = scratch.file("fault.txt");
  const std::string started = scratch.file("helper-ran");
  const std::string helper = scratch.file("helper.sh");
  // The helper stands in for the dialog: it notes its command line.
  testsupport::write_file(helper, "#!/bin/sh\necho \"$@\" > " + started + "\n");
  // The trap is given the script as a program to run, so it needs the execute bit.
  chmod(helper.c_str(), 0755);
  // The child has to die of SIGSEGV itself, so the handler must let the signal end the process
  // after reporting instead of exiting. The empty pattern accepts whatever the child prints.
  EXPECT_EXIT(
      {
        fault_trap_install(helper.c_str(), report.c_str());
        faultNow();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const QByteArray text = QByteArray::fromStdString(testsupport::run_output("/bin/cat " + report));
  EXPECT_EQ(text.count("******UNHANDLED EXCEPTION*******"), 1);
  EXPECT_TRUE(text.contains("Reason: Access Violation Read attempt to address 0x10 (0xc0000005) at address 0x"))
      << text.left(300).constData();
  EXPECT_TRUE(text.contains("Call stack:"));
  // Read without polling, so the helper must have written its line before the faulting process
  // ended.
  const std::string arguments = testsupport::run_output("/bin/cat " + started);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // starts-with check. The code is passed in hex without 0x, and what follows it is left open.
  EXPECT_EQ(arguments.rfind("--bug-report " + report + " c0000005 ", 0), 0u) << arguments;
}

TEST_F(CrashHandlerDeath, ASecondFaultWhileTheFirstIsHandledEndsWithCodeTwo)
{
  const std::string report = scratch.file("fault.txt");
  const std::string helper = scratch.file("helper.sh");
  const std::string started = scratch.file("helper-started");
  // The first fault's helper takes its time; the second thread faults once
  // the helper has started, so while the first fault is surely handled.
  testsupport::write_file(helper, "#!/bin/sh\n: > " + started + "\nsleep 5\n");
  chmod(helper.c_str(), 0755);
  // The main thread's fault starts the helper, which sleeps five seconds; the second fault falls
  // into that time. The process then has to end with a plain exit code of 2, not by a signal.
  EXPECT_EXIT(
      {
        fault_trap_install(helper.c_str(), report.c_str());
        std::thread second([&started] {
          fault_trap_thread_stack();
          struct stat st;
          // Leaves the loop as soon as the helper's file exists. After 5000 tries of at least a
          // millisecond the thread faults anyway, so a helper that never starts cannot hang the
          // loop.
          for (int tries = 0; tries < 5000 && stat(started.c_str(), &st) != 0; tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          faultNow();
        });
        faultNow();
        second.join();
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
