// Around the change engine: the operation log's file, the configuration file
// of a run (the one in the current folder, or the embedded default written to
// the temporary folder and removed afterwards), and the result.
#include <cstring>
#include <string>
#include <vector>

#include "app/HostSwitchDlg.h"
#include "engine/ChangeRequest.h"
#include "os/Sys.h"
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
  // not be written is still told.
  ReportLostLogEntries();
  return outcome.result;
}
