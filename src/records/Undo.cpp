#include "records/Undo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "engine/Command.h"
#include "engine/ReportWords.h"
#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/ConfiguredTargets.h"
#include "records/RunNote.h"
#include "records/RunRecords.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/RegistryKey.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"
#include "targets/OperateHGU.h"
#include "targets/RemoteUpdateAgent.h"
#include "targets/ServiceControl.h"

namespace {

constexpr REGSAM kRegistryAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY;
constexpr DWORD kDbUnusable = kBadCommand;  // as a change run fails a database line

using words::UndoNote;

std::string Now() {
  SYSTEMTIME now;
  os::sys.GetLocalTime(&now);
  return journal::TimeText(now);
}

// One registry value: its type and bytes.
struct RegData {
  DWORD type = REG_NONE;
  std::string bytes;
  bool operator==(const RegData& other) const { return type == other.type && bytes == other.bytes; }
};

std::string RegTypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "type " + std::to_string(type);
  }
}

// "REG_SZ text", "REG_DWORD 5", else the type and the bytes in hex.
std::string Describe(const RegData& data) {
  const std::optional<std::string> text = RegValueText(data.type, data.bytes);
  return RegTypeName(data.type) + " " + text.value_or(journal::ToHex(data.bytes));
}

DWORD ReadRegValue(const std::string& keyPath, const std::string& name, RegData& data) {
  RegistryKey key;
  LONG rc = key.Open(keyPath, kRegistryAccess);
  DWORD size = 0;
  if (rc == ERROR_SUCCESS) rc = os::sys.RegQueryValueExA(key.Get(), name.c_str(), nullptr, &data.type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.bytes.assign(size, '\0');
    rc = os::sys.RegQueryValueExA(key.Get(), name.c_str(), nullptr, &data.type,
                                  size != 0 ? reinterpret_cast<BYTE*>(&data.bytes[0]) : nullptr, &size);
    data.bytes.resize(std::min<std::size_t>(size, data.bytes.size()));
  }
  return static_cast<DWORD>(rc);
}

DWORD WriteRegValue(const std::string& keyPath, const std::string& name, const RegData& data) {
  RegistryKey key;
  LONG rc = key.Open(keyPath, kRegistryAccess);
  if (rc == ERROR_SUCCESS) {
    rc = os::sys.RegSetValueExA(key.Get(), name.c_str(), 0, data.type, reinterpret_cast<const BYTE*>(data.bytes.data()),
                                static_cast<DWORD>(data.bytes.size()));
  }
  return static_cast<DWORD>(rc);
}

// The core database through one client for the whole undo, started at the
// first use (library, Windows Sockets and connection: CHgcSession).
class Database {
 public:
  DWORD Read(const std::string& appId, const std::string& keyPath, std::string& stored) {
    COperateHGU client(&m_session);
    tagHGCAPPINFO* records = nullptr;
    DWORD count = 0;
    if (!client.Initialize() || !client.QueryAppInfo(mbcs::ToInt(appId), 1, keyPath.c_str(), "", "", &records, &count) ||
        records == nullptr || count == 0 || std::memchr(records->szValue, '\0', sizeof records->szValue) == nullptr) {
      return kDbUnusable;
    }
    stored = records->szValue;
    return 0;
  }
  DWORD Write(const std::string& appId, const std::string& keyPath, const std::string& stored) {
    COperateHGU client(&m_session);
    if (!client.Initialize()) return kDbUnusable;
    return client.RegistAppInfo(mbcs::ToInt(appId), keyPath.c_str(), "", "", stored.c_str()) ? 0 : kDbUnusable;
  }

 private:
  CHgcSession m_session;
};

enum class Verdict { kRestore, kAlreadyOld, kConflict, kUnreadable, kRefused };

// What the run's configuration (its copy in the run's journal folder) names:
// the only targets an undo writes and the only services it restarts.
class UndoScope {
 public:
  explicit UndoScope(const JournalRun& run) {
    std::string text;
    m_error = ReadOwnFile(run.folder + kConfigFileName, text, kMaxConfigBytes);
    if (m_error == 0) m_targets = TargetsNamedBy(text);
  }
  // 0, or why the run's configuration cannot be read (then nothing is allowed).
  DWORD Error() const { return m_error; }

  bool Allows(const RecordedWrite& w) const {
    if (m_error != 0) return false;
    const TargetWrite& target = w.write;
    // Only a file's first write in the run names its copy.
    if (target.kind == journal::kFile) return m_targets.NamesFile(target.target) && (w.copy.empty() || IsOwnCopy(w));
    if (target.kind == journal::kReg) return m_targets.NamesRegistryValue(target.target, target.name);
    if (target.kind == journal::kDb) return m_targets.NamesDatabaseEntry(target.target, target.name);
    return false;
  }
  bool AllowsService(const std::string& service) const { return m_error == 0 && m_targets.NamesService(service); }

 private:
  // A copy the journal made: "<number>-<the target's file name>" in the run's folder.
  static bool IsOwnCopy(const RecordedWrite& w) {
    const std::size_t dash = w.copy.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    for (std::size_t i = 0; i < dash; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(w.copy[i]))) return false;
    }
    // The target's own file name holds no separator: the copy lies in the run's folder.
    const std::string name = w.copy.substr(dash + 1);
    return name == mbcs::FileNameOf(w.write.target) && name != "." && name != "..";
  }

  DWORD m_error = 0;
  ConfiguredTargets m_targets;
};

// The writes of one target, first to last.
struct Target {
  std::vector<const RecordedWrite*> writes;
  const RecordedWrite& First() const { return *writes.front(); }
  const RecordedWrite& Last() const { return *writes.back(); }
};

// The targets in the order they are put back: the reverse of their first write.
std::vector<Target> TargetsToUndo(const JournalRun& run) {
  std::vector<Target> targets;
  std::map<std::string, std::size_t> index;
  for (const RecordedWrite& w : run.writes) {
    const std::string key = w.write.kind + '\n' + mbcs::ToLower(w.write.target) + '\n' + mbcs::ToLower(w.write.name);
    auto found = index.find(key);
    if (found == index.end()) {
      index.emplace(key, targets.size());
      targets.push_back(Target{{&w}});
    } else {
      targets[found->second].writes.push_back(&w);
    }
  }
  std::reverse(targets.begin(), targets.end());
  return targets;
}

// The decision on a target from what it holds now: the state before the run,
// the state the run left, or (for a write begun but not recorded as done)
// the state before that write.
Verdict Decide(bool holdsOld, bool holdsLeft, bool holdsBeforeLast, const Target& t) {
  if (holdsOld) return Verdict::kAlreadyOld;
  if (holdsLeft) return Verdict::kRestore;
  if (!t.Last().done && holdsBeforeLast) return Verdict::kRestore;
  return Verdict::kConflict;
}

// One target of the undo: how it is read, compared and put back.
class UndoableTarget {
 public:
  UndoableTarget(const JournalRun& run, const Target& target, const UndoScope& scope, Database& db)
      : m_run(run), m_t(target), m_scope(scope), m_db(db) {
    const RecordedWrite& first = target.First();
    m_report.line = first.line;
    m_report.kind = first.lineKind;
    m_report.target = first.write.target + (first.write.name.empty() ? "" : " " + first.write.name);
    if (first.write.kind == journal::kReg) m_report.target = "HKLM\\" + m_report.target;
  }

  // Reads the target and decides; fills the report's current and new values.
  Verdict Judge() {
    for (const RecordedWrite* w : m_t.writes) {
      if (!m_scope.Allows(*w)) return Verdict::kRefused;
    }
    const std::string& kind = m_t.First().write.kind;
    if (kind == journal::kFile) return JudgeFile();
    if (kind == journal::kReg) return JudgeReg();
    return JudgeDb();
  }

  DWORD PutBack() {
    const RecordedWrite& first = m_t.First();
    const std::string& kind = first.write.kind;
    if (kind == journal::kFile) {
      std::string bytes;
      if (DWORD rc = ReadOwnFile(m_run.folder + first.copy, bytes, kAnyFileSize)) return rc;
      return ReplaceWholeFile(first.write.target, bytes, kUndoScratchPrefix).error;
    }
    if (kind == journal::kReg) {
      return WriteRegValue(first.write.target, first.write.name, {first.write.oldType, first.write.oldValue});
    }
    return m_db.Write(first.write.target, first.write.name, first.write.oldValue);
  }

  LineReport& Report() { return m_report; }
  DWORD ReadError() const { return m_readError; }

 private:
  Verdict Unreadable(DWORD rc) {
    m_readError = rc;
    return Verdict::kUnreadable;
  }

  Verdict JudgeFile() {
    const RecordedWrite& first = m_t.First();
    std::string now;
    if (first.copy.empty()) return Unreadable(ERROR_FILE_NOT_FOUND);
    if (DWORD rc = journal::HashFile(first.write.target, now)) return Unreadable(rc);
    m_report.current = now;
    m_report.next = first.copy + " (" + first.hashBefore + ")";
    // The new bytes of a write begun but not recorded as done were never
    // known: whatever the file holds is taken for the run's.
    const bool holdsLeft = m_t.Last().done && now == m_t.Last().hashAfter;
    return Decide(now == first.hashBefore, holdsLeft, true, m_t);
  }

  Verdict JudgeReg() {
    const TargetWrite& first = m_t.First().write;
    const TargetWrite& last = m_t.Last().write;
    RegData now;
    const DWORD rc = ReadRegValue(first.target, first.name, now);
    m_report.next = Describe({first.oldType, first.oldValue});
    if (rc == ERROR_FILE_NOT_FOUND) {
      m_report.current = words::kMissingValue;
      return Verdict::kConflict;
    }
    if (rc != 0) return Unreadable(rc);
    m_report.current = Describe(now);
    return Decide(now == RegData{first.oldType, first.oldValue}, now == RegData{last.newType, last.newValue},
                  now == RegData{last.oldType, last.oldValue}, m_t);
  }

  Verdict JudgeDb() {
    const TargetWrite& first = m_t.First().write;
    const TargetWrite& last = m_t.Last().write;
    std::string now;
    if (DWORD rc = m_db.Read(first.target, first.name, now)) return Unreadable(rc);
    m_report.current = now;
    m_report.next = first.oldValue;
    return Decide(now == first.oldValue, now == last.newValue, now == last.oldValue, m_t);
  }

  const JournalRun& m_run;
  const Target& m_t;
  const UndoScope& m_scope;
  Database& m_db;
  LineReport m_report;
  DWORD m_readError = 0;
};

void Count(UndoOutcome& outcome, const LineReport& report) {
  switch (report.outcome) {
    case LineOutcome::kChange: ++outcome.restored; break;
    case LineOutcome::kNone: ++outcome.unchanged; break;
    case LineOutcome::kConflict: ++outcome.conflicts; break;
    default: ++outcome.failed; break;
  }
}

void SetOutcome(LineReport& report, LineOutcome outcome, UndoNote note) {
  report.outcome = outcome;
  report.detail = words::UndoDetail(note, report.code);
}

// Decides a target and, unless `write` is false, puts it back; the report
// says what was (would be) done.
LineReport DecideAndPutBack(UndoableTarget& target, bool force, bool write) {
  LineReport& report = target.Report();
  const Verdict verdict = target.Judge();
  switch (verdict) {
    case Verdict::kAlreadyOld: SetOutcome(report, LineOutcome::kNone, UndoNote::kAlreadyOld); return report;
    case Verdict::kUnreadable:
      report.code = target.ReadError();
      SetOutcome(report, LineOutcome::kFail, UndoNote::kUnreadable);
      return report;
    case Verdict::kRefused:
      report.code = kUntrusted;
      SetOutcome(report, LineOutcome::kFail, UndoNote::kRefused);
      return report;
    case Verdict::kConflict:
      if (!force) {
        SetOutcome(report, LineOutcome::kConflict, UndoNote::kConflictLeft);
        return report;
      }
      break;
    default: break;
  }
  const bool conflict = verdict == Verdict::kConflict;
  const UndoNote done = write ? (conflict ? UndoNote::kConflictForced : UndoNote::kRestored)
                              : (conflict ? UndoNote::kConflictToForce : UndoNote::kToRestore);
  const DWORD rc = write ? target.PutBack() : 0;
  if (rc == 0) {
    SetOutcome(report, LineOutcome::kChange, done);
  } else {
    report.code = rc;
    SetOutcome(report, LineOutcome::kFail, UndoNote::kUnwritable);
  }
  return report;
}

void LogTarget(const LineReport& report) {
  if (report.outcome == LineOutcome::kFail || report.outcome == LineOutcome::kConflict) {
    LOG_ERROR("[取消] %s: %s", report.target.c_str(), report.detail.c_str());
  } else {
    LOG_INFO("[取消] %s: %s", report.target.c_str(), report.detail.c_str());
  }
}

// 0, or kServiceFailed when a service could not be restarted; a service
// that the run's configuration does not restart is refused (kUntrusted).
DWORD RestartServices(const JournalRun& run, const UndoScope& scope, RunNote& note) {
  ServiceManager manager;
  DWORD result = 0;
  for (const std::string& service : run.restartedServices) {
    if (!scope.AllowsService(service)) {
      LOG_ERROR("[取消] 実行時の設定にないサービスは再起動しません Name:%s", service.c_str());
      if (result == 0) result = kUntrusted;
      continue;
    }
    note.Record(kNoteServiceStop, service);
    ServiceControl control(manager, service.c_str());
    if (control.StopAndWait() && control.StartAndWait()) {
      note.Record(kNoteServiceStarted, service);
      LOG_INFO("[取消] サービスを再起動しました Name:%s", service.c_str());
    } else {
      LOG_ERROR("[取消] サービスの再起動失敗 Name:%s", service.c_str());
      result = kServiceFailed;
    }
  }
  return result;
}

// The undo's lines, one target at a time, in the order of the undo.
void UndoTargets(const JournalRun& run, const UndoScope& scope, bool force, bool write, UndoOutcome& outcome) {
  if (scope.Error() != 0 && write) {
    LOG_ERROR("[取消] 実行時の設定を読めません(%s%s) 0x%X", run.folder.c_str(), kConfigFileName, scope.Error());
  }
  Database db;
  for (const Target& target : TargetsToUndo(run)) {
    UndoableTarget undo(run, target, scope, db);
    outcome.lines.push_back(DecideAndPutBack(undo, force, write));
    if (write) LogTarget(outcome.lines.back());
    Count(outcome, outcome.lines.back());
  }
}

}  // namespace

std::string FindJournalRoot() {
  std::string folder;
  Trust trust;
  if (OpenOwnFolder(false, folder, trust) != 0) return std::string();
  const std::string root = JournalRoot(folder);
  return CheckTrust(root).Trusted() ? root : std::string();
}

DWORD FindRun(const std::string& root, const std::string& which, JournalRun& run) {
  if (mbcs::FileNameOf(which) != which) {
    // A path only names a run folder right in the journals' own folder.
    std::string path = which;
    while (mbcs::EndsWithChar(path, '\\') || mbcs::EndsWithChar(path, '/')) path.pop_back();
    const std::string name = mbcs::FileNameOf(path);
    if (root.empty() || !journal::IsRunFolderName(name) || ComparablePath(path) != ComparablePath(root + name)) {
      return kUntrusted;
    }
    return ReadJournal(root + name + "\\", run);
  }
  const std::vector<std::string> folders = root.empty() ? std::vector<std::string>() : journal::RunFolders(root);
  if (which.empty()) return folders.empty() ? ERROR_FILE_NOT_FOUND : ReadJournal(root + folders.back() + "\\", run);
  if (std::find(folders.begin(), folders.end(), which) == folders.end()) return ERROR_FILE_NOT_FOUND;
  return ReadJournal(root + which + "\\", run);
}

UndoOutcome PlanUndo(const JournalRun& run, bool force) {
  UndoOutcome outcome;
  tarnlog::HoldBack nothingLogged(nullptr, nullptr);
  UndoTargets(run, UndoScope(run), force, false, outcome);
  return outcome;
}

UndoOutcome ExecuteUndo(const JournalRun& run, bool force, const std::string& logPath) {
  UndoOutcome outcome;
  LOG_INFO("[取消] 取消処理の開始 %s (%s -> %s)", run.name.c_str(), run.oldName.c_str(), run.newName.c_str());
  std::string folder;
  Trust trust;
  if ((outcome.error = OpenRecordsFolder(true, folder, trust)) != 0) return outcome;
  RunNote note;
  if ((outcome.error = note.Begin(RunNotePath(folder))) != 0 ||
      (outcome.error = note.Record(kNoteJournal, run.name)) != 0 ||
      (outcome.error = AppendJournalRecord(run.folder, {journal::kUndo, Now()})) != 0) {
    LOG_ERROR("[取消] 実行記録の作成失敗 0x%X", outcome.error);
    note.End();
    return outcome;
  }
  ScratchFilesHeardBy scratch(&RunNote::HearScratch, &note);
  // The agent's pause and resume are noted as a run notes them; the note's
  // own failures stay in the note.
  RemoteUpdateAgent agent([&]() -> DWORD {
    note.Record(kNotePaused);
    return 0;
  }, [&] { note.Record(kNoteResumed); });
  if (run.agentPaused && (outcome.error = agent.Pause()) != 0) {
    LOG_ERROR("[取消] リモートアップデートの停止失敗 0x%X", outcome.error);
    agent.Resume();
    note.End();
    return outcome;
  }
  const UndoScope scope(run);
  UndoTargets(run, scope, force, true, outcome);
  if (outcome.restored != 0) outcome.error = RestartServices(run, scope, note);
  if (DWORD rc = agent.Resume()) {
    LOG_ERROR("[取消] リモートアップデートの再開失敗 0x%X", rc);
    if (outcome.error == 0) outcome.error = rc;
  }
  if (outcome.conflicts == 0 && outcome.failed == 0 && outcome.error == 0) {
    if (DWORD rc = AppendJournalRecord(run.folder, {journal::kUndone, Now()})) {
      LOG_ERROR("[取消] 変更記録の書き込み失敗 0x%X", rc);
      outcome.error = rc;
    }
  }
  if (DWORD rc = note.End()) LOG_ERROR("[取消] 実行記録の削除失敗 0x%X", rc);
  LOG_INFO("[取消] 取消処理の終了 元に戻した数:%d 変更なし:%d 競合:%d 失敗:%d", outcome.restored, outcome.unchanged,
           outcome.conflicts, outcome.failed);
  return outcome;
}
