// The recovery of a run that was killed: what its note (records/RunNote.h)
// says is still to be undone is put right at the next start, before
// anything else.
#pragma once

#include <windows.h>

#include <string>

// Finds a note left by a killed run in the records folder and puts the
// machine back into a state the suite can work in: resumes the remote-update
// agent, starts the services the run stopped, clears its scratch files,
// deletes the configuration written out, logs each step and removes the note.
// A note or journal in the earlier place beside the operation log file
// `logPath` is only reported. Returns 0 when there was nothing to do or all
// went well, otherwise the code of the last failed step (kUntrusted for a
// refused record or folder).
//
// It holds the machine's change lock (support/ChangeLock.h) while it works: a
// note whose run still holds the lock belongs to a live run and is left
// alone (0).
DWORD RecoverUnfinishedRun(const std::string& logPath);
