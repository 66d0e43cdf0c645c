// The operation log.
//
// Every entry goes through a CTarnLogWrapper made on the stack with the source
// file and line of the statement that writes it; the macros below do that:
//
//     LOG_INFO("[現在値] %s", value);
//     LOG_ERROR("RegOpenKeyEx()失敗(ErrorCode:0x%08X)", rc);
//
// Each entry is one CR LF line of the log file:
//   YYYY/MM/DD hh:mm:ss:mmm<TAB>marker<TAB>file<TAB>line<TAB>thread-hex<TAB>message
// Writers in any thread or process are serialised by a named mutex derived
// from the log file's name. A process keeps the mutex and the file open
// between its entries (others may read, move or remove the file meanwhile);
// before each entry it checks that its handle still holds the file at the
// log's path, so that a file another process moved to the backup is left.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "support/NoCopy.h"

// Log kinds (the marker written in the second column).
enum TarnLogKind : int {
  kLogInfo = 0,           // ".."
  kLogError = 1,          // "!!"
  kLogAtSigns = 2,        // "@@"
  kLogRightArrow = 3,     // "->"
  kLogLeftArrow = 4,      // "<-"
  kLogSemicolons = 5,     // ";;"
  kLogNoMarker = 6,       // empty marker
  kLogStart = 7,          // "==" start banner
  kLogEnd = 8,            // "--" end banner, followed by one empty line
  kLogNotice = 9,         // "##" the log's own notices
  kLogSystemNotice = 10,  // "##" notices that go to the system log
};

// Results of CTarnLog::Write.
enum TarnWriteResult : int {
  kWriteOk = 0,
  kWriteNoPath = 1,
  kWriteBadKind = 2,
  kWriteLockCreateFailed = 8,
  kWriteLockTimeout = 9,
  kWriteOpenFailed = 10,
};

// Holds a log file path, set at most once.
class CTarnlogPathString {
 public:
  CTarnlogPathString();
  virtual ~CTarnlogPathString() = default;
  // Stores the first path of at most 259 bytes; later calls, and longer
  // paths, leave the holder as it is.
  void Set(const char* path);
  // Stores `path` (of at most 259 bytes) in place of the stored one: the
  // operation log moves when its folder cannot be written.
  void Replace(const char* path);
  // Copies the path and returns 1; an empty text and 0 when none is stored
  // or it does not fit the buffer.
  int Get(char* buffer, size_t size) const;
  BOOL IsEmpty() const { return !m_set; }

 private:
  void Store(const char* path, bool replace);

  LONG m_set;
  char m_path[MAX_PATH + 1];
};

class CTarnLogWrapper;
struct OpenLog;

// One write of one entry to the file of a path holder.
class CTarnLog {
 public:
  CTarnLog(const CTarnLogWrapper& wrapper, const CTarnlogPathString& path);
  virtual ~CTarnLog() = default;
  int Write(int kind, const char* text);

 private:
  int TakeLock(OpenLog& log);
  std::string Entry(int kind, const char* text) const;
  void KeepUnderSizeLimit(OpenLog& log, size_t entryBytes);
  DWORD Append(OpenLog& log, const std::string& entry);

  char m_sourceFile[MAX_PATH];
  int m_line;
  char m_logPath[MAX_PATH];
  char m_backupPath[MAX_PATH + 4];
  char m_lockName[MAX_PATH];
};

class CTarnLogWrapper {
 public:
  CTarnLogWrapper(const char* sourceFile, int line) : m_sourceFile(sourceFile), m_line(line) {}
  virtual ~CTarnLogWrapper() = default;

  // Formats and writes one entry; returns 0 when written. The thread's
  // last-error code is the same afterwards.
  int Output(int kind, const char* format, ...);
  int OutputV(int kind, const char* format, va_list args);
  // Sets the operation log's path and size limit (KB), reads the memory mode,
  // writes the start banner.
  void Start(const char* path, int sizeKb);
  // Writes the end banner.
  void End();
  int HandleWriteError(int writeResult, int kind);

  const char* SourceFile() const { return m_sourceFile; }
  int Line() const { return m_line; }

 private:
  // Writes one entry to the operation log, moving the log to the next
  // fallback folder when its file cannot be written.
  int WriteMain(int kind, const char* message);
  int WriteInNextFolder(int kind, const char* message);

  const char* m_sourceFile;
  int m_line;
};

#define TARN_LOG CTarnLogWrapper(__FILE__, __LINE__)
#define LOG_INFO(...) TARN_LOG.Output(kLogInfo, __VA_ARGS__)
#define LOG_ERROR(...) TARN_LOG.Output(kLogError, __VA_ARGS__)

// Process-wide state of the log (one per process).
namespace tarnlog {
CTarnlogPathString& MainLogPath();
CTarnlogPathString& SystemLogPath();
// Size limit in bytes (4 MiB at start) and memory mode.
LONG SizeLimit();
BOOL MemoryMode();
// Folders (each ending with a backslash) to move the operation log to, in
// this order, when an entry cannot be written to its file: the later folders
// of the run preparation's order. Each is tried once; the log keeps its file
// name, and the first entry in a new folder says why the log moved.
void SetFallbackFolders(const std::vector<std::string>& folders);
// Entries of the operation log that could not be written anywhere.
LONG LostEntryCount();
// Where the operation log is now (it moves on when its folder cannot be
// written), or `opened` when no path is stored.
std::string CurrentMainLogPath(const std::string& opened);
// Closes the files and locks the log keeps open between entries; the next
// entry opens them again.
void CloseFiles();
// Tests only: forget every process-wide setting, as in a new process.
void ResetForTests();

// Hears every entry's kind and formatted message before it is written (or
// held back); one at a time, on the thread that writes.
using EntryListener = void (*)(void* context, int kind, const char* message);

// While it lives, entries reach `listener` (when given) and no file: a plan
// looks at what a run would log without writing anything anywhere.
// True when the entry is held back (not to be written); tells the listener.
bool Heard(int kind, const char* message);

class HoldBack : NoCopy {
 public:
  HoldBack(EntryListener listener, void* context);
  ~HoldBack();

 private:
  EntryListener m_previousListener;
  void* m_previousContext;
  bool m_previousHeld;
};

// Entries reach `listener` as well as the log, while the returned scope lives.
class Listen : NoCopy {
 public:
  Listen(EntryListener listener, void* context);
  ~Listen();

 private:
  EntryListener m_previousListener;
  void* m_previousContext;
};
}  // namespace tarnlog
