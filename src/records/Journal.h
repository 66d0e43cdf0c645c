// The undo journal: every run keeps, in the records folder
// (records/RunRecords.h), what each target held before the run wrote it, so
// that `HostSwitchCmd undo` can put it back exactly.
//
// Layout, inside the records folder:
//
//   HostSwitch.journal\                    one folder per run, the ten most recent
//     20261215-224933-123\                 the run's start time (local), "-2"... when taken
//       journal.txt                        the records
//       HostSwitch.ini                     the configuration the run used
//       001-Setup.ini, 002-httpd.conf...   whole files, copied before their first write
//
// journal.txt has one record a line, CR LF, in the ANSI code page, each
// written through to the disk before the step it describes. Fields are
// separated by TAB; in a text field a caret, TAB, CR and LF are written "^^",
// "^I", "^M", "^J" (paths stay as they are). Registry data are hexadecimal
// bytes.
//
//   HostSwitch journal 1
//   start     <yyyy/mm/dd hh:mm:ss.mmm>
//   computer  <name>
//   old       <the server name before the run>
//   new       <the new server name>
//   config    HostSwitch.ini  <where the run read it from>
//   before    <n> <line> <line's kind> file <path> <copy or -> <hash before or ->
//   before    <n> <line> <line's kind> reg <key below HKLM> <value> <old type> <old hex> <new type> <new hex>
//   before    <n> <line> <line's kind> db <application id> <key path> <old stored form> <new stored form>
//   after     <n> [<hash of the file now>]
//   paused                                  the agent is about to be paused
//   resumed                                 it runs again
//   stop      <service>                     about to be stopped for its restart
//   started   <service>                     it runs again
//   end       <time> <result code>
//   undo      <time>                        an undo began
//   undone    <time>                        it put back everything
//
// A hash is "fnv1a64:" and 16 hexadecimal digits of the file's bytes, or
// "missing" for a file that is not there. A "before" record without its
// "after" is a write the run began and may or may not have made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/RunRecorder.h"
#include "support/FileNames.h"
#include "support/NoCopy.h"
#include "support/OutputFile.h"

constexpr char kJournalFirstLine[] = "HostSwitch journal 1";
constexpr std::size_t kJournalsKept = 10;
// A journal larger than this is not one a run wrote.
constexpr DWORD kMaxJournalBytes = 16 << 20;

namespace journal {

// What a record starts with.
constexpr char kStart[] = "start";
constexpr char kComputer[] = "computer";
constexpr char kOldName[] = "old";
constexpr char kNewName[] = "new";
constexpr char kConfig[] = "config";
constexpr char kBefore[] = "before";
constexpr char kAfter[] = "after";
constexpr char kEnd[] = "end";
constexpr char kUndo[] = "undo";
constexpr char kUndone[] = "undone";
constexpr char kNone[] = "-";
constexpr char kMissingFile[] = "missing";

// Field escaping and splitting.
std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);
std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(const std::string& line);

std::string ToHex(const std::string& bytes);
// False when `hex` is not pairs of hexadecimal digits.
bool FromHex(const std::string& hex, std::string& bytes);

// FNV-1a, 64 bits, as "fnv1a64:" and 16 lower-case hexadecimal digits.
std::string HashOf(const std::string& bytes);
// The hash of a file's bytes, "missing" when it is not there; 0 or the
// platform's error.
DWORD HashFile(const std::string& path, std::string& hash);

// "yyyy/mm/dd hh:mm:ss.mmm" of the local time now, and the folder name
// "yyyymmdd-hhmmss-mmm" of the same moment.
std::string TimeText(const SYSTEMTIME& time);
std::string FolderName(const SYSTEMTIME& time);

// True for a run folder's name: FolderName's shape, maybe with "-2"...
bool IsRunFolderName(const std::string& name);
// The run folders under `root`, oldest first (their names sort by time); a
// link among them is none.
std::vector<std::string> RunFolders(const std::string& root);

}  // namespace journal

// What a run writes into its journal.
class RunJournal : NoCopy {
 public:
  RunJournal() = default;

  struct Header {
    std::string oldName, newName, computer;
    std::string configPath, configOrigin;
  };
  // Makes the run's folder under `root` (older journals beyond the ten most
  // recent are removed first), writes the header and copies the
  // configuration. 0 or the platform's code; the folder is then gone again.
  DWORD Begin(const std::string& root, const Header& header);
  // The record of a write about to be made (for a file, the copy of the
  // whole file before its first write in the run). 0 or the platform's code:
  // the write must not be made then.
  DWORD Before(int line, const std::string& lineKind, const TargetWrite& write);
  // What the target holds after the write that the last Before described;
  // `bytesAfter`: that write's TargetWrite::bytesAfter.
  void After(const std::optional<std::string>* bytesAfter = nullptr);
  // A step of the run: "paused", "resumed", "stop", "started". 0 or the code.
  DWORD Note(const char* what, const std::string& value = std::string());
  // The end record; a run that wrote nothing leaves no journal. 0 or the
  // first error the journal met.
  DWORD End(DWORD result);

  bool Active() const { return m_file.IsOpen(); }
  const std::string& Folder() const { return m_folder; }
  // The run folder's own name.
  std::string Name() const;
  DWORD FirstError() const { return m_firstError; }

 private:
  DWORD Record(const std::vector<std::string>& fields);
  DWORD CopyBeforeFirstWrite(const TargetWrite& write, std::string& copyName, std::string& hash);

  OutputFile m_file;
  std::string m_folder;
  DWORD m_firstError = 0;
  int m_writes = 0;
  std::string m_lastFile;          // the target of the last Before when it is a file
  std::set<std::string> m_copied;  // case-folded paths of the files copied
};

// Removes a run folder with the files in it; 0 or the platform's code.
DWORD RemoveJournalFolder(const std::string& folder);

// One write as the journal tells it.
struct RecordedWrite {
  int number = 0, line = 0;
  std::string lineKind;
  TargetWrite write;
  std::string copy, hashBefore;  // a file's, at its first write in the run
  bool done = false;             // its "after" record is there
  std::string hashAfter;         // a file's
};

// A run as its journal tells it.
struct JournalRun {
  std::string folder;  // with its last backslash
  std::string name;    // the folder's own name
  std::string start, computer, oldName, newName, configOrigin, end;
  bool finished = false;
  bool undone = false;
  std::vector<RecordedWrite> writes;  // in the order of the run
  bool agentPaused = false;
  std::vector<std::string> restartedServices;  // in order, each once

  // The configuration lines with at least one write made.
  int LinesChanged() const;
};

// Reads the records of a journal's text; false when it is no journal.
// A last record without its line end was cut by a kill and is left out.
bool ParseJournal(const std::string& text, JournalRun& run);
// Reads the journal in `folder` after checking the folder and the file
// (support/OwnFolder.h): 0, the platform's code, kUntrusted, or
// ERROR_BAD_FORMAT for a file that is no journal.
DWORD ReadJournal(const std::string& folder, JournalRun& run);
// Appends one record to the journal in `folder`; 0 or the platform's code.
DWORD AppendJournalRecord(const std::string& folder, const std::vector<std::string>& fields);
