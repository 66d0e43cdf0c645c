// The note of a run in progress. A run (or an undo) writes it in the records
// folder (engine/RunRecords.h) when it starts, adds a record before each step
// that must not stay half-way when the process is killed (the remote-update
// agent paused, a service stopped, the configuration written out, scratch
// files beside a target), and removes it when it ends. The next start of
// HostSwitch finds a note left behind by a killed run and undoes those steps
// before anything else (RecoverUnfinishedRun).
//
// One record a line, "<what> <value>", in the ANSI code page with CR LF,
// each written through to the disk before the step it announces.
//
// A note is trusted no further than what a run makes: the configuration
// written out to its one place, the services the run's configuration
// restarts, and scratch files of the program's own names beside a file that
// configuration names. The configuration is the copy in the run's journal
// folder, which the "journal" record names. Any other record is refused with
// an error line and touches nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/FileNames.h"
#include "support/OutputFile.h"

// What a record announces.
constexpr char kMarkStart[] = "start";               // value: start time and process id
constexpr char kMarkConfig[] = "config";             // value: the configuration written out
constexpr char kMarkJournal[] = "journal";           // value: the run's journal folder (its configuration)
constexpr char kMarkPaused[] = "paused";             // the agent is about to be paused
constexpr char kMarkResumed[] = "resumed";           // the agent runs again
constexpr char kMarkServiceStop[] = "stop";          // value: a service about to be stopped
constexpr char kMarkServiceStarted[] = "started";    // value: that service runs again
constexpr char kMarkScratch[] = "scratch";           // value: folder TAB prefix TAB original

// A note larger than this is not one a run wrote.
constexpr DWORD kMaxMarkerBytes = 1 << 20;

class RunMarker {
 public:
  RunMarker() = default;
  RunMarker(const RunMarker&) = delete;
  RunMarker& operator=(const RunMarker&) = delete;

  // Creates the note (nothing may lie at `path`) with its start record; 0 or
  // the system error code.
  DWORD Begin(const std::string& path);
  // Appends one record, written through to the disk; 0 or the system error code (also kept
  // for FirstError). Does nothing before Begin.
  DWORD Note(const char* what, const std::string& value = std::string());
  // Removes the note: the run has ended. 0 or the system error code.
  DWORD End();

  bool Active() const { return m_file.IsOpen(); }
  // Notes scratch files announced while the run lasts (a ScratchListener).
  static void HearScratch(void* marker, const std::string& folder, const std::string& prefix,
                          const std::string& original);
  DWORD FirstError() const { return m_firstError; }

 private:
  OutputFile m_file;
  std::string m_path;
  DWORD m_firstError = 0;
};

// What a note left behind says is still to be undone.
struct UnfinishedRun {
  std::string started;                    // the start record's value
  std::string extractedConfig;            // to delete, or empty
  std::string journal;                    // the run's journal folder name, or empty
  bool agentPaused = false;               // paused and not resumed
  std::vector<std::string> stoppedServices;  // stopped and not started again, in order
  struct Scratch {
    std::string folder, prefix, original;
  };
  std::vector<Scratch> scratch;  // where temporary files may have been left
};

// Reads the records of a note's text; a last record without its line end
// was cut by the kill and never acted on.
UnfinishedRun ParseUnfinishedRun(const std::string& text);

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

// True when a note lies in the records folder: a run is going on, or one was
// killed and is put right at the next start. The note is not checked here.
bool UnfinishedRunNoted();

// The start record of the note in the records folder ("2026/12/18 10:15:00
// pid 1234 HostSwitchCmd.exe"): who holds the change lock; "" when there is
// no note to read.
std::string DescribeLiveRun();
