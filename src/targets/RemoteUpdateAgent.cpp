#include "targets/RemoteUpdateAgent.h"

#include <string>

#include "os/Sys.h"
#include "support/PathCheck.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"
#include "support/ZephAPIWrapper.h"

namespace {

constexpr char kLauncherName[] = "ZephLch.exe";
constexpr char kLauncherPause[] = "-remove";
constexpr char kLauncherResume[] = "-install";
constexpr char kConditionLibrary[] = "\\TandorZephC\\TandorZephC.dll";
constexpr BYTE kConditionIdle = 1;  // the client's state in which a change may proceed

// The launcher's folder: the agent's install folder (older layout) + "\bin".
std::string LauncherFolder() {
  return std::string(CKorvaniRegStrR6_7("Remote Update\\VID", "InstallFolder").Value()) + "\\bin";
}

// Only a launcher that is certainly missing is passed over; when the lookup
// fails for another reason the launcher is started and its start tells.
bool Missing(const std::string& path) { return CheckPath(path.c_str()) == PathState::kMissing; }

// The launcher's command line with `option`, or "" when the launcher is
// certainly missing (logged: the agent is then neither paused nor resumed).
std::string LauncherCommandLine(const char* option) {
  const std::string launcher = LauncherFolder() + "\\" + kLauncherName;
  if (Missing(launcher)) {
    LOG_INFO("リモートアップデート関連ファイルが存在しないので終了");
    return std::string();
  }
  return "\"" + launcher + "\" " + option;
}

}  // namespace

std::string ReadRemoteUpdateFolder() {
  char folder[MAX_PATH + 1] = {};
  // A failed call leaves "", whatever the library put in the buffer.
  if (WrapGetProductInfo("ZEPH", "ClientService", kProductInfoInstallPath, folder, sizeof folder) != 0) return "";
  folder[MAX_PATH] = '\0';
  return folder;
}

DWORD CheckRemoteUpdateCondition() {
  const std::string folder = ReadRemoteUpdateFolder();
  if (folder.empty()) return 0;
  const std::string dll = folder + kConditionLibrary;
  HMODULE library = os::sys.LoadLibraryA(dll.c_str());
  if (library == nullptr) return 0;
  auto getCondition = reinterpret_cast<ZephGetConditionFn>(
      reinterpret_cast<void*>(os::sys.GetProcAddress(library, "ZEPHGetCondition")));
  if (getCondition == nullptr) {
    LOG_ERROR("DLLのエクスポートに失敗[%08X]", GetLastError());
    FreeLibrary(library);
    return 0;
  }
  BYTE state = 0;
  DWORD detail1 = 0, detail2 = 0;
  int rc = getCondition(&state, &detail1, &detail2);
  if (rc != 0) {
    LOG_ERROR("リモートの状態取得に失敗[%08X]", rc);
    FreeLibrary(library);
    return 0;
  }
  FreeLibrary(library);
  return state != kConditionIdle ? kRemoteUpdateBusy : 0;
}

DWORD RemoteUpdateAgent::Pause() {
  LOG_INFO("リモートアップデートの停止を開始");
  const std::string commandLine = LauncherCommandLine(kLauncherPause);
  if (commandLine.empty()) return 0;
  LOG_INFO("リモートアップデート停止実行パラメータ[%s]", commandLine.c_str());
  if (m_beforePause) {
    if (DWORD rc = m_beforePause()) return rc;
  }
  DWORD rc = RunProcessAndWait(commandLine.c_str(), kLauncherTimeLimitMs);
  LOG_INFO("リモートアップデート停止終了コード[0x%x]", rc);
  // A launcher that was started but not waited for may have paused the
  // agent: the run then resumes it on its way out.
  if (rc == kLauncherWaitFailed) m_paused = true;
  if (rc != 0) return rc;
  m_paused = true;
  LOG_INFO("リモートアップデート停止完了");
  return 0;
}

DWORD RemoteUpdateAgent::Resume() {
  if (!m_paused) return 0;
  LOG_INFO("リモートアップデートの再開を開始");
  const std::string commandLine = LauncherCommandLine(kLauncherResume);
  if (commandLine.empty()) return 0;
  LOG_INFO("リモートアップデート再開実行パラメータ[%s]", commandLine.c_str());
  DWORD rc = RunProcessAndWait(commandLine.c_str(), kLauncherTimeLimitMs);
  LOG_INFO("リモートアップデート開始終了コード[0x%x]", rc);
  if (rc != 0) {
    LOG_ERROR("リモートアップデート開始終了コード[0x%x]", rc);
    return rc;
  }
  m_paused = false;
  if (m_afterResume) m_afterResume();
  LOG_INFO("リモートアップデートの再開完了");
  return 0;
}

DWORD RemoteUpdateAgent::ResumePausedEarlier() {
  m_paused = true;
  return Resume();
}

DWORD RunProcessAndWait(const char* commandLine, DWORD timeoutMs) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  PROCESS_INFORMATION process = {};
  std::string line = commandLine != nullptr ? commandLine : "";
  DWORD flags = NORMAL_PRIORITY_CLASS | (IsWindowsNT() ? CREATE_NO_WINDOW : DETACHED_PROCESS);
  if (!os::sys.CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                              &startup, &process)) {
    return GetLastError();
  }
  DWORD wait = os::sys.WaitForSingleObject(process.hProcess, timeoutMs);
  // A launcher still running when the run goes on could pause the agent
  // after it was resumed: a failed wait is tried once more.
  if (wait == WAIT_FAILED) wait = os::sys.WaitForSingleObject(process.hProcess, timeoutMs);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return wait == WAIT_FAILED ? kLauncherWaitFailed : 0;
}
