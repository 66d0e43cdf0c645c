/*
 * Keeps a run's half-way steps in a file that exists only while the run lasts, and turns such a
 * file back into what is still to be undone. Begin creates the file, Record appends one step at a
 * time, and End deletes it, so a note still there marks a run that is live or was killed.
 * ParseUnfinishedRun replays the records into one UnfinishedRun, where a later record can cancel
 * an earlier one. Recovery acts on that state.
 */
#include "records/RunNote.h"

#include <algorithm>
#include <cstdio>

#include "os/Sys.h"
#include "records/ConfiguredTargets.h"
#include "records/Journal.h"
#include "records/RunRecords.h"
#include "support/ChangeLock.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/RecordLines.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"
#include "targets/RemoteUpdateAgent.h"
#include "targets/ServiceControl.h"

namespace {

// The program's own file name, which tells a person who holds the run.
std::string ProgramName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = os::sys.GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to the size passed in means the path was cut, so it counts as a failure;
  // StartValue then leaves the name off.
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

// A service stopped twice is listed once, so the single erase in Forget is enough to clear it.
void Remember(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Applies one record "<what> <value>" to what is still to be undone.
void ApplyRecord(const std::string& line, UnfinishedRun& run) {
  // Only the first blank separates, so a value such as a path may hold blanks itself. A record
  // without a value has no blank: substr(0, npos) then takes the whole line as the word.
  const std::size_t blank = line.find(' ');
  const std::string what = line.substr(0, blank);
  const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (what == kNoteStart) {
    run.started = value;
  } else if (what == kNoteConfig) {
    run.extractedConfig = value;
  } else if (what == kNoteJournal) {
    run.journal = value;
  } else if (what == kNotePaused) {
    run.agentPaused = true;
  } else if (what == kNoteResumed) {
    // The last of the paused and resumed records decides, so their order in the note matters.
    run.agentPaused = false;
  } else if (what == kNoteServiceStop) {
    Remember(run.stoppedServices, value);
  } else if (what == kNoteServiceStarted) {
    Forget(run.stoppedServices, value);
  } else if (what == kNoteScratch) {
    const std::size_t tab1 = value.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? std::string::npos : value.find('\t', tab1 + 1);
    // For "ab", TAB, "cd", TAB, "ef" the tabs are at 2 and 5, giving substr(0, 2), substr(3, 2)
    // and substr(6). A record with fewer than two tabs is dropped.
    if (tab2 != std::string::npos) {
      run.scratch.push_back(
          {value.substr(0, tab1), value.substr(tab1 + 1, tab2 - tab1 - 1), value.substr(tab2 + 1)});
    }
  }
}

}  // namespace

DWORD RunNote::Begin(const std::string& path) {
  m_path = path;
  if (DWORD error = CreateOwnFile(m_file, path, WriteMode::kThrough)) {
    m_firstError = error;
    return m_firstError;
  }
  return Record(kNoteStart, StartValue());
}

DWORD RunNote::Record(const char* what, const std::string& value) {
  if (!m_file.IsOpen()) return 0;
  std::string record = what;
  if (!value.empty()) record += " " + value;
  const DWORD error = m_file.WriteRecord(record);
  // Only the first failure is kept; later ones reach the caller through the return value alone.
  if (error != 0 && m_firstError == 0) m_firstError = error;
  return error;
}

// `note` must point to a RunNote, as the cast is unchecked. The listener returns nothing, so a
// failed write shows only in FirstError.
void RunNote::HearScratch(void* note, const std::string& folder, const std::string& prefix,
                            const std::string& original) {
  static_cast<RunNote*>(note)->Record(kNoteScratch, folder + '\t' + prefix + '\t' + original);
}

DWORD RunNote::End() {
  if (!m_file.IsOpen()) return 0;
  // Closed before the delete, since an open handle can make Windows refuse or delay it.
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

// Passes false so that asking never makes the folder, and turns every failure into an empty text.
std::string DescribeLiveRun() {
  std::string folder, text;
  Trust trust;
  if (OpenOwnFolder(false, folder, trust) != 0) return std::string();
  if (ReadOwnFile(RunNotePath(folder), text, kMaxNoteBytes) != 0) return std::string();
  return ParseUnfinishedRun(text).started;
}

bool UnfinishedRunNoted() {
  std::string folder;
  if (OwnFolderPath(folder) != 0) return false;
  return os::sys.GetFileAttributesA(RunNotePath(folder).c_str()) != INVALID_FILE_ATTRIBUTES;
}
