// One change request, as both front ends make it: the configuration file (a
// HostSwitch.ini in the current folder, or the default the program carries
// written to the records folder and removed afterwards), the note of the run
// in progress, and the change run itself.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/LineReport.h"
#include "support/ChangeLock.h"
#include "support/FileNames.h"
#include "support/OwnFolder.h"
#include "support/ProgramResources.h"

constexpr WORD kConfigResourceType = HS_CONFIG_RESOURCE_TYPE;
constexpr WORD kConfigResourceName = HS_CONFIG_RESOURCE_NAME;

struct ChangeRequestOutcome {
  DWORD result = 0;
  // False when the request ended before the run (the configuration or the
  // run's note could not be prepared, or a killed run could not be put
  // right): no result is presented then.
  bool prepared = false;
  // The records folder, when its check refused it (see folderTrust).
  std::string refusedFolder;
  Trust folderTrust;
  // When another change held the machine's lock (result kChangeInProgress):
  // who held it, as its note tells ("" when it cannot be told).
  std::string liveRun;
};

// Takes the machine's change lock for a run or an undo, waiting briefly for
// another holder. 0; kChangeInProgress with `liveRun` set to the holder's
// start record ("" when it cannot be told); or the platform's code. A lock
// not taken is logged as an error line.
DWORD TakeChangeLock(ChangeLock& lock, std::string& liveRun);

// Runs one change request for `serverName`, holding the machine's change
// lock (support/ChangeLock.h) for its whole length, with its note and journal in the
// records folder (records/RunRecords.h); records that earlier versions left
// beside the operation log file `logPath` are reported; the default
// configuration comes from the
// resources of `module`, unless `configPath` names the file to use. Each
// line's report goes to `observer` when one is given. The suite's client
// library is held for the request (ZephClientRun).
ChangeRequestOutcome ExecuteChangeRequest(const std::string& serverName, const std::string& logPath,
                                          HMODULE module, LineObserver* observer = nullptr,
                                          const std::string& configPath = std::string());

// Chooses the operation log's folder (the suite's log folder, the current
// folder, the temporary folder, in this order), makes sure the log file can
// be opened there and starts the log; false when no folder takes it.
bool StartOperationLog(std::string& logPath);
// The operation log's folders in the order they are tried: the suite's log
// folder, the current folder, the temporary folder (each only when it can be
// named), each with its last backslash.
std::vector<std::string> OperationLogFolders();

// The server name the suite's client agent uses now (what the window shows),
// read from the agent's HGAgent.ini; nothing when that file's path would be
// too long to name.
std::optional<std::string> ReadCurrentServerName();

// The configuration HostSwitch would use, as bytes, without writing
// anything: HostSwitch.ini in the current folder, else the default in the
// resources of `module`. 0 or a system error code.
DWORD ReadConfigText(HMODULE module, std::string& text, std::string& origin);

// What a run with `newName` and the configuration `configText` would do,
// line by line, without writing anything anywhere (no target, no log, no
// temporary file, no registry value). `refusal` is the code a run would stop
// with before any line (empty name, old configuration, suite not installed,
// remote update busy...), with its reason; `lines` is then empty.
struct ChangePlan {
  DWORD refusal = 0;
  std::string refusalReason;
  std::vector<LineReport> lines;
};
ChangePlan PlanChange(const std::string& newName, const std::string& configText);

// Writes a resource of a module to a file; 0 or a system error code.
DWORD WriteResourceToFile(HMODULE module, LPCSTR type, LPCSTR name, const char* path);
// 1 deleted, -1 removal scheduled for the next restart, 0 neither.
int DeleteOrScheduleDelete(const char* path);
// The removal list of systems outside the NT family ("wininit.ini" in the
// Windows folder): appends "Nul=<short path>" to its "rename" section.
int ScheduleDeleteInRenameList(const char* path, const char* renameListFile);
