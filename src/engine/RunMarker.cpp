#include "engine/RunMarker.h"

#include <algorithm>
#include <cstdio>

#include "engine/Command.h"
#include "engine/ConfiguredTargets.h"
#include "engine/Journal.h"
#include "engine/RunRecords.h"
#include "engine/ServiceTarget.h"
#include "os/Sys.h"
#include "support/ChangeLock.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/RecordLines.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"

namespace {

// The program's own file name, which tells a person who holds the run.
std::string ProgramName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = os::sys.GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? mbcs::FileNameOf(path) : std::string();
}

// "2026/12/18 10:15:00 pid 1234 HostSwitchCmd.exe"
std::string StartValue() {
  SYSTEMTIME now;
  os::sys.GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u pid %lu", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond,
                static_cast<unsigned long>(GetCurrentProcessId()));
  const std::string program = ProgramName();
  return program.empty() ? std::string(text) : text + (" " + program);
}

void Forget(std::vector<std::string>& list, const std::string& name) {
  const auto found = std::find(list.begin(), list.end(), name);
  if (found != list.end()) list.erase(found);
}

void Remember(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Applies one record "<what> <value>" to what is still to be undone.
void ApplyRecord(const std::string& line, UnfinishedRun& run) {
  const std::size_t blank = line.find(' ');
  const std::string what = line.substr(0, blank);
  const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (what == kMarkStart) {
    run.started = value;
  } else if (what == kMarkConfig) {
    run.extractedConfig = value;
  } else if (what == kMarkJournal) {
    run.journal = value;
  } else if (what == kMarkPaused) {
    run.agentPaused = true;
  } else if (what == kMarkResumed) {
    run.agentPaused = false;
  } else if (what == kMarkServiceStop) {
    Remember(run.stoppedServices, value);
  } else if (what == kMarkServiceStarted) {
    Forget(run.stoppedServices, value);
  } else if (what == kMarkScratch) {
    const std::size_t tab1 = value.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? std::string::npos : value.find('\t', tab1 + 1);
    if (tab2 != std::string::npos) {
      run.scratch.push_back(
          {value.substr(0, tab1), value.substr(tab1 + 1, tab2 - tab1 - 1), value.substr(tab2 + 1)});
    }
  }
}

// What the note's run may have left: what its configuration (the copy in its
// journal folder, read when a record needs it) names, and the configuration
// written out to its one place.
class RunScope {
 public:
  RunScope(const UnfinishedRun& run, const std::string& recordsFolder)
      : m_run(run), m_recordsFolder(recordsFolder) {}

  bool MayDelete(const std::string& config) const {
    return ComparablePath(config) == ComparablePath(ExtractedConfigPath(m_recordsFolder));
  }
  bool MayStart(const std::string& service) { return Targets() != nullptr && Targets()->NamesService(service); }
  bool MayClear(const UnfinishedRun::Scratch& scratch) {
    return Targets() != nullptr && IsScratchPrefix(scratch.prefix) && Targets()->NamesFile(scratch.original) &&
           ComparablePath(scratch.folder) == ComparablePath(mbcs::FolderOf(scratch.original));
  }

 private:
  const ConfiguredTargets* Targets() {
    if (!m_read) Read();
    return m_known ? &m_targets : nullptr;
  }
  void Read() {
    m_read = true;
    if (!journal::IsRunFolderName(m_run.journal)) {
      LOG_ERROR("[復旧] 実行記録に前回の実行の変更記録がありません(%s)", m_run.journal.c_str());
      return;
    }
    const std::string config = JournalRoot(m_recordsFolder) + m_run.journal + "\\" + kConfigFileName;
    std::string text;
    Trust trust;
    const DWORD rc = ReadOwnFile(config, text, kMaxConfigBytes, &trust);
    if (rc != 0) {
      LOG_ERROR("[復旧] 前回の実行の設定を読めません(%s: %s) 0x%X", config.c_str(), trust.Reason().c_str(), rc);
      return;
    }
    m_targets = TargetsNamedBy(text);
    m_known = true;
  }

  const UnfinishedRun& m_run;
  const std::string m_recordsFolder;
  bool m_read = false, m_known = false;
  ConfiguredTargets m_targets;
};

void Refuse(const char* what, const std::string& value) {
  LOG_ERROR("[復旧] 実行記録の %s %s は前回の実行が作るものではないため使用しません", what, value.c_str());
}

// The program's own scratch files under the prefix in the folder; never a
// folder or a link.
std::vector<std::string> ScratchFilesOf(const UnfinishedRun::Scratch& scratch) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = os::sys.FindFirstFileA((scratch.folder + scratch.prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    const bool plainFile = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plainFile && IsScratchFileName(found.cFileName, scratch.prefix)) files.push_back(scratch.folder + found.cFileName);
  } while (os::sys.FindNextFileA(search, &found));
  os::sys.FindClose(search);
  return files;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A killed rewrite left temporary files beside its target. The target itself
// is either old or new; only when it is missing (killed between the two
// renames of a replace) does a backup (the old content) or else the new file
// take its place. The rest is removed.
DWORD ClearScratch(const UnfinishedRun::Scratch& scratch) {
  std::vector<std::string> files = ScratchFilesOf(scratch);
  DWORD result = 0;
  if (!files.empty() && CheckPath(scratch.original.c_str()) == PathState::kMissing) {
    std::stable_partition(files.begin(), files.end(), [](const std::string& f) { return EndsWith(f, ".bak"); });
    if (os::sys.MoveFileExA(files.front().c_str(), scratch.original.c_str(), 0)) {
      LOG_INFO("[復旧] %s を %s から戻しました", scratch.original.c_str(), files.front().c_str());
      files.erase(files.begin());
    } else {
      result = LastErrorOr(ERROR_WRITE_FAULT);
      LOG_ERROR("[復旧] %s を戻せません(%s) 0x%X", scratch.original.c_str(), files.front().c_str(), result);
      return result;
    }
  }
  for (const std::string& file : files) {
    if (os::sys.DeleteFileA(file.c_str())) {
      LOG_INFO("[復旧] %s を削除しました", file.c_str());
    } else {
      result = LastErrorOr(ERROR_ACCESS_DENIED);
      LOG_ERROR("[復旧] %s の削除失敗 0x%X", file.c_str(), result);
    }
  }
  return result;
}

// A note that no run can have written (too large, or a folder) is moved
// aside, so that it blocks no later start; it stays there to be looked at.
void SetAside(const std::string& path) {
  SYSTEMTIME now;
  os::sys.GetLocalTime(&now);
  const std::string aside = path + "." + journal::FolderName(now);
  if (os::sys.MoveFileExA(path.c_str(), aside.c_str(), 0)) {
    LOG_ERROR("[復旧] 前回の実行記録を %s に移しました", aside.c_str());
  } else {
    LOG_ERROR("[復旧] 前回の実行記録を移せません(%s) 0x%X", path.c_str(), LastErrorOr(ERROR_ACCESS_DENIED));
  }
}

// Reads the note at `path`: 0 with `text`, ERROR_FILE_NOT_FOUND when there
// is none, or the code of a note that is not used (with its error line).
DWORD ReadNote(const std::string& path, std::string& text) {
  Trust trust;
  DWORD attributes = 0;
  if (CheckPath(path.c_str(), nullptr, &attributes) == PathState::kPresent &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    LOG_ERROR("[復旧] 前回の実行記録がフォルダのため使用しません(%s)", path.c_str());
    SetAside(path);
    return ERROR_BAD_FORMAT;
  }
  const DWORD rc = ReadOwnFile(path, text, kMaxMarkerBytes, &trust);
  if (rc == 0 || trust.verdict == Trust::Verdict::kMissing) return rc;
  if (rc == ERROR_FILE_TOO_LARGE) {
    LOG_ERROR("[復旧] 前回の実行記録が大きすぎるため使用しません(%s)", path.c_str());
    SetAside(path);
  } else if (rc == kUntrusted) {
    LOG_ERROR("[復旧] 前回の実行記録を使用しません(%s: %s)", path.c_str(), trust.Reason().c_str());
  } else {
    LOG_ERROR("[復旧] 前回の実行記録を読めません(%s) 0x%X", path.c_str(), rc);
  }
  return rc;
}

// The steps the note says are still to be undone, each only when the run
// can have taken it: 0, the code of the last failed step, or kUntrusted when
// a record was refused (`failed` tells a step that failed).
DWORD PutRight(const UnfinishedRun& run, RunScope& scope, bool& failed) {
  DWORD result = 0;
  auto fail = [&](DWORD rc) {
    failed = true;
    result = rc;
  };
  if (run.agentPaused) {
    CCommand command;
    const DWORD rc = command.ResumeRemoteUpdatePausedEarlier();
    if (rc != 0) {
      LOG_ERROR("[復旧] リモートアップデートの再開失敗 0x%X", rc);
      fail(rc);
    } else {
      LOG_INFO("[復旧] リモートアップデートを再開しました");
    }
  }
  for (const std::string& service : run.stoppedServices) {
    if (!scope.MayStart(service)) {
      Refuse(kMarkServiceStop, service);
      if (!failed) result = kUntrusted;
    } else if (StartServiceAndWait(service.c_str())) {
      LOG_INFO("[復旧] サービスを開始しました Name:%s", service.c_str());
    } else {
      const DWORD rc = LastErrorOr(ERROR_SERVICE_REQUEST_TIMEOUT);
      LOG_ERROR("[復旧] サービスの開始失敗 Name:%s 0x%X", service.c_str(), rc);
      fail(rc);
    }
  }
  for (const UnfinishedRun::Scratch& scratch : run.scratch) {
    if (!scope.MayClear(scratch)) {
      Refuse(kMarkScratch, scratch.folder + scratch.prefix + " " + scratch.original);
      if (!failed) result = kUntrusted;
    } else if (DWORD rc = ClearScratch(scratch)) {
      fail(rc);
    }
  }
  if (!run.extractedConfig.empty()) {
    if (!scope.MayDelete(run.extractedConfig)) {
      Refuse(kMarkConfig, run.extractedConfig);
      if (!failed) result = kUntrusted;
    } else if (os::sys.DeleteFileA(run.extractedConfig.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
      LOG_INFO("[復旧] %s を削除しました", run.extractedConfig.c_str());
    } else {
      const DWORD rc = LastErrorOr(ERROR_ACCESS_DENIED);
      LOG_ERROR("[復旧] %s の削除失敗 0x%X", run.extractedConfig.c_str(), rc);
      fail(rc);
    }
  }
  return result;
}

}  // namespace

DWORD RunMarker::Begin(const std::string& path) {
  m_path = path;
  if (DWORD error = CreateOwnFile(m_file, path, WriteMode::kThrough)) {
    m_firstError = error;
    return m_firstError;
  }
  return Note(kMarkStart, StartValue());
}

DWORD RunMarker::Note(const char* what, const std::string& value) {
  if (!m_file.IsOpen()) return 0;
  std::string record = what;
  if (!value.empty()) record += " " + value;
  const DWORD error = m_file.WriteRecord(record);
  if (error != 0 && m_firstError == 0) m_firstError = error;
  return error;
}

void RunMarker::HearScratch(void* marker, const std::string& folder, const std::string& prefix,
                            const std::string& original) {
  static_cast<RunMarker*>(marker)->Note(kMarkScratch, folder + '\t' + prefix + '\t' + original);
}

DWORD RunMarker::End() {
  if (!m_file.IsOpen()) return 0;
  m_file.Close();
  if (!os::sys.DeleteFileA(m_path.c_str())) return LastErrorOr(ERROR_ACCESS_DENIED);
  return 0;
}

UnfinishedRun ParseUnfinishedRun(const std::string& text) {
  UnfinishedRun run;
  ForEachRecord(text, [&](const std::string& line) {
    ApplyRecord(line, run);
    return true;
  });
  return run;
}

std::string DescribeLiveRun() {
  std::string folder, text;
  Trust trust;
  if (OpenOwnFolder(false, folder, trust) != 0) return std::string();
  if (ReadOwnFile(RunMarkerPath(folder), text, kMaxMarkerBytes) != 0) return std::string();
  return ParseUnfinishedRun(text).started;
}

bool UnfinishedRunNoted() {
  std::string folder;
  if (OwnFolderPath(folder) != 0) return false;
  return os::sys.GetFileAttributesA(RunMarkerPath(folder).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD RecoverUnfinishedRun(const std::string& logPath) {
  ReportEarlierRecords(logPath);
  std::string folder;
  Trust trust;
  const DWORD opened = OpenRecordsFolder(false, folder, trust);
  if (opened != 0) return opened == ERROR_FILE_NOT_FOUND ? 0 : opened;
  // A note whose run still holds the lock is a live run's, never a killed one's.
  ChangeLock lock;
  if (const DWORD rc = lock.Take(0)) {
    if (rc != kChangeInProgress) LOG_ERROR("[復旧] 変更処理の排他を取得できません 0x%X", rc);
    return rc == kChangeInProgress ? 0 : rc;
  }
  const std::string path = RunMarkerPath(folder);
  std::string text;
  if (const DWORD rc = ReadNote(path, text)) return rc == ERROR_FILE_NOT_FOUND ? 0 : rc;

  const UnfinishedRun run = ParseUnfinishedRun(text);
  LOG_INFO("[復旧] 前回の処理が中断されています。復旧処理を開始します(開始:%s)", run.started.c_str());
  bool failed = false;
  RunScope scope(run, folder);
  DWORD result = PutRight(run, scope, failed);
  if (!failed && !os::sys.DeleteFileA(path.c_str())) {
    result = LastErrorOr(ERROR_ACCESS_DENIED);
    LOG_ERROR("[復旧] 前回の実行記録の削除失敗(%s) 0x%X", path.c_str(), result);
  }
  LOG_INFO("[復旧] 復旧処理の終了(ErrCode:0x%X)", result);
  return result;
}
