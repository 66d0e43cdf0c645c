// The sample server of the test bench (testbed/machines/sample-server.txt)
// installed in this process's prefix, for runs of the whole default
// configuration inside the test process: put back between runs, read back
// after them.
#pragma once

#include <string>
#include <vector>

#include "Testbed.h"

namespace hstest {

class SampleServer {
 public:
  static constexpr const char* kNewName = "KVSERVER02";
  // Where the stand-ins keep what they were asked: the remote-update
  // launcher's calls and the core service's requests.
  static constexpr const char* kLauncherCalls =
      "C:\\Program Files\\Tandor\\ZEPH\\VID\\bin\\ZephLch.calls.txt";
  static constexpr const char* kCoreDbLog = "C:\\KORVANI\\CoreDb\\core.db.log";
  // The folder of the operation log, which a standard user may write.
  static constexpr const char* kLogFolder = "C:\\KORVANI\\Log\\TandorInst";

  SampleServer();

  // Installs the machine and renames the computer to the new name, as an
  // administrator does before a run.
  void Install();
  // Makes every target hold its old value again and forgets the launcher's
  // calls, the log's memory of failures, anything left behind and
  // HostSwitch's own folder with its journals.
  void PutBack();

  // One entry per item of the description; services without their process id.
  std::vector<std::string> Dump() const;
  static bool IsService(const std::string& dumpEntry);
  // The bench's own core service (not a target of a run).
  static bool IsBenchProcess(const std::string& dumpEntry) { return dumpEntry.compare(0, 12, "coreservice ") == 0; }
  // True when a dump entry holds its old or its new value; a file named once
  // in the description may hold several targets (keys), each old or new by
  // itself, line by line.
  static bool OldOrNew(const std::string& now, const std::string& old, const std::string& fresh);

  std::string LogPath() const;
  std::string LogText() const;
  // True unless the launcher was told to pause the agent and not to resume it.
  bool RemoteUpdateRuns() const;
  std::vector<std::string> LauncherCalls() const;
  // Files a run must not leave: the extracted configuration, the run note,
  // temporary and backup files beside the targets.
  std::vector<std::string> Leftovers() const;

 private:
  testbed::Machine machine_;
};

// The machine descriptions of the test bench in the source tree.
std::string MachineFile(const std::string& name);

}  // namespace hstest
