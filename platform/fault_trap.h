// The stand-in for the process's unhandled-exception filter: the fault
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) end in one handler, on an
// alternate stack, that lets only the first fault through. It writes a report
// with async-signal-safe calls only (the process may be corrupt), starts a
// helper program that shows it to the user, waits for the helper, then
// restores the signal's default action and raises it again, so the process
// ends with the real signal. A second fault ends the process with code 2.
#pragma once
#include <cstdint>

// What the handler learns of a fault, in the terms of the exception codes.
struct fault_record {
  uint32_t code;        // 0xC0000005 access violation, 0xC0000094 integer divide by zero, ...
  uint64_t address;     // the instruction that faulted
  int param_count;      // 2 for an access violation: write flag and address
  uint64_t params[2];
};

// The English name of an exception code, or null for a code it does not know.
const char *fault_code_name(uint32_t code);
// The exception code of a fault signal and its si_code.
uint32_t fault_code_of_signal(int signo, int si_code);

// Installs the handler for the process and an alternate stack for the
// calling thread. `helper` is run as
//   helper --bug-report REPORT CODE ADDRESS PARAM_COUNT PARAM0 PARAM1
// (numbers in hexadecimal). Both paths are copied; false when one is too long
// or a handler could not be set.
bool fault_trap_install(const char *helper, const char *report_path);
// Gives the calling thread an alternate signal stack (a fault from a stack
// overflow needs one); freed when the thread ends. Harmless when repeated.
void fault_trap_thread_stack();
