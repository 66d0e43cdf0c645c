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

namespace {

constexpr char kLogFileName[] = "HostSwitchログ.TXT";
constexpr size_t kMaxPath = 259;

// The log folders in the order they are tried: the suite's log folder, the
// current folder, the temporary folder (each only when it can be named).
std::vector<std::string> LogFolders() {
  std::vector<std::string> folders;
  std::string logDir = CKorvaniRegStrR("TandorInst", "LOGDIR").Value();
  if (logDir.empty()) logDir = CKorvaniRegStrR6_7("TandorInst", "LOGDIR").Value();
  if (logDir.size() > kMaxPath) logDir.resize(kMaxPath);
  if (!logDir.empty()) {
    const std::string folder = mbcs::AddBackslash(logDir) + "TandorInst\\";
    if (folder.size() <= kMaxPath) folders.push_back(folder);
  }
  folders.push_back(".\\");
  char temp[MAX_PATH] = {};
  DWORD length = os::sys.GetTempPathA(sizeof temp, temp);
  if (length >= 1 && length <= kMaxPath) folders.push_back(temp);
  return folders;
}

}  // namespace

BOOL CHostSwitchDlg::PrepareLogFile() {
  const std::vector<std::string> folders = LogFolders();
  for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
    // When the log's file cannot be written later, it moves on to the
    // folders after the one it opened in.
    tarnlog::SetFallbackFolders(std::vector<std::string>(folder + 1, folders.end()));
    if (OpenLogFile(folder->c_str())) return TRUE;
  }
  tarnlog::SetFallbackFolders({});
  return FALSE;
}

BOOL CHostSwitchDlg::OpenLogFile(const char* folder) {
  if (std::strlen(folder) + std::strlen(kLogFileName) >= kMaxPath) return FALSE;
  const std::string path = std::string(folder) + kLogFileName;
  HANDLE file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  TARN_LOG.Start(path.c_str(), 4096);
  m_logFilePath = path;
  return TRUE;
}

DWORD CHostSwitchDlg::ExecuteChange() {
  const ChangeRequestOutcome outcome =
      ExecuteChangeRequest(m_serverName, m_logFilePath, GetModuleHandleA(nullptr));
  return outcome.prepared ? PresentResult(outcome.result) : outcome.result;
}
