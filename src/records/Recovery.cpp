// The recovery of a killed run (records/Recovery.h).
#include "records/Recovery.h"

#include <algorithm>
#include <cstdio>

#include "os/Sys.h"
#include "records/ConfiguredTargets.h"
#include "records/Journal.h"
#include "records/RunNote.h"
#include "records/RunRecords.h"
#include "support/ChangeLock.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"
#include "targets/RemoteUpdateAgent.h"
#include "targets/ServiceControl.h"

namespace {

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
  const DWORD rc = ReadOwnFile(path, text, kMaxNoteBytes, &trust);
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

// What the steps of a recovery came to: the code of the last failed step,
// or kUntrusted when a record was refused before any step failed.
class Steps {
 public:
  void Fail(DWORD rc) {
    m_failed = true;
    m_result = rc;
  }
  void Refuse(const char* what, const std::string& value) {
    ::Refuse(what, value);
    if (!m_failed) m_result = kUntrusted;
  }
  bool Failed() const { return m_failed; }
  DWORD Result() const { return m_result; }

 private:
  bool m_failed = false;
  DWORD m_result = 0;
};

void ResumeAgent(Steps& steps) {
  RemoteUpdateAgent agent;
  const DWORD rc = agent.ResumePausedEarlier();
  if (rc != 0) {
    LOG_ERROR("[復旧] リモートアップデートの再開失敗 0x%X", rc);
    steps.Fail(rc);
  } else {
    LOG_INFO("[復旧] リモートアップデートを再開しました");
  }
}

void StartService(const std::string& service, RunScope& scope, Steps& steps) {
  if (!scope.MayStart(service)) {
    steps.Refuse(kNoteServiceStop, service);
  } else if (StartServiceAndWait(service.c_str())) {
    LOG_INFO("[復旧] サービスを開始しました Name:%s", service.c_str());
  } else {
    const DWORD rc = LastErrorOr(ERROR_SERVICE_REQUEST_TIMEOUT);
    LOG_ERROR("[復旧] サービスの開始失敗 Name:%s 0x%X", service.c_str(), rc);
    steps.Fail(rc);
  }
}

void DeleteExtractedConfig(const std::string& path, const RunScope& scope, Steps& steps) {
  if (!scope.MayDelete(path)) {
    steps.Refuse(kNoteConfig, path);
  } else if (os::sys.DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
    LOG_INFO("[復旧] %s を削除しました", path.c_str());
  } else {
    const DWORD rc = LastErrorOr(ERROR_ACCESS_DENIED);
    LOG_ERROR("[復旧] %s の削除失敗 0x%X", path.c_str(), rc);
    steps.Fail(rc);
  }
}

// The steps the note says are still to be undone, each only when the run
// can have taken it: 0, the code of the last failed step, or kUntrusted when
// a record was refused (`failed` tells a step that failed).
DWORD PutRight(const UnfinishedRun& run, RunScope& scope, bool& failed) {
  Steps steps;
  if (run.agentPaused) ResumeAgent(steps);
  for (const std::string& service : run.stoppedServices) StartService(service, scope, steps);
  for (const UnfinishedRun::Scratch& scratch : run.scratch) {
    if (!scope.MayClear(scratch)) {
      steps.Refuse(kNoteScratch, scratch.folder + scratch.prefix + " " + scratch.original);
    } else if (DWORD rc = ClearScratch(scratch)) {
      steps.Fail(rc);
    }
  }
  if (!run.extractedConfig.empty()) DeleteExtractedConfig(run.extractedConfig, scope, steps);
  failed = steps.Failed();
  return steps.Result();
}

}  // namespace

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
  const std::string path = RunNotePath(folder);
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
