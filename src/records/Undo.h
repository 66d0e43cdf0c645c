// Undo of a run from its journal (records/Journal.h): every target the run
// wrote gets back what it held before, in reverse order of the run.
//
// A target still holding what the run left is put back: a file byte for byte
// from its copy, a registry value with its type and bytes, a core-database
// entry in its stored form. A target that holds something else has been
// changed since the run: it is a conflict and left alone, unless the undo is
// forced. A write the run began without recording its end (a killed run) may
// have been made or not: the target is put back when it holds either state
// (a file always: its new bytes were never known). A target that already
// holds its old state needs nothing. After the targets the services the run
// restarted are restarted, and the remote-update agent is paused around the
// restore when the run paused it.
//
// Only what the run's configuration (its copy in the run's folder) names is
// touched: files compared as canonical paths, with copies of the journal's
// own naming in the run's folder; registry values of its REG lines; entries
// of its core-database lines; services of its RESTARTSVC lines. Any other
// record is refused with an error line and counts as a failure.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/LineReport.h"
#include "records/Journal.h"

// The journals' folder in the records folder (records/RunRecords.h), when it
// is there and passes the check; "" otherwise.
std::string FindJournalRoot();

// The run folder `which` under `root` (its name, or a path), or the most
// recent one when `which` is empty; 0, ERROR_FILE_NOT_FOUND when there is
// none, kUntrusted for a path elsewhere than right under `root` (journals in
// an earlier place are not used), or the code of a journal that cannot be
// read.
DWORD FindRun(const std::string& root, const std::string& which, JournalRun& run);

struct UndoOutcome {
  std::vector<LineReport> lines;  // one per target, in the order of the undo
  int restored = 0, unchanged = 0, conflicts = 0, failed = 0;
  // What stopped the undo before its targets, else the first step after
  // them that failed (a service restart, the agent's resume), else 0.
  DWORD error = 0;
};

// What an undo would do, without writing anything.
UndoOutcome PlanUndo(const JournalRun& run, bool force);

// The undo itself, with its lines in the operation log (started already)
// at `logPath`; records the undo in the run's journal, and that it is done
// when no conflict or failure is left (a service that could not be restarted
// and an agent that could not be resumed are failures).
UndoOutcome ExecuteUndo(const JournalRun& run, bool force, const std::string& logPath);
