// Where HostSwitch keeps the records of its runs: in its own folder
// (support/OwnFolder.h), which only administrators and SYSTEM may change.
//
//   %ProgramData%\HostSwitch\  (the folder)
//     HostSwitch.run           the note of a run in progress (records/RunNote.h)
//     HostSwitch.ini           the default configuration, written out for a run
//     HostSwitch.journal\      the undo journals (records/Journal.h)
//
// Earlier versions kept the note and the journals beside the operation log,
// in a folder that users may be able to write; what lies there is never
// used, only reported.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/RunRecorder.h"
#include "records/Journal.h"
#include "records/RunNote.h"
#include "support/FileNames.h"
#include "support/OwnFolder.h"

// The records folder, checked (and made when `make` says so). A folder that
// the check refuses gets an error line that names it, says why and what the
// administrator must do. 0 with `folder` set (with its last backslash),
// ERROR_FILE_NOT_FOUND when it is missing and not to be made, kUntrusted, or
// the platform's code; `trust` says what the check found.
DWORD OpenRecordsFolder(bool make, std::string& folder, Trust& trust);

// The message for a person when the records folder is refused: the folder,
// why, and what to do (several lines).
std::string RefusedFolderMessage(const std::string& folder, const Trust& trust);

inline std::string RunNotePath(const std::string& folder) { return folder + kRunNoteName; }
inline std::string JournalRoot(const std::string& folder) { return folder + kJournalRootName + "\\"; }
inline std::string ExtractedConfigPath(const std::string& folder) { return folder + kConfigFileName; }

// Notes and journal folders that earlier versions left beside the operation
// log file `logPath`: each gets an error line saying that it is not used.
void ReportEarlierRecords(const std::string& logPath);

// The journal folders left in an earlier place: beside each folder the
// operation log may be in.
std::vector<std::string> EarlierJournalRoots();

// What a run or an undo tells is written to its note and journal (either
// may be missing): each step to both, each write to the journal.
class NoteAndJournal : public RunRecorder {
 public:
  NoteAndJournal(RunNote* note, RunJournal* journal) : m_note(note), m_journal(journal) {}
  // The note's own failures are kept in the note (RunNote::FirstError);
  // the journal's stop the step.
  DWORD NoteStep(const char* what, const std::string& value) override;
  DWORD BeforeWrite(int line, const std::string& lineKind, const TargetWrite& write) override;
  void AfterWrite(const std::optional<std::string>* bytesAfter) override;

 private:
  RunNote* m_note;
  RunJournal* m_journal;
};
