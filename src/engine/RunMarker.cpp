#include "engine/RunMarker.h"

#include <algorithm>
#include <cstdio>

#include "engine/Command.h"
#include "engine/ServiceTarget.h"
#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

namespace {

constexpr DWORD kMaxMarkerBytes = 1 << 20;  // a note is a few lines; anything larger is not ours

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

std::string StartValue() {
  SYSTEMTIME now;
  os::sys.GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u pid %lu", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond,
                static_cast<unsigned long>(GetCurrentProcessId()));
  return text;
}

void Forget(std::vector<std::string>& list, const std::string& name) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == name) {
      list.erase(it);
      return;
    }
  }
}

void Remember(std::vector<std::string>& list, const std::string& name) {
  for (const std::string& known : list) {
    if (known == name) return;
  }
  list.push_back(name);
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

std::vector<std::string> ScratchFilesOf(const UnfinishedRun::Scratch& scratch) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = os::sys.FindFirstFileA((scratch.folder + scratch.prefix + "*.tmp*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(scratch.folder + found.cFileName);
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

}  // namespace

std::string RunMarker::PathBesideLog(const std::string& logPath) {
  return mbcs::FolderOf(logPath) + kRunMarkerName;
}

DWORD RunMarker::Begin(const std::string& path) {
  m_path = path;
  if (DWORD error = m_file.Create(path, WriteMode::kThrough)) {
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

bool ReadUnfinishedRun(const std::string& path, UnfinishedRun& run, DWORD& error) {
  std::string bytes;
  error = ReadWholeFile(path, bytes, kMaxMarkerBytes);
  if (error != 0) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) error = 0;  // there is no note
    return false;
  }
  run = UnfinishedRun{};
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) break;  // a record cut by the kill was never acted on
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ApplyRecord(line, run);
    start = end + 1;
  }
  return true;
}

DWORD RecoverUnfinishedRun(const std::string& path) {
  UnfinishedRun run;
  DWORD error = 0;
  if (!ReadUnfinishedRun(path, run, error)) {
    if (error == 0) return 0;
    LOG_ERROR("[復旧] 前回の実行記録を読めません(%s) 0x%X", path.c_str(), error);
    return error;
  }
  LOG_INFO("[復旧] 前回の処理が中断されています。復旧処理を開始します(開始:%s)", run.started.c_str());
  DWORD result = 0;
  if (run.agentPaused) {
    CCommand command;
    const DWORD rc = command.ResumeRemoteUpdatePausedEarlier();
    if (rc != 0) {
      LOG_ERROR("[復旧] リモートアップデートの再開失敗 0x%X", rc);
      result = rc;
    } else {
      LOG_INFO("[復旧] リモートアップデートを再開しました");
    }
  }
  for (const std::string& service : run.stoppedServices) {
    if (StartServiceAndWait(service.c_str())) {
      LOG_INFO("[復旧] サービスを開始しました Name:%s", service.c_str());
    } else {
      const DWORD rc = LastErrorOr(ERROR_SERVICE_REQUEST_TIMEOUT);
      LOG_ERROR("[復旧] サービスの開始失敗 Name:%s 0x%X", service.c_str(), rc);
      result = rc;
    }
  }
  for (const UnfinishedRun::Scratch& scratch : run.scratch) {
    if (DWORD rc = ClearScratch(scratch)) result = rc;
  }
  if (!run.extractedConfig.empty()) {
    if (os::sys.DeleteFileA(run.extractedConfig.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
      LOG_INFO("[復旧] %s を削除しました", run.extractedConfig.c_str());
    } else {
      const DWORD rc = LastErrorOr(ERROR_ACCESS_DENIED);
      LOG_ERROR("[復旧] %s の削除失敗 0x%X", run.extractedConfig.c_str(), rc);
      result = rc;
    }
  }
  if (result == 0 && !os::sys.DeleteFileA(path.c_str())) {
    result = LastErrorOr(ERROR_ACCESS_DENIED);
    LOG_ERROR("[復旧] 前回の実行記録の削除失敗(%s) 0x%X", path.c_str(), result);
  }
  LOG_INFO("[復旧] 復旧処理の終了(ErrCode:0x%X)", result);
  return result;
}
