/*
 * Turns a folder of record files into one sorted result per PC. ReadFleet lists the folder once
 * into a map keyed by lower-case name, picks out the records by their suffix and lets ResultOf
 * judge each one and look up its report and log in the same map. The runs are read before the
 * undos, so that an undo replaces its PC's run. Expected PCs without a record are then added as
 * waiting, and the list is sorted. Only a failure to list the folder ends the work with an error;
 * trouble with a single PC's record becomes that PC's state. ReadComputerList produces the names
 * that serve as `expected`.
 */
#include "cmd/FleetRecords.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "cmd/Csv.h"
#include "cmd/Program.h"
#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/WholeFile.h"

namespace fleet {

namespace {

// Ties a state to its fixed word and its translated text. A row's position in kStates is also the
// state's rank in the report, so moving a row changes the sorting.
struct StateName {
  State state;
  const char* word;
  Msg text;
};
// In the order of the report: what needs the administrator first.
const StateName kStates[] = {
    {State::kFailed, "failed", Msg::kFleetFailed},   {State::kRunning, "running", Msg::kFleetRunning},
    {State::kWaiting, "waiting", Msg::kFleetWaiting}, {State::kUndone, "undone", Msg::kFleetUndone},
    {State::kSwitched, "switched", Msg::kFleetSwitched}, {State::kAlready, "already", Msg::kFleetAlready},
};

// The rank is the position in kStates, not the enum's value: kSwitched is 0 in the enum but ranks
// 4. StateWord and StateText use the result as an index, so it must stay within the table. A state
// without a row would get 0 and be shown as failed.
int Rank(State state) {
  for (std::size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i) {
    if (kStates[i].state == state) return static_cast<int>(i);
  }
  return 0;
}

// The same exit code means different things after a run and after an undo; Judge and CodeMeaning
// use this to tell them apart.
enum class Action { kRun, kUndo };

// What one action leaves beside its record.
struct ActionFiles {
  Action action;
  // The suffixes must be in lower case, because ComputerOfRecord compares this one with a
  // lower-cased name. The other two are appended to the computer's name and looked up through
  // Find.
  const char* record;
  const char* report;
  const char* log;
};
const ActionFiles kRun = {Action::kRun, ".run.txt", ".run.csv", ".run.log.txt"};
const ActionFiles kUndo = {Action::kUndo, ".undo.txt", ".undo.csv", ".undo.log.txt"};

constexpr char kCodeKey[] = "code";
// The column's name and the two outcomes are compared exactly, upper and lower case included,
// whereas the record's key is matched without regard to case.
constexpr char kOutcomeColumn[] = "outcome";
constexpr char kChangedOutcome[] = "change";
constexpr char kFailedOutcome[] = "fail";
// As many digits as 4294967295 has. The limit also keeps std::stoull from throwing on a number too
// long for its type.
constexpr std::size_t kMaxCodeDigits = 10;
// Less the closing null. This works only while the mark is declared as an array; of a pointer,
// sizeof would give the pointer's size.
constexpr std::size_t kByteOrderMarkSize = sizeof csv::kByteOrderMark - 1;

// Keeps the name as the folder spells it, because the map's key is in lower case and the report
// shows the real name.
struct Entry {
  std::string name;
  FILETIME written = {};
};
// The folder's files by their name in lower case.
using Entries = std::map<std::string, Entry>;

// On an error `problem` says which message fits, and `entries` may hold part of the folder;
// ReadFleet then gives up without using it.
DWORD ListFolder(const std::string& folder, Entries& entries, Msg& problem) {
  WIN32_FIND_DATAA found;
  HANDLE search = os::sys.FindFirstFileA((mbcs::AddBackslash(folder) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    problem = Msg::kFleetFolderUnreadable;
    return GetLastError();
  }
  DWORD error = 0;
  do {
    // In a do-while loop, continue goes to the condition, so the next file is still fetched.
    // Folders are skipped before the limit is checked and do not count towards it.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Exactly kMaxFolderEntries files are accepted; one more is an error, not a shortened list,
    // since a report that silently lacked PCs would mislead.
    if (entries.size() == kMaxFolderEntries) {
      problem = Msg::kFleetTooManyFiles;
      error = ERROR_FILE_TOO_LARGE;
      break;
    }
    entries[mbcs::ToLower(found.cFileName)] = {found.cFileName, found.ftLastWriteTime};
  } while (os::sys.FindNextFileA(search, &found));
  // FindNextFileA returns false both at the end and on a failure, and only the last error tells
  // them apart. After the break `error` is already set, and the last error is not looked at.
  if (error == 0 && GetLastError() != ERROR_NO_MORE_FILES) {
    problem = Msg::kFleetFolderUnreadable;
    error = GetLastError();
  }
  // Closed only after the last error has been read, as this call may change it.
  os::sys.FindClose(search);
  return error;
}

// The pointer leads into the map and is good only as long as `entries` lives. Null when there is
// no such file.
const Entry* Find(const Entries& entries, const std::string& name) {
  const auto found = entries.find(mbcs::ToLower(name));
  return found == entries.end() ? nullptr : &found->second;
}

// The computer whose record `name` is (a computer's name holds no dot), or "".
std::string ComputerOfRecord(const std::string& name, const ActionFiles& files) {
  const std::string suffix = files.record;
  // A file named just ".run.txt" has no computer before the suffix and is passed over.
  // "PC01.RUN.TXT" is accepted and gives "PC01", in the spelling of the file.
  if (name.size() <= suffix.size() || mbcs::ToLower(name.substr(name.size() - suffix.size())) != suffix) return "";
  const std::string computer = name.substr(0, name.size() - suffix.size());
  // The dot rules out names such as "PC1.old.run.txt", which would otherwise show up as a computer
  // "PC1.old".
  return computer.find('.') == std::string::npos ? computer : std::string();
}

// File times are kept in UTC, hence the two steps. If either fails the time stays empty, and the
// PC is still reported.
std::string LocalTime(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME t;
  if (!os::sys.FileTimeToLocalFileTime(&written, &local) || !os::sys.FileTimeToSystemTime(&local, &t)) return "";
  return TimeText(t);
}

// A code as a program's exit code: "-1" and "4294967295" are the same code.
bool ReadCode(const std::string& text, DWORD& code) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = text.substr(negative ? 1 : 0);
  // Checked before std::stoull, which would take leading blanks or a second sign and would throw
  // on a text without digits. A lone "-" ends here too.
  if (digits.empty() || digits.size() > kMaxCodeDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long value = std::stoull(digits);
  // Below zero the limit is that of a signed 32-bit number, -2147483648; otherwise it is the
  // largest DWORD.
  if (value > (negative ? 0x80000000ULL : 0xFFFFFFFFULL)) return false;
  // The two's complement: "-1" gives 4294967296 - 1 = 4294967295, and "-1073741819" gives
  // 3221225477. For "-0" the difference is 4294967296, which the cast cuts down to 0.
  code = static_cast<DWORD>(negative ? 0x100000000ULL - value : value);
  return true;
}

// The lines of a text without their ends and the blanks around them.
std::vector<std::string> TrimmedLines(const std::string& text) {
  // Blank lines stay in the result as empty strings, and the callers pass over them. A line end at
  // the very end adds no further line: "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its line end.
    if (end == std::string::npos) end = text.size();
    lines.push_back(mbcs::TrimBlanks(mbcs::TrimLineEnds(text.substr(at, end - at))));
    at = end + 1;
  }
  return lines;
}

// What a record says: unreadable, begun, or ended with a code.
struct Record {
  // Set only once the whole record has been read, so it has to be tested before `ended` and
  // `code`, as ResultOf does.
  bool readable = false;
  bool ended = false;
  DWORD code = 0;
};

// An empty record, or one without a code line, is readable but not ended, and ResultOf reports it
// as running.
Record ReadRecord(const std::string& path) {
  Record record;
  std::string text;
  if (ReadWholeFile(path, text, kMaxRecordBytes) != 0) return record;
  for (const std::string& line : TrimmedLines(text)) {
    const std::size_t equals = line.find('=');
    // Lines without '=' and lines with other keys are ignored, so a record may hold more than the
    // code. "Code = 3" is accepted as well.
    if (equals == std::string::npos || !mbcs::EqualNoCase(mbcs::TrimBlanks(line.substr(0, equals)), kCodeKey)) {
      continue;
    }
    // A code that is no number spoils the whole record, even after a good code line, because
    // `readable` is still false at this point.
    if (!ReadCode(mbcs::TrimBlanks(line.substr(equals + 1)), record.code)) return record;
    // The loop goes on, so the last of several code lines is the one that counts.
    record.ended = true;
  }
  record.readable = true;
  return record;
}

// Called only for codes that Judge takes as failures. The code for conflicts has a meaning of its
// own only after an undo; after a run it counts as unexpected.
Msg CodeMeaning(Action action, DWORD code) {
  switch (code) {
    case cmd::kExitFailed: return Msg::kFleetSomethingFailed;
    case cmd::kExitBadUsage: return Msg::kFleetBadCommandLine;
    case cmd::kExitNotAdministrator: return Msg::kFleetNoAdministratorRights;
    case cmd::kExitConflicts: return action == Action::kUndo ? Msg::kFleetConflictsLeft : Msg::kFleetUnexpectedCode;
    default: return Msg::kFleetUnexpectedCode;
  }
}

// The state and meaning of an ended action.
void Judge(Action action, DWORD code, PcResult& result) {
  // Only these two codes count as success, for a run and for an undo alike. An undo that left
  // conflicts is therefore reported as failed.
  const bool done = code == cmd::kExitDone, nothing = code == cmd::kExitNothingToDo;
  if (action == Action::kRun && (done || nothing)) {
    result.state = done ? State::kSwitched : State::kAlready;
    result.meaning = done ? Msg::kFleetRunChanged : Msg::kFleetRunNothingToChange;
  } else if (action == Action::kUndo && (done || nothing)) {
    result.state = State::kUndone;
    result.meaning = done ? Msg::kFleetUndoPutBack : Msg::kFleetUndoNothingToPutBack;
  } else {
    result.state = State::kFailed;
    result.meaning = CodeMeaning(action, code);
  }
}

// The changed and failed lines of a run report, when it can be read.
void CountLines(const std::string& path, PcResult& result) {
  // Each early return leaves both counts as empty strings, which means "not known" and differs
  // from "0". The two are set together at the end, and Lines in the report relies on that by
  // testing only `changed`.
  std::string text;
  std::vector<csv::Record> rows;
  if (ReadWholeFile(path, text, kMaxRunReportBytes) != 0 || !csv::Parse(text, rows) || rows.empty()) return;
  // Found by its name in the header row, so the report's columns may come in another order.
  const auto column = std::find(rows[0].begin(), rows[0].end(), kOutcomeColumn);
  if (column == rows[0].end()) return;
  const std::size_t index = static_cast<std::size_t>(column - rows[0].begin());
  int changed = 0, failed = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // A row too short to have an outcome is skipped and the others still count.
    if (index >= rows[r].size()) continue;
    // The comparison adds 1 or 0.
    changed += rows[r][index] == kChangedOutcome;
    failed += rows[r][index] == kFailedOutcome;
  }
  result.changed = std::to_string(changed);
  result.failed = std::to_string(failed);
}

// The record alone decides state, meaning and code. The report and the log only add details, so
// they may be absent, and they are looked up in every state: a failed PC also gets its counts and
// its link when the files are there.
PcResult ResultOf(const std::string& folder, const std::string& computer, const Entry& recordEntry,
                  const ActionFiles& files, const Entries& entries) {
  PcResult result;
  result.computer = computer;
  result.time = LocalTime(recordEntry.written);
  const std::string base = mbcs::AddBackslash(folder);
  const Record record = ReadRecord(base + recordEntry.name);
  if (!record.readable) {
    result.state = State::kFailed;
    result.meaning = Msg::kFleetRecordUnreadable;
  } else if (!record.ended) {
    // The record cannot show whether the action is still at work or was cut off; its meaning text
    // names both.
    result.state = State::kRunning;
    result.meaning = Msg::kFleetBegunNotEnded;
  } else {
    result.code = std::to_string(record.code);
    Judge(files.action, record.code, result);
  }
  // Looked up in the listing made at the start, which ignores case, and opened under the name the
  // folder gives it.
  if (const Entry* report = Find(entries, computer + files.report)) CountLines(base + report->name, result);
  if (const Entry* log = Find(entries, computer + files.log)) result.log = log->name;
  return result;
}

// States go by rank, PCs within a state by name. Two equal elements give false both ways, as
// std::sort requires.
bool InReportOrder(const PcResult& a, const PcResult& b) {
  if (a.state != b.state) return Rank(a.state) < Rank(b.state);
  return mbcs::CompareNoCase(a.computer, b.computer) < 0;
}

}  // namespace

std::string TimeText(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

// Points to a string literal, so the caller may keep the pointer and must not free it.
const char* StateWord(State state) { return kStates[Rank(state)].word; }

Msg StateText(State state) { return kStates[Rank(state)].text; }

DWORD ReadFleet(const std::string& folder, const std::vector<std::string>& expected, std::vector<PcResult>& results,
                Msg& problem) {
  Entries entries;
  // `results` has not been touched yet, so on this error it still holds what the caller had in it.
  if (DWORD error = ListFolder(folder, entries, problem)) return error;
  // An undo's record is newer than its run's: it tells where the PC stands.
  std::map<std::string, PcResult> byComputer;
  // Runs first, undos second: the assignment below replaces the earlier result as a whole, with
  // its code, time, counts and log.
  for (const ActionFiles* files : {&kRun, &kUndo}) {
    for (const auto& entry : entries) {
      const std::string computer = ComputerOfRecord(entry.second.name, *files);
      if (computer.empty()) continue;
      // The lower-case key brings together files that spell one computer differently, such as
      // "PC01.run.txt" and "pc01.undo.txt".
      byComputer[mbcs::ToLower(computer)] = ResultOf(folder, computer, entry.second, *files, entries);
    }
  }
  for (const std::string& name : expected) {
    // For a PC without a record this creates a default PcResult, whose initial values already say
    // "waiting" and "no record". A PC with a record is found and left as it is.
    PcResult& result = byComputer[mbcs::ToLower(name)];
    // Empty only in an entry just created. A PC with a record keeps the spelling of its file,
    // whatever the list says.
    if (result.computer.empty()) result.computer = name;
  }
  results.clear();
  // Moves the strings out; the map is local and not read again.
  for (auto& pc : byComputer) results.push_back(std::move(pc.second));
  std::sort(results.begin(), results.end(), InReportOrder);
  return 0;
}

DWORD ReadComputerList(const std::string& path, std::vector<std::string>& names) {
  std::string text;
  if (DWORD error = ReadWholeFile(path, text, kMaxComputerListBytes)) return error;
  // The mark would otherwise become part of the first name, which would then match no record. A
  // text shorter than the mark simply compares as different.
  if (text.compare(0, kByteOrderMarkSize, csv::kByteOrderMark) == 0) text.erase(0, kByteOrderMarkSize);
  names.clear();
  std::set<std::string> listed;
  for (const std::string& name : TrimmedLines(text)) {
    // insert reports true only for a name not seen before, so of "PC01" and "pc01" the first is
    // kept, in its own spelling. The names stay in the order of the file.
    if (!name.empty() && listed.insert(mbcs::ToLower(name)).second) names.push_back(name);
  }
  return 0;
}

}  // namespace fleet
