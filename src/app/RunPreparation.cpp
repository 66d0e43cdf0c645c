// Around the change engine: the operation log's file, the configuration file
// of a run (the one in the current folder, or the embedded default written to
// the temporary folder and removed afterwards), and the result.
#include <cstring>
#include <string>
#include <vector>

#include "app/HostSwitchDlg.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"

namespace {

constexpr char kLogFileName[] = "HostSwitchログ.TXT";
constexpr char kConfigName[] = "HostSwitch.ini";
constexpr WORD kConfigResourceType = 30000;
constexpr WORD kConfigResourceName = 15000;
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
  std::string configPath;
  bool extracted = false;
  DWORD attributes = GetFileAttributesA(kConfigName);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    LOG_INFO("同階層に %s あり", kConfigName);
    configPath = kConfigName;
  } else {
    char temp[MAX_PATH + 1] = {};
    DWORD length = os::sys.GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) {
      DWORD error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
      return error != 0 ? error : ERROR_PATH_NOT_FOUND;
    }
    // The temporary folder already ends with a backslash.
    configPath = std::string(temp) + "\\" + kConfigName;
    if (mbcs::EndsWithChar(temp, '\\')) configPath = std::string(temp) + kConfigName;
    DWORD rc = WriteResourceToFile(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigResourceType),
                                   MAKEINTRESOURCEA(kConfigResourceName), configPath.c_str());
    if (rc != 0) {
      LOG_ERROR("リソースから %s 生成失敗", kConfigName);
      return rc;
    }
    LOG_INFO("リソースから %s 生成", kConfigName);
    extracted = true;
  }

  DWORD result;
  {
    CCommand command;
    command.SetServerName(m_serverName.c_str());
    result = command.Run(configPath.c_str());
  }

  if (extracted) {
    switch (DeleteOrScheduleDelete(configPath.c_str())) {
      case 1: LOG_INFO("[後処理] %s 削除成功", kConfigName); break;
      case -1: LOG_INFO("[後処理] %s 削除失敗、但し削除予約成功", kConfigName); break;
      default: LOG_INFO("[後処理] %s 削除、削除予約ともに失敗", kConfigName); break;
    }
  }
  return PresentResult(result);
}

DWORD WriteResourceToFile(HMODULE module, LPCSTR type, LPCSTR name, const char* path) {
  if (module == nullptr || path == nullptr || *path == '\0') return ERROR_INVALID_PARAMETER;
  HRSRC found = FindResourceA(module, name, type);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) {
    DWORD error = GetLastError();
    // An empty resource leaves no error code; it is still no success.
    if (error == 0) error = ERROR_RESOURCE_DATA_NOT_FOUND;
    LOG_ERROR("0x%x", error);
    return error;
  }
  HANDLE file = os::sys.CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    LOG_ERROR("0x%x", error);
    return error;
  }
  DWORD written = 0;
  if (!os::sys.WriteFile(file, data, size, &written, nullptr)) {
    DWORD error = GetLastError();
    LOG_ERROR("0x%x", error);
    CloseHandle(file);
    return error;
  }
  CloseHandle(file);
  return 0;
}

int DeleteOrScheduleDelete(const char* path) {
  if (os::sys.DeleteFileA(path)) return 1;
  if (IsWindowsNT()) return os::sys.MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? -1 : 0;
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  return ScheduleDeleteInRenameList(path, (std::string(windows) + "\\wininit.ini").c_str());
}

int ScheduleDeleteInRenameList(const char* path, const char* renameListFile) {
  constexpr DWORD kSectionSize = 32767;
  char shortPath[MAX_PATH] = {};
  DWORD n = GetShortPathNameA(path, shortPath, sizeof shortPath);
  // Without a short form the path is written as it is.
  const std::string target = (n > 0 && n < sizeof shortPath) ? shortPath : path;
  std::vector<char> section(kSectionSize, '\0');
  GetPrivateProfileSectionA("rename", section.data(), kSectionSize, renameListFile);
  size_t end = 0;
  while (end + 1 < kSectionSize && section[end] != '\0') end += std::strlen(&section[end]) + 1;
  const std::string entry = "Nul=" + target;
  // The entry, its terminator and the list's closing terminator must fit.
  if (end + entry.size() + 2 > kSectionSize) return 0;
  std::memcpy(&section[end], entry.c_str(), entry.size() + 1);
  section[end + entry.size() + 1] = '\0';
  WritePrivateProfileSectionA("rename", section.data(), renameListFile);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, renameListFile);
  return -1;
}
