// The records of one roll-out: a folder per new server name on the share,
// in which each PC's start-up script (or the Ansible playbook) leaves
//
//   <PC>.run.txt       the record of the run: "code=N" once the run has ended
//   <PC>.run.csv       the run's report (HostSwitchCmd --csv)
//   <PC>.run.log.txt   a copy of the run's operation log
//   <PC>.undo.*        the same for an undo of the roll-out
//
// PCs write these files, so they are read as untrusted input: every file has
// a size limit, the folder a limit on its entries, and nothing but the code
// and the counts of the run report is taken from their contents.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cmd/Messages.h"

namespace fleet {

using cmd::Language;
using cmd::Msg;
using cmd::Text;

enum class State { kSwitched, kAlready, kFailed, kRunning, kUndone, kWaiting };
constexpr int kStateCount = 6;

// "switched", "already", "failed", "running", "undone", "waiting": the words
// of the state column, the same in every language.
const char* StateWord(State state);
// The state as people read it.
Msg StateText(State state);

// One PC's line of the report.
struct PcResult {
  std::string computer;
  State state = State::kWaiting;
  std::string code;     // decimal, unsigned; "" without an end
  Msg meaning = Msg::kFleetNoRecord;
  std::string time;     // the record's last write, local time "YYYY-MM-DD hh:mm:ss"
  std::string changed;  // lines the run changed (failed), from its report; "" without one
  std::string failed;
  std::string log;      // name of the operation log's copy in the folder; "" without one
};

// "YYYY-MM-DD hh:mm:ss", the form of every time of the report.
std::string TimeText(const SYSTEMTIME& t);

// Limits on what PCs write.
constexpr DWORD kMaxRecordBytes = 4 * 1024;
constexpr DWORD kMaxRunReportBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxFolderEntries = 100000;
// And on the administrator's list of PCs.
constexpr DWORD kMaxComputerListBytes = 1024 * 1024;

// The PC's results: one per PC with a record, then one ("waiting") per PC of
// `expected` without one, failed PCs first, then those that are running,
// waiting, undone, switched and already, each group by name. 0, or the
// error that kept the folder from being read, with `problem` saying which.
DWORD ReadFleet(const std::string& folder, const std::vector<std::string>& expected, std::vector<PcResult>& results,
                Msg& problem);

// The computer names of a list file, one a line (blank lines skipped), each
// once. 0 or the error of reading it.
DWORD ReadComputerList(const std::string& path, std::vector<std::string>& names);

}  // namespace fleet
