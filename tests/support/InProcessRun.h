// One change request as HostSwitch's command-line mode makes it, inside the
// test process, after the start-up steps that touch the machine: for the
// whole-run fault loop and the run benchmark.
#pragma once

#include <windows.h>

namespace hstest {

// Each call is the run of a new process (the log starts afresh). 0 or the
// run's result code; 10 when the start-up failed, ERROR_GEN_FAILURE when no
// log could be opened. `afterStart`, when given, is called between the
// window's start (log, recovery of a killed run, current name) and the run.
DWORD RunCommandLineInProcess(const char* newName, void (*afterStart)() = nullptr);

}  // namespace hstest
