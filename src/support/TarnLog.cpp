#include "support/TarnLog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HsVersion.h"
#include "os/Sys.h"
#include "support/FixedText.h"
#include "support/Mbcs.h"
#include "support/NoCopy.h"
#include "support/ProductRegistry.h"

namespace {

constexpr LONG kDefaultSizeLimit = 4194304;  // 4 MiB
constexpr int kMaxSizeKb = 4096;
constexpr DWORD kLockWaitMs = 10000;
constexpr size_t kMessageBufferSize = 1024;     // at most 1023 bytes and the terminator

const char* const kMarkers[] = {"..", "!!", "@@", "->", "<-", ";;", "", "==", "--", "##", "##"};

const char kStartBanner[] = "==========<開始>========== " HS_PRODUCT_NAME " " HS_VERSION_STRING;
const char kEndBanner[] = "----------<終了>----------";
const char kCutNotice[] = "出力サイズオーバーです。出力を切り詰めます";
const char kNoDestination[] = "出力先が設定されていません。デフォルト出力先を使用します";
const char kBadKind[] = "不正なログ種別[%d]が指定されました";
const char kLockCreateFailed[] = "排他オブジェクト作成に失敗しました";
const char kLockTimeout[] = "排他で待てませんでした";
const char kFileError[] = "ファイルエラーが発生しました。GetLastError[%d]";
const char kBadDestination[] = "出力先指定が不正です。デフォルト出力先を使用します";
const char kBadSize[] = "サイズ指定%dKBは不正です。%dKBとします";
const char kMovedNotice[] = "動作ログ %s に書き込めません(GetLastError[%d])。出力先を %s に変更します";

volatile LONG g_sizeLimit = kDefaultSizeLimit;
volatile LONG g_memoryMode = FALSE;
volatile LONG g_lostEntries = 0;

// The folders the operation log may still move to, and the next one.
std::mutex g_fallbackLock;
std::vector<std::string> g_fallbackFolders;
std::size_t g_nextFallback = 0;

bool NextFallbackFolder(std::string* folder) {
  std::lock_guard<std::mutex> hold(g_fallbackLock);
  if (g_nextFallback >= g_fallbackFolders.size()) return false;
  *folder = g_fallbackFolders[g_nextFallback++];
  return true;
}

// Write results after which the entry is in no file.
bool IsLost(int writeResult) {
  return writeResult == kWriteLockCreateFailed || writeResult == kWriteLockTimeout || writeResult == kWriteOpenFailed;
}

bool IsValidKind(int kind) { return kind >= 0 && kind <= kLogSystemNotice; }
bool IsNoticeKind(int kind) { return kind == kLogNotice || kind == kLogSystemNotice; }

std::string ModulePath() {
  char module[MAX_PATH + 1] = {};
  DWORD n = os::sys.GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(module, n);
}

// Where a log file goes when only its name is known.
std::string DefaultLogFolder() {
  char mainPath[MAX_PATH + 1];
  if (tarnlog::MainLogPath().Get(mainPath, sizeof mainPath)) return mbcs::FolderOf(mainPath);
  CKorvaniRegStrR logDir("TandorInst", "LOGDIR");
  if (logDir.Value()[0] != '\0') return mbcs::AddBackslash(logDir.Value());
  return mbcs::FolderOf(ModulePath());
}

// Fixes the system log path on first use: "<exe name>_sys.log" in the default
// log folder of that moment.
void EnsureSystemLogPath() {
  CTarnlogPathString& holder = tarnlog::SystemLogPath();
  if (!holder.IsEmpty()) return;
  std::string name = mbcs::FileNameOf(ModulePath());
  size_t dot = mbcs::FindLastChar(name, '.');
  if (dot != std::string::npos) name.erase(dot);
  holder.Set((DefaultLogFolder() + name + "_sys.log").c_str());
}

void SetMainLogPathFromName(const char* name) {
  CTarnlogPathString& holder = tarnlog::MainLogPath();
  if (!holder.IsEmpty()) return;
  std::string path = name;
  if (mbcs::FindLastChar(path, '\\') == std::string::npos) path = DefaultLogFolder() + path;
  holder.Set(path.c_str());
}

// The suite's thin-client settings decide whether only errors are logged.
BOOL ReadMemoryMode() {
  CKorvaniRegStrR common("Common", "InstallPath");
  std::string folder = common.Value();
  std::string file = folder.empty() ? std::string(".\\") : mbcs::AddBackslash(folder);
  file += "ThinClient.ini";
  UINT useMemory = os::sys.GetPrivateProfileIntA("Setting", "UseMemory", 0, file.c_str());
  UINT outLogMode = os::sys.GetPrivateProfileIntA("Setting", "OutLogMode", 0, file.c_str());
  if (outLogMode == 0) return useMemory != 0;
  return outLogMode == 2;
}

// Length of the longest prefix of `text` that is at most `limit` bytes and
// does not end inside a double-byte character. Characters are counted from
// the start, since a second byte may look like a first one.
size_t CutLength(const char* text, size_t limit) {
  size_t i = 0;
  while (i < limit) {
    size_t n = mbcs::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + n > limit) break;
    i += n;
  }
  return i;
}

// Keeps the thread's last-error code across a log call, so that logging a
// failure never changes the code its caller goes on to examine.
class KeepLastError : NoCopy {
 public:
  KeepLastError() : m_error(GetLastError()) {}
  ~KeepLastError() { SetLastError(m_error); }

 private:
  DWORD m_error;
};

}  // namespace

// A log file this process keeps open between entries, with the named lock of
// its file name. Its handles are used only while the lock is held.
struct OpenLog {
  std::string path;
  HANDLE lock = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;

  void CloseFile() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  void Close() {
    CloseFile();
    if (lock != nullptr) CloseHandle(lock);
    lock = nullptr;
  }
};

namespace {

// Every log file of the process; the threads of the process take turns here
// before they take the named lock.
std::timed_mutex g_openLogsLock;
std::vector<std::unique_ptr<OpenLog>> g_openLogs;

OpenLog& OpenLogFor(const char* path) {
  for (const std::unique_ptr<OpenLog>& log : g_openLogs) {
    if (log->path == path) return *log;
  }
  g_openLogs.push_back(std::make_unique<OpenLog>());
  g_openLogs.back()->path = path;
  return *g_openLogs.back();
}

unsigned long long SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// True when the open `file` is the file found at the log's path: another
// writer may have moved it to the backup, or someone may have removed or
// replaced it, since this process last wrote.
bool IsFileAtPath(HANDLE file, const WIN32_FILE_ATTRIBUTE_DATA& atPath) {
  DWORD high = 0;
  const DWORD low = os::sys.GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  FILETIME written = {};
  if (!os::sys.GetFileTime(file, nullptr, nullptr, &written)) return false;
  return ((static_cast<unsigned long long>(high) << 32) | low) == SizeOf(atPath) &&
         CompareFileTime(&written, &atPath.ftLastWriteTime) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// CTarnLog

CTarnLog::CTarnLog(const CTarnLogWrapper& wrapper, const CTarnlogPathString& path)
    : m_line(wrapper.Line()) {
  const char* source = wrapper.SourceFile();
  CopyWhole(m_sourceFile, sizeof m_sourceFile, mbcs::FileNameOf(source != nullptr ? source : "").c_str());
  path.Get(m_logPath, sizeof m_logPath);
  m_backupPath[0] = '\0';
  m_lockName[0] = '\0';
  if (m_logPath[0] != '\0') {
    CopyWhole(m_backupPath, sizeof m_backupPath, (std::string(m_logPath) + ".BAK").c_str());
    const std::string logPath = m_logPath;
    size_t slash = mbcs::FindLastChar(logPath, '\\');
    CopyWhole(m_lockName, sizeof m_lockName,
              logPath.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  }
}

int CTarnLog::Write(int kind, const char* text) {
  if (m_logPath[0] == '\0') return kWriteNoPath;
  if (!IsValidKind(kind)) return kWriteBadKind;
  if (text == nullptr) text = "";

  std::unique_lock<std::timed_mutex> turn(g_openLogsLock, std::chrono::milliseconds(kLockWaitMs));
  if (!turn.owns_lock()) return kWriteLockTimeout;
  OpenLog& log = OpenLogFor(m_logPath);
  if (const int rc = TakeLock(log)) return rc;

  // The whole entry goes out in one write, so that a reader never sees half of it.
  const std::string entry = Entry(kind, text);
  // The end banner's empty line does not count for the size rule.
  const std::size_t counted = entry.size() - (kind == kLogEnd ? 2 : 0);
  KeepUnderSizeLimit(log, counted);
  const DWORD error = Append(log, entry);
  os::sys.ReleaseMutex(log.lock);
  if (error != 0) {
    SetLastError(error);
    return kWriteOpenFailed;
  }
  return kWriteOk;
}

// The named lock of the log's file name, made once per process and path, and
// taken for one entry.
int CTarnLog::TakeLock(OpenLog& log) {
  if (log.lock == nullptr) log.lock = os::sys.CreateMutexA(nullptr, FALSE, m_lockName);
  if (log.lock == nullptr) return kWriteLockCreateFailed;
  const DWORD wait = os::sys.WaitForSingleObject(log.lock, kLockWaitMs);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? kWriteOk : kWriteLockTimeout;
}

// Header, text and line end of one entry; the time is taken now, under the lock.
std::string CTarnLog::Entry(int kind, const char* text) const {
  SYSTEMTIME now = {};
  os::sys.GetLocalTime(&now);
  char header[MAX_PATH + 96];
  int headerLength = std::snprintf(
      header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d:%03d\t%s\t%s\t%d\t%x\t", now.wYear,
      now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, kMarkers[kind],
      m_sourceFile, m_line, static_cast<unsigned>(GetCurrentThreadId()));
  if (headerLength < 0) headerLength = 0;
  if (static_cast<size_t>(headerLength) >= sizeof header) headerLength = sizeof header - 1;
  std::string entry(header, static_cast<size_t>(headerLength));
  entry += text;
  entry += "\r\n";
  if (kind == kLogEnd) entry += "\r\n";
  return entry;
}

// Size rule: when the entry would push the file over the limit, the file
// becomes the single backup and the entry starts a new file. An empty or
// missing file is left alone, so the backup is never replaced by nothing. A
// handle that no longer holds the file at the path is closed first.
void CTarnLog::KeepUnderSizeLimit(OpenLog& log, std::size_t entryBytes) {
  WIN32_FILE_ATTRIBUTE_DATA atPath = {};
  const bool exists = os::sys.GetFileAttributesExA(m_logPath, GetFileExInfoStandard, &atPath) != FALSE;
  if (log.file != INVALID_HANDLE_VALUE && !(exists && IsFileAtPath(log.file, atPath))) log.CloseFile();
  const unsigned long long size = exists ? SizeOf(atPath) : 0;
  if (size > 0 && size + entryBytes > static_cast<unsigned long long>(tarnlog::SizeLimit())) {
    // Best effort: replacing the backup in one step keeps the older backup
    // whenever the move cannot be made.
    log.CloseFile();
    os::sys.MoveFileExA(m_logPath, m_backupPath, MOVEFILE_REPLACE_EXISTING);
  }
}

// Appends the entry, opening the file when this process holds it no longer.
// Other writers may hold it as well, and anyone may read, move or remove it.
// 0, or the error of the open or the write (the file is closed then).
DWORD CTarnLog::Append(OpenLog& log, const std::string& entry) {
  if (log.file == INVALID_HANDLE_VALUE) {
    log.file = os::sys.CreateFileA(m_logPath, FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log.file == INVALID_HANDLE_VALUE) return GetLastError();
  }
  DWORD written = 0;
  const BOOL ok = os::sys.WriteFile(log.file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
  const DWORD error = ok ? (written == entry.size() ? 0 : ERROR_DISK_FULL) : GetLastError();
  if (error != 0) log.CloseFile();
  return error;
}

// ---------------------------------------------------------------------------
// CTarnLogWrapper

int CTarnLogWrapper::Output(int kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = OutputV(kind, format, args);
  va_end(args);
  return result;
}

int CTarnLogWrapper::OutputV(int kind, const char* format, va_list args) {
  KeepLastError keep;
  char formatted[kMessageBufferSize] = {};
  bool cut = false;
  if (format != nullptr) {
    va_list copy;
    va_copy(copy, args);
    int full = std::vsnprintf(formatted, sizeof formatted, format, copy);
    va_end(copy);
    if (full < 0) formatted[0] = '\0';
    cut = full >= static_cast<int>(sizeof formatted);
  }
  // A value with a line end or another control character in it never makes
  // a line of its own: those characters are written in caret notation.
  std::string shown = mbcs::Visible(formatted);
  if (cut || shown.size() >= kMessageBufferSize) {
    // Cut after 1023 bytes, or one byte earlier when that would split a
    // double-byte character.
    const size_t keepBytes = CutLength(shown.c_str(), std::min(shown.size(), kMessageBufferSize - 1));
    shown.resize(keepBytes);
    if (keepBytes > 0) Output(kLogNotice, kCutNotice);
  }
  const char* message = shown.c_str();

  if (tarnlog::Heard(kind, message)) return kWriteOk;
  if (tarnlog::MemoryMode()) {
    if (kind != kLogError && kind != kLogSemicolons) return kWriteOk;
    return WriteMain(kind, message);
  }

  int result = kWriteOk;
  if (kind == kLogSystemNotice) {
    EnsureSystemLogPath();
    result = CTarnLog(*this, tarnlog::SystemLogPath()).Write(kind, message);
  } else {
    result = WriteMain(kind, message);
  }
  if (result == kWriteOk) return kWriteOk;

  int handled = HandleWriteError(result, kind);
  if (handled != 1) return handled;
  EnsureSystemLogPath();
  return CTarnLog(*this, tarnlog::SystemLogPath()).Write(kind, message);
}

int CTarnLogWrapper::WriteMain(int kind, const char* message) {
  int result = CTarnLog(*this, tarnlog::MainLogPath()).Write(kind, message);
  if (result == kWriteOpenFailed) result = WriteInNextFolder(kind, message);
  if (IsLost(result)) InterlockedIncrement(&g_lostEntries);
  return result;
}

// The log's file cannot be written (a full or read-only disk): the log moves
// to the next fallback folder that takes the notice of the move and the
// entry. The entries written so far stay where they are, and the notice names
// that file. Returns kWriteOk, or kWriteOpenFailed with the first file's
// error code when no folder takes them (the log then stays where it was).
int CTarnLogWrapper::WriteInNextFolder(int kind, const char* message) {
  const DWORD error = GetLastError();
  char from[MAX_PATH + 1] = {};
  tarnlog::MainLogPath().Get(from, sizeof from);
  const std::string name = mbcs::FileNameOf(from);
  std::string folder;
  while (NextFallbackFolder(&folder)) {
    const std::string to = folder + name;
    if (to.size() > kMaxPathBytes) continue;
    CTarnlogPathString candidate;
    candidate.Set(to.c_str());
    char notice[kMessageBufferSize];
    std::snprintf(notice, sizeof notice, kMovedNotice, from, static_cast<int>(error), to.c_str());
    CTarnLog moved(*this, candidate);
    if (moved.Write(kLogNotice, notice) == kWriteOk && moved.Write(kind, message) == kWriteOk) {
      tarnlog::MainLogPath().Replace(to.c_str());
      return kWriteOk;
    }
  }
  SetLastError(error);
  return kWriteOpenFailed;
}

int CTarnLogWrapper::HandleWriteError(int writeResult, int kind) {
  const DWORD fileError = GetLastError();
  if (writeResult == kWriteBadKind) {
    Output(kLogNotice, kBadKind, kind);
    return 0;
  }
  if (IsNoticeKind(kind)) return 2;
  switch (writeResult) {
    case kWriteNoPath:
      Output(kLogSystemNotice, kNoDestination);
      return 1;
    case kWriteLockCreateFailed:
      Output(kLogSystemNotice, kLockCreateFailed);
      return 0;
    case kWriteLockTimeout:
      Output(kLogSystemNotice, kLockTimeout);
      return 0;
    case kWriteOpenFailed:
      Output(kLogSystemNotice, kFileError, static_cast<int>(fileError));
      return 0;
    default:
      return 0;
  }
}

void CTarnLogWrapper::Start(const char* path, int sizeKb) {
  if (path == nullptr || path[0] == '\0') {
    Output(kLogSystemNotice, kBadDestination);
  } else {
    SetMainLogPathFromName(path);
    const unsigned size = static_cast<unsigned>(sizeKb);
    if (size == 0 || size > static_cast<unsigned>(kMaxSizeKb)) {
      InterlockedExchange(&g_sizeLimit, kDefaultSizeLimit);
      Output(kLogNotice, kBadSize, sizeKb, kMaxSizeKb);
    } else {
      InterlockedExchange(&g_sizeLimit, static_cast<LONG>(size) * 1024);
    }
  }
  InterlockedExchange(&g_memoryMode, ReadMemoryMode());
  Output(kLogStart, kStartBanner);
}

void CTarnLogWrapper::End() { Output(kLogEnd, kEndBanner); }

// ---------------------------------------------------------------------------
// Process-wide state

namespace tarnlog {

CTarnlogPathString& MainLogPath() {
  static CTarnlogPathString holder;
  return holder;
}

CTarnlogPathString& SystemLogPath() {
  static CTarnlogPathString holder;
  return holder;
}

std::string CurrentMainLogPath(const std::string& opened) {
  char path[MAX_PATH + 1] = {};
  return MainLogPath().Get(path, sizeof path) ? std::string(path) : opened;
}

LONG SizeLimit() { return g_sizeLimit; }
BOOL MemoryMode() { return g_memoryMode; }

void SetFallbackFolders(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> hold(g_fallbackLock);
  g_fallbackFolders = folders;
  g_nextFallback = 0;
}

LONG LostEntryCount() { return g_lostEntries; }

void CloseFiles() {
  std::lock_guard<std::timed_mutex> turn(g_openLogsLock);
  for (const std::unique_ptr<OpenLog>& log : g_openLogs) log->Close();
  g_openLogs.clear();
}

void ResetForTests() {
  CloseFiles();
  MainLogPath() = CTarnlogPathString();
  SystemLogPath() = CTarnlogPathString();
  InterlockedExchange(&g_sizeLimit, kDefaultSizeLimit);
  InterlockedExchange(&g_memoryMode, FALSE);
  InterlockedExchange(&g_lostEntries, 0);
  SetFallbackFolders({});
}

}  // namespace tarnlog
