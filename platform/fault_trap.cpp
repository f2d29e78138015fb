/*
 * Catches four fatal signals, writes a report file, runs a helper program with the same facts, and
 * then lets the process die of the original signal. fault_trap_install has to come first: it
 * stores both paths in static buffers and prepares backtrace, because the handler may interrupt
 * code that holds the allocator's lock. The handler therefore builds its text in fixed buffers and
 * writes it with plain system calls. Signal actions hold for the whole process but an alternate
 * stack for one thread, so other threads call fault_trap_thread_stack themselves.
 */
#include "platform/fault_trap.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

// The report file keeps the English names; the bug-report box shows them
// translated, and lupdate finds them by this mark without Qt being here.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace {

struct CodeName {
  uint32_t code;
  const char *name;
};

// fault_code_of_signal produces only some of these codes; the others can still be looked up by
// name.
const CodeName kCodeNames[] = {
    {0x80000001, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Guard Page Violation")},
    {0x80000002, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Data Type Misalignment")},
    {0x80000003, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Breakpoint Encountered")},
    {0x80000004, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Single Instruction Executed")},
    {0xC0000005, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Access Violation")},
    {0xC0000006, QT_TRANSLATE_NOOP("RdkBugReportDialog", "In Page Error")},
    {0xC0000008, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Invalid Handle")},
    {0xC000001D, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Illegal Instruction")},
    {0xC0000025, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Noncontinuable Exception")},
    {0xC0000026, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Invalid Disposition")},
    {0xC000008C, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Array Bounds Exceeded")},
    {0xC000008D, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Denormal Operand")},
    {0xC000008E, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Divide by Zero")},
    {0xC000008F, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Inexact Result")},
    {0xC0000090, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Invalid Operation")},
    {0xC0000091, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Overflow")},
    {0xC0000092, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Stack Check")},
    {0xC0000093, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Float Underflow")},
    {0xC0000094, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Integer Divide by Zero")},
    {0xC0000095, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Integer Overflow")},
    {0xC0000096, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Privileged Instruction")},
    {0xC00000FD, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Stack Overflow")},
    {0xC000013A, QT_TRANSLATE_NOOP("RdkBugReportDialog", "Ctrl+C Exit")},
};

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kPathSize = 4096;
constexpr size_t kStackSize = 64 * 1024;

// Written once by fault_trap_install, before any fault can read them.
char helperPath[kPathSize];
char reportPath[kPathSize];
std::atomic<uint32_t> entries{0};

// ---- async-signal-safe text ----

struct Text {
  char buffer[512];
  size_t length = 0;
  void add(const char *text)
  {
    // One byte is kept for the terminator, so text that does not fit is cut at 511 characters.
    while (*text != '\0' && length + 1 < sizeof buffer)
      buffer[length++] = *text++;
    buffer[length] = '\0';
  }
  void hex(uint64_t value)
  {
    // A 64-bit value has at most 16 hex digits, plus the terminator. They are found lowest first
    // and then reversed: 0x2a is stored as "a2" and added as "2a". The do loop makes zero come out
    // as "0".
    char digits[17];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    char out[17];
    for (int i = 0; i < count; i++)
      out[i] = digits[count - 1 - i];
    out[count] = '\0';
    add(out);
  }
};

// A write may take only part of the data, so the loop goes on from where it stopped. Interruption
// by a signal is retried; any other failure drops the rest.
void writeAll(int fd, const char *data, size_t length)
{
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

fault_record recordOf(int signo, const siginfo_t *info, const void *context)
{
  fault_record record{};
  record.code = fault_code_of_signal(signo, info->si_code);
#if defined(__x86_64__)
  const auto *uc = static_cast<const ucontext_t *>(context);
  // This is the instruction that faulted, not the memory it touched; that goes into params below.
  record.address = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
  // A signal sent by a process (kill) names no address that was touched.
  if (signo == SIGSEGV && info->si_code > 0) {
    record.param_count = 2;
    // Bit 1 of the x86 page-fault error code is set for a write, so the first parameter is 1 for a
    // write and 0 for a read.
    record.params[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
    record.params[1] = reinterpret_cast<uint64_t>(info->si_addr);
  }
#else
  (void)context;
  record.address = reinterpret_cast<uint64_t>(info->si_addr);
#endif
  return record;
}

// The same two lines the bug-report dialog shows, then the call stack and the map of the process.
void writeReport(const fault_record &record)
{
  // The file holds the latest fault only, as an older report is truncated. When it cannot be
  // opened, onFault still goes on to the helper.
  const int fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  Text text;
  text.add("******UNHANDLED EXCEPTION*******\nReason: ");
  const char *name = fault_code_name(record.code);
  text.add(name != nullptr ? name : "Unknown exception");
  // A write through a null pointer reads "Access Violation Write attempt to address 0x0
  // (0xc0000005) at address 0x..."; other faults go straight from the name to the code.
  if (record.code == 0xC0000005 && record.param_count == 2) {
    text.add(record.params[0] != 0 ? " Write" : " Read");
    text.add(" attempt to address 0x");
    text.hex(record.params[1]);
  }
  text.add(" (0x");
  text.hex(record.code);
  text.add(") at address 0x");
  text.hex(record.address);
  text.add(" \n\nCall stack:\n");
  writeAll(fd, text.buffer, text.length);
  void *frames[64];
  // The innermost frames are those of the handler itself; the faulting code comes after them.
  const int depth = backtrace(frames, 64);
  // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
  backtrace_symbols_fd(frames, depth, fd);
  const char mapsTitle[] = "\nMemory map:\n";
  writeAll(fd, mapsTitle, sizeof mapsTitle - 1);
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = read(maps, chunk, sizeof chunk)) > 0)
      writeAll(fd, chunk, static_cast<size_t>(got));
    close(maps);
  }
  close(fd);
}

void runHelper(const fault_record &record)
{
  // Numbers are passed as hex without a prefix. Both parameters are always sent, so the positions
  // stay fixed; they are 0 when param_count is 0, because the record starts zeroed.
  Text numbers[5];
  numbers[0].hex(record.code);
  numbers[1].hex(record.address);
  numbers[2].hex(static_cast<uint64_t>(record.param_count));
  numbers[3].hex(record.params[0]);
  numbers[4].hex(record.params[1]);
  char flag[] = "--bug-report";
  char *argv[] = {helperPath, flag, reportPath, numbers[0].buffer, numbers[1].buffer, numbers[2].buffer,
                  numbers[3].buffer, numbers[4].buffer, nullptr};
  // The arguments are complete before the fork, so the child has nothing left to do but execve.
  const pid_t child = fork();
  if (child == 0) {
    execve(helperPath, argv, environ);
    // Reached only when execve fails. Unlike exit, _exit does not run the exit handlers or flush
    // the stdio buffers inherited from the parent.
    _exit(127);
  }
  if (child < 0)
    return;
  int status = 0;
  // The faulting process stays until the helper ends; a wait interrupted by a signal is taken up
  // again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void onFault(int signo, siginfo_t *info, void *context)
{
  // fetch_add returns the old count, so the first entry sees 1 and goes on. A second one, from a
  // nested fault or from another thread, ends the process.
  if (entries.fetch_add(1) + 1 > 1)
    _exit(2);
  const fault_record record = recordOf(signo, info, context);
  writeReport(record);
  runHelper(record);
  // The default action must be back before the signal is raised again, or this handler would be
  // entered once more. The process then ends by the original signal, which its parent can see.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);
  // A fault raised by the hardware happens again on return; one sent by raise() does not.
  raise(signo);
}

// Owns one thread's alternate signal stack and releases it when the thread ends.
struct ThreadStack {
  void *memory = nullptr;
  ~ThreadStack()
  {
    if (memory == nullptr)
      return;
    // The kernel has to give up the stack before it is freed, or a later signal could run on freed
    // memory.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    free(memory);
  }
};

}  // namespace

const char *fault_code_name(uint32_t code)
{
  for (const CodeName &entry : kCodeNames)
    if (entry.code == code)
      return entry.name;
  return nullptr;
}

uint32_t fault_code_of_signal(int signo, int si_code)
{
  switch (signo) {
  case SIGSEGV:
    return 0xC0000005;
  case SIGBUS:
    // A misaligned access has a code of its own; other bus errors, such as touching a mapped file
    // beyond its end, count as page errors.
    return si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
  case SIGILL:
    return si_code == ILL_PRVOPC ? 0xC0000096 : 0xC000001D;
  case SIGFPE:
    switch (si_code) {
    case FPE_INTDIV:
      return 0xC0000094;
    case FPE_INTOVF:
      return 0xC0000095;
    case FPE_FLTDIV:
      return 0xC000008E;
    case FPE_FLTOVF:
      return 0xC0000091;
    case FPE_FLTUND:
      return 0xC0000093;
    case FPE_FLTRES:
      return 0xC000008F;
    case FPE_FLTINV:
      return 0xC0000090;
    // Codes that name no particular arithmetic fault, as when the signal was sent by a process,
    // are reported as an invalid operation.
    default:
      return 0xC0000090;
    }
  default:
    return 0;
  }
}

// Gives the calling thread a separate stack for the handler, since after a stack overflow the
// normal one has no room for it. Repeated calls keep the first stack. If setting it up fails, the
// handler uses the normal stack.
void fault_trap_thread_stack()
{
  thread_local ThreadStack stack;
  if (stack.memory != nullptr)
    return;
  stack.memory = malloc(kStackSize);
  if (stack.memory == nullptr)
    return;
  stack_t alternate{};
  alternate.ss_sp = stack.memory;
  alternate.ss_size = kStackSize;
  if (sigaltstack(&alternate, nullptr) != 0) {
    free(stack.memory);
    stack.memory = nullptr;
  }
}

bool fault_trap_install(const char *helper, const char *report_path)
{
  // Neither path may be null. The limit leaves room for the terminator, so 4095 characters still
  // fit.
  if (strlen(helper) >= kPathSize || strlen(report_path) >= kPathSize)
    return false;
  memcpy(helperPath, helper, strlen(helper) + 1);
  memcpy(reportPath, report_path, strlen(report_path) + 1);
  // backtrace loads its unwinder on first use, which allocates: do it now, not in the handler.
  void *frame[1];
  backtrace(frame, 1);
  fault_trap_thread_stack();
  struct sigaction action{};
  action.sa_sigaction = onFault;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside the handler enters it again and ends the process with code 2.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  // On a failure part way, the signals set before it stay trapped.
  for (int signo : kSignals)
    if (sigaction(signo, &action, nullptr) != 0)
      return false;
  return true;
}
