// The window's side of a change: it starts the operation log, hands the
// server name to the change request (records/ChangeRequest.h) and presents
// what came of it.
#include <cstring>
#include <string>
#include <vector>

#include "app/HostSwitchApp.h"
#include "app/HostSwitchDlg.h"
#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/RunRecords.h"
#include "support/ChangeLock.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"

BOOL CHostSwitchDlg::PrepareLogFile() {
  std::string path;
  if (!StartOperationLog(path)) return FALSE;
  m_logFilePath = path;
  return TRUE;
}

DWORD CHostSwitchDlg::ExecuteChange() {
  const ChangeRequestOutcome outcome =
      ExecuteChangeRequest(m_serverName, m_logFilePath, GetModuleHandleA(nullptr));
  if (outcome.prepared) return PresentResult(outcome.result);
  // A request refused before its run shows no result; a record that could
  // not be written is still told, and so is a records folder that others
  // may change.
  ReportLostLogEntries();
  if (!outcome.refusedFolder.empty()) {
    os::sys.MessageBoxA(m_hWnd, RefusedFolderMessage(outcome.refusedFolder, outcome.folderTrust).c_str(), kAppCaption,
                        MB_OK | MB_ICONERROR);
  }
  if (outcome.result == kChangeInProgress) ReportChangeInProgress(outcome.liveRun);
  return outcome.result;
}
