// The note of a run in progress. A run (or an undo) writes it in the records
// folder (records/RunRecords.h) when it starts, adds a record before each step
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

#include "engine/RunRecorder.h"
#include "support/FileNames.h"
#include "support/NoCopy.h"
#include "support/OutputFile.h"

// What a record announces (and the steps of engine/RunRecorder.h).
constexpr char kNoteStart[] = "start";               // value: start time and process id
constexpr char kNoteConfig[] = "config";             // value: the configuration written out
constexpr char kNoteJournal[] = "journal";           // value: the run's journal folder (its configuration)
constexpr char kNoteScratch[] = "scratch";           // value: folder TAB prefix TAB original

// A note larger than this is not one a run wrote.
constexpr DWORD kMaxNoteBytes = 1 << 20;

class RunNote : NoCopy {
 public:
  RunNote() = default;

  // Creates the note (nothing may lie at `path`) with its start record; 0 or
  // the system error code.
  DWORD Begin(const std::string& path);
  // Appends one record, written through to the disk; 0 or the system error code (also kept
  // for FirstError). Does nothing before Begin.
  DWORD Record(const char* what, const std::string& value = std::string());
  // Removes the note: the run has ended. 0 or the system error code.
  DWORD End();

  bool Active() const { return m_file.IsOpen(); }
  // Notes scratch files announced while the run lasts (a ScratchListener).
  static void HearScratch(void* note, const std::string& folder, const std::string& prefix,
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

// True when a note lies in the records folder: a run is going on, or one was
// killed and is put right at the next start. The note is not checked here.
bool UnfinishedRunNoted();

// The start record of the note in the records folder ("2026/12/18 10:15:00
// pid 1234 HostSwitchCmd.exe"): who holds the change lock; "" when there is
// no note to read.
std::string DescribeLiveRun();
