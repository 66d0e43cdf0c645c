/*
 * Drives a local window object through one name change with command-line mode set, returning early
 * when a start-up step fails.
 */
#include "support/InProcessRun.h"

#include "app/HostSwitchApp.h"
#include "app/HostSwitchDlg.h"
#include "records/Recovery.h"
#include "records/RunNote.h"
#include "support/TarnLog.h"

namespace hstest {

DWORD RunCommandLineInProcess(const char* newName, void (*afterStart)()) {
  constexpr DWORD kStartUpFailed = 10;
  tarnlog::ResetForTests();
  if (!theApp.AddCommonFolderToPath()) return kStartUpFailed;
  CHostSwitchDlg window;
  window.m_commandLineMode = TRUE;
  window.m_serverName = newName;
  if (!window.PrepareLogFile()) return ERROR_GEN_FAILURE;
  // Recovery is handed the log's path, so the log has to be prepared first.
  RecoverUnfinishedRun(window.m_logFilePath);
  window.ShowCurrentServerName(nullptr);
  if (afterStart != nullptr) afterStart();
  return window.ExecuteChange();
}

}  // namespace hstest
