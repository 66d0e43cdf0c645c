#include "records/ChangeRequest.h"

#include <cstring>
#include <vector>

#include "engine/Command.h"
#include "os/Sys.h"
#include "records/Journal.h"
#include "records/Recovery.h"
#include "records/RunNote.h"
#include "records/RunRecords.h"
#include "support/ChangeLock.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/ProductRegistry.h"
#include "support/ScratchFiles.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

namespace {

// The bytes of a resource of `module`: 0, or the platform's code
// (ERROR_RESOURCE_DATA_NOT_FOUND for an empty one, which leaves no code).
DWORD ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, const void*& data, DWORD& size) {
  HRSRC found = os::sys.FindResourceA(module, name, type);
  HGLOBAL loaded = found != nullptr ? os::sys.LoadResource(module, found) : nullptr;
  size = found != nullptr ? os::sys.SizeofResource(module, found) : 0;
  data = loaded != nullptr ? os::sys.LockResource(loaded) : nullptr;
  return data == nullptr || size == 0 ? LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND) : 0;
}

struct ConfigFile {
  std::string path;
  bool extracted = false;
};

// A configuration file in the current folder is the administrator's; only
// when it is certainly not there does the default take its place, written
// out to the records folder, where nobody but administrators can change it
// while the run reads it.
DWORD ChooseConfigFile(RunNote& note, HMODULE module, const std::string& recordsFolder, ConfigFile& config) {
  DWORD error = 0, attributes = 0;
  const PathState state = CheckPath(kConfigFileName, &error, &attributes);
  if (state == PathState::kPresent && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    LOG_INFO("同階層に %s あり", kConfigFileName);
    config.path = kConfigFileName;
    return 0;
  }
  if (state == PathState::kUnknown) {
    LOG_ERROR("%s の確認失敗 0x%X", kConfigFileName, error);
    return error;
  }

  config.path = ExtractedConfigPath(recordsFolder);
  note.Record(kNoteConfig, config.path);
  const DWORD rc = WriteResourceToFile(module, MAKEINTRESOURCEA(kConfigResourceType),
                                       MAKEINTRESOURCEA(kConfigResourceName), config.path.c_str());
  if (rc != 0) {
    LOG_ERROR("リソースから %s 生成失敗", kConfigFileName);
    os::sys.DeleteFileA(config.path.c_str());  // a partly written copy
    return rc;
  }
  LOG_INFO("リソースから %s 生成", kConfigFileName);
  config.extracted = true;
  return 0;
}

void RemoveExtractedConfig(const ConfigFile& config) {
  if (!config.extracted) return;
  switch (DeleteOrScheduleDelete(config.path.c_str())) {
    case 1: LOG_INFO("[後処理] %s 削除成功", kConfigFileName); break;
    case -1: LOG_INFO("[後処理] %s 削除失敗、但し削除予約成功", kConfigFileName); break;
    default: LOG_INFO("[後処理] %s 削除、削除予約ともに失敗", kConfigFileName); break;
  }
}

DWORD RunChange(const std::string& serverName, const ConfigFile& config, RunNote& note,
                RunJournal& journal, LineObserver* observer) {
  ScratchFilesHeardBy scratch(&RunNote::HearScratch, &note);
  NoteAndJournal records(&note, &journal);
  CCommand command;
  command.SetServerName(serverName.c_str());
  command.SetRecorder(&records);
  command.SetLineObserver(observer);
  return command.Run(config.path.c_str());
}

std::string ComputerName() {
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof computer;
  // Only the reader of the journal sees it.
  return os::sys.GetComputerNameA(computer, &size) ? computer : "(unknown)";
}

DWORD BeginJournal(RunJournal& journal, RunNote& note, const std::string& recordsFolder,
                   const std::string& serverName, const ConfigFile& config) {
  RunJournal::Header header;
  header.oldName = ReadCurrentServerName().value_or("");
  header.newName = serverName;
  header.computer = ComputerName();
  header.configPath = config.path;
  header.configOrigin = config.extracted ? "(embedded)" : config.path;
  const std::string root = JournalRoot(recordsFolder);
  const DWORD rc = journal.Begin(root, header);
  if (rc != 0) {
    LOG_ERROR("変更記録の作成失敗(%s) 0x%X", root.c_str(), rc);
    return rc;
  }
  // The recovery of a killed run learns from it what the run may have touched.
  note.Record(kNoteJournal, journal.Name());
  return 0;
}

// A journal that could not be kept whole fails a run that otherwise succeeded.
DWORD EndJournal(RunJournal& journal, DWORD result) {
  const DWORD rc = journal.End(result);
  if (rc == 0) return result;
  LOG_ERROR("変更記録の書き込み失敗(%s) 0x%X", journal.Folder().c_str(), rc);
  return result != 0 ? result : rc;
}

// A note that could not be kept fails a run that otherwise succeeded.
DWORD EndRunNote(RunNote& note, const std::string& path, DWORD result) {
  if (DWORD rc = note.FirstError()) {
    LOG_ERROR("実行記録の書き込み失敗(%s) 0x%X", path.c_str(), rc);
    if (result == 0) result = rc;
  }
  if (DWORD rc = note.End()) {
    LOG_ERROR("実行記録の削除失敗(%s) 0x%X", path.c_str(), rc);
    if (result == 0) result = rc;
  }
  return result;
}

}  // namespace

namespace {

constexpr int kLogSizeKb = 4096;
constexpr char kAgentIni[] = "HGAgent.ini";
// HGAgent.ini is read only when its path stays a byte below the longest path.
constexpr std::size_t kMaxAgentIniPathBytes = kLongestPath - 1;

}  // namespace

std::vector<std::string> OperationLogFolders() {
  std::vector<std::string> folders;
  std::string logDir = ReadCurrentOrOlder("TandorInst", "LOGDIR");
  if (logDir.size() > kLongestPath) logDir.resize(kLongestPath);
  if (!logDir.empty()) {
    const std::string folder = mbcs::AddBackslash(logDir) + "TandorInst\\";
    if (folder.size() <= kLongestPath) folders.push_back(folder);
  }
  folders.push_back(".\\");
  char temp[MAX_PATH] = {};
  DWORD length = os::sys.GetTempPathA(sizeof temp, temp);
  if (length >= 1 && length <= kLongestPath) folders.push_back(temp);
  return folders;
}

namespace {

// Opens (or creates) the log file in `folder` without writing to it, then
// starts the log there.
// Another process may be writing the log (it keeps the file open between its
// entries, under the log's lock): the file is shared for writing as well, so
// that both write to the same log.
bool OpenLogIn(const std::string& folder, std::string& logPath) {
  if (folder.size() + std::strlen(kLogFileName) >= kLongestPath) return false;
  const std::string path = folder + kLogFileName;
  HANDLE file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  TARN_LOG.Start(path.c_str(), kLogSizeKb);
  logPath = path;
  return true;
}

// Holds what a plan's lines would log, for the reason of a refusal.
void KeepLastError(void* lastError, int kind, const char* message) {
  if (kind == kLogError) *static_cast<std::string*>(lastError) = message;
}

}  // namespace

bool StartOperationLog(std::string& logPath) {
  const std::vector<std::string> folders = OperationLogFolders();
  for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
    // When the log's file cannot be written later, it moves on to the
    // folders after the one it opened in.
    tarnlog::SetFallbackFolders(std::vector<std::string>(folder + 1, folders.end()));
    if (OpenLogIn(*folder, logPath)) return true;
  }
  tarnlog::SetFallbackFolders({});
  return false;
}

std::optional<std::string> ReadCurrentServerName() {
  std::string folder = ReadCurrentOrOlder("BaseCli", "InstallPath");
  if (folder.size() + std::strlen(kAgentIni) + 1 > kMaxAgentIniPathBytes) return std::nullopt;
  if (!folder.empty()) folder = mbcs::AddBackslash(folder);
  const std::string agentIni = folder + kAgentIni;
  char value[MAX_PATH] = {};
  os::sys.GetPrivateProfileStringA("Server", "HostName", "", value, sizeof value, agentIni.c_str());
  return std::string(value);
}

DWORD ReadConfigText(HMODULE module, std::string& text, std::string& origin) {
  DWORD error = 0, attributes = 0;
  const PathState state = CheckPath(kConfigFileName, &error, &attributes);
  if (state == PathState::kUnknown) return error;
  if (state == PathState::kPresent && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    origin = kConfigFileName;
    return ReadWholeFile(kConfigFileName, text);
  }
  origin = "(embedded)";
  const void* data = nullptr;
  DWORD size = 0;
  if (const DWORD error = ResourceBytes(module, MAKEINTRESOURCEA(kConfigResourceType),
                                        MAKEINTRESOURCEA(kConfigResourceName), data, size)) {
    return error;
  }
  text.assign(static_cast<const char*>(data), size);
  return 0;
}

ChangePlan PlanChange(const std::string& newName, const std::string& configText) {
  ZephClientRun zephClient;
  ChangePlan plan;
  std::string lastError;
  tarnlog::HoldBack nothingWritten(&KeepLastError, &lastError);
  CMemIniFile config;
  config.LoadFromMemory(configText.data(), configText.size());
  LineCollector lines;
  CCommand command;
  command.SetServerName(newName.c_str());
  command.SetPlanOnly(true);
  command.SetLineObserver(&lines);
  const DWORD result = command.RunWith(config);
  plan.lines = std::move(lines.reports);
  if (plan.lines.empty() && result != 0) {
    plan.refusal = result;
    plan.refusalReason = lastError;
  }
  return plan;
}

DWORD TakeChangeLock(ChangeLock& lock, std::string& liveRun) {
  const DWORD rc = lock.Take(kChangeLockWaitMs);
  if (rc == kChangeInProgress) {
    liveRun = DescribeLiveRun();
    LOG_ERROR("別の変更処理が実行中のため中止します(%s)", liveRun.c_str());
  } else if (rc != 0) {
    LOG_ERROR("変更処理の排他を取得できません 0x%X", rc);
  }
  return rc;
}

ChangeRequestOutcome ExecuteChangeRequest(const std::string& serverName, const std::string& logPath,
                                          HMODULE module, LineObserver* observer,
                                          const std::string& configPath) {
  ZephClientRun zephClient;
  ChangeRequestOutcome outcome;
  // One change at a time on the machine, from here to the end of the request.
  ChangeLock lock;
  if ((outcome.result = TakeChangeLock(lock, outcome.liveRun)) != 0) return outcome;
  std::string recordsFolder;
  if ((outcome.result = OpenRecordsFolder(true, recordsFolder, outcome.folderTrust)) != 0) {
    outcome.refusedFolder = recordsFolder;
    return outcome;
  }
  const std::string notePath = RunNotePath(recordsFolder);
  // A killed run that the start could not put right is tried again first.
  if ((outcome.result = RecoverUnfinishedRun(logPath)) != 0) return outcome;

  RunNote note;
  if ((outcome.result = note.Begin(notePath)) != 0) {
    LOG_ERROR("実行記録の作成失敗(%s) 0x%X", notePath.c_str(), outcome.result);
    note.End();
    return outcome;
  }
  ConfigFile config;
  config.path = configPath;
  outcome.result = configPath.empty() ? ChooseConfigFile(note, module, recordsFolder, config) : 0;
  RunJournal journal;
  if (outcome.result == 0) outcome.result = BeginJournal(journal, note, recordsFolder, serverName, config);
  if (outcome.result == 0) {
    outcome.prepared = true;
    outcome.result = EndJournal(journal, RunChange(serverName, config, note, journal, observer));
  }
  RemoveExtractedConfig(config);
  outcome.result = EndRunNote(note, notePath, outcome.result);
  return outcome;
}

DWORD WriteResourceToFile(HMODULE module, LPCSTR type, LPCSTR name, const char* path) {
  if (module == nullptr || path == nullptr || *path == '\0') return ERROR_INVALID_PARAMETER;
  const void* data = nullptr;
  DWORD size = 0;
  if (const DWORD error = ResourceBytes(module, type, name, data, size)) {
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
  os::sys.GetWindowsDirectoryA(windows, MAX_PATH);
  return ScheduleDeleteInRenameList(path, (std::string(windows) + "\\wininit.ini").c_str());
}

int ScheduleDeleteInRenameList(const char* path, const char* renameListFile) {
  constexpr DWORD kSectionSize = 32767;
  char shortPath[MAX_PATH] = {};
  DWORD n = os::sys.GetShortPathNameA(path, shortPath, sizeof shortPath);
  // Without a short form the path is written as it is.
  const std::string target = (n > 0 && n < sizeof shortPath) ? shortPath : path;
  std::vector<char> section(kSectionSize, '\0');
  os::sys.GetPrivateProfileSectionA("rename", section.data(), kSectionSize, renameListFile);
  size_t end = 0;
  while (end + 1 < kSectionSize && section[end] != '\0') end += std::strlen(&section[end]) + 1;
  const std::string entry = "Nul=" + target;
  // The entry, its terminator and the list's closing terminator must fit.
  if (end + entry.size() + 2 > kSectionSize) return 0;
  std::memcpy(&section[end], entry.c_str(), entry.size() + 1);
  section[end + entry.size() + 1] = '\0';
  os::sys.WritePrivateProfileSectionA("rename", section.data(), renameListFile);
  os::sys.WritePrivateProfileStringA(nullptr, nullptr, nullptr, renameListFile);
  return -1;
}
