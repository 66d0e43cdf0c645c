// One change request, as both front ends make it: the configuration file (a
// HostSwitch.ini in the current folder, or the default the program carries
// written to the temporary folder and removed afterwards), the note of the
// run in progress, and the change run itself.
#pragma once

#include <windows.h>

#include <string>

constexpr char kConfigFileName[] = "HostSwitch.ini";
constexpr WORD kConfigResourceType = 30000;
constexpr WORD kConfigResourceName = 15000;

struct ChangeRequestOutcome {
  DWORD result = 0;
  // False when the request ended before the run (the configuration or the
  // run's note could not be prepared, or a killed run could not be put
  // right): no result is presented then.
  bool prepared = false;
};

// Runs one change request for `serverName`; the run's note lies beside the
// operation log file `logPath`; the default configuration comes from the
// resources of `module`.
ChangeRequestOutcome ExecuteChangeRequest(const std::string& serverName, const std::string& logPath,
                                          HMODULE module);

// Writes a resource of a module to a file; 0 or a system error code.
DWORD WriteResourceToFile(HMODULE module, LPCSTR type, LPCSTR name, const char* path);
// 1 deleted, -1 removal scheduled for the next restart, 0 neither.
int DeleteOrScheduleDelete(const char* path);
// The removal list of systems outside the NT family ("wininit.ini" in the
// Windows folder): appends "Nul=<short path>" to its "rename" section.
int ScheduleDeleteInRenameList(const char* path, const char* renameListFile);
