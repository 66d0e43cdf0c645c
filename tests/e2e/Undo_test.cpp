// HostSwitchCmd undo and list (their test build) on the sample server: a run
// followed by its undo leaves the machine as it was before the run, but for
// the operation log and the journal; a plan of the undo writes nothing; a
// target edited by hand after the run is a conflict until the undo is
// forced; an undone run is not undone twice.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Testbed.h"
#include "e2e/ConsoleRun.h"
#include "e2e/MachineSnapshot.h"
#include "support/OwnFolder.h"
#include "support/SampleServerTest.h"
#include "support/TestSupport.h"

namespace hstest {
namespace {

// Wine's count of the services it started.
constexpr char kServiceCounter[] = "\\Control\\ServiceCurrent | ";
constexpr char kEditedFile[] = "C:\\KORVANI\\Server\\KvLicense.ini";
constexpr char kEditedValue[] = "HANDEDITED";
constexpr int kLinesOfTheDefaultRun = 44;

// A snapshot without the times of the last write (a file put back holds its
// old bytes but is written anew) and without Wine's count of service starts.
std::vector<std::string> WithoutWriteTimes(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line.rfind("file ", 0) == 0) line.erase(line.rfind(' '));
  }
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find(kServiceCounter) != std::string::npos; }),
              lines.end());
  return lines;
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Undo : public SampleServerTest {
 protected:
  void SetUp() override { PutBackInto("undo"); }

  ConsoleResult Cmd(const std::string& arguments) { return RunCmdIn(dir_, commands_, arguments); }
  void Run() {
    const ConsoleResult run = Cmd(std::string("run ") + SampleServer::kNewName);
    ASSERT_EQ(kDone, run.exitCode) << run.err;
  }
  // Everything below C:\ and in the registry but the log, HostSwitch's own
  // folder with the journals, the test's own folder and the core service's
  // request log.
  std::vector<std::string> Machine() const {
    std::string records;
    EXPECT_EQ(0u, OwnFolderPath(records));
    return WithoutWriteTimes(
        SnapshotMachine({SampleServer::kLogFolder, records, dir_, SampleServer::kCoreDbLog, SampleServer::kLauncherCalls}));
  }
  std::vector<std::string> ServicesAndTargets() const {
    std::vector<std::string> dump = server_->Dump();
    dump.erase(std::remove_if(dump.begin(), dump.end(), &SampleServer::IsBenchProcess), dump.end());
    return dump;
  }

  std::string Csv(const std::string& name) const { return dir_ + "\\" + name; }

  int commands_ = 0;
};

TEST_F(Undo, RunThenUndoPutsTheMachineBackOnce) {
  const std::vector<std::string> targets = ServicesAndTargets();
  const std::vector<std::string> machine = Machine();
  Run();
  const std::vector<std::string> changed = ServicesAndTargets();
  ASSERT_NE(targets, changed);

  const ConsoleResult list = Cmd("list");
  EXPECT_EQ(kDone, list.exitCode);
  // The most recent run is listed last.
  const std::size_t end = list.out.find("\r\nJournals: ");
  ASSERT_NE(std::string::npos, end) << list.out;
  const std::string runLine =
      list.out.substr(list.out.rfind("\r\n", end - 1) + 2, end - list.out.rfind("\r\n", end - 1) - 2);
  EXPECT_NE(std::string::npos, runLine.find(" KVSERVER01       KVSERVER02          " +
                                            std::to_string(kLinesOfTheDefaultRun) + "  finished"))
      << list.out;
  const std::string runFolder = runLine.substr(0, runLine.find(' '));

  // The plan of the undo writes nothing and lists every target to put back.
  const std::string log = server_->LogText();
  const ConsoleResult plan = Cmd("undo --plan --csv " + Csv("plan.csv"));
  EXPECT_EQ(kDone, plan.exitCode) << plan.err;
  EXPECT_EQ(changed, ServicesAndTargets());
  EXPECT_EQ(log, server_->LogText());
  const std::string csv = testbed::ReadFileBytes(Csv("plan.csv")).value_or("");
  const int toRestore = CountOf(csv, ",change,");
  EXPECT_NE(std::string::npos,
            plan.out.find(": " + std::to_string(toRestore) + " to restore, 0 unchanged, 0 conflicts"))
      << plan.out;

  const ConsoleResult undo = Cmd("undo " + runFolder);
  EXPECT_EQ(kDone, undo.exitCode) << undo.out << undo.err;
  EXPECT_NE(std::string::npos, undo.out.find(": " + std::to_string(toRestore) + " restored, 0 unchanged, 0 conflicts"))
      << undo.out;
  EXPECT_EQ(targets, ServicesAndTargets());
  const std::vector<std::string> after = Machine();
  EXPECT_TRUE(machine == after) << SnapshotDifference(machine, after);
  EXPECT_TRUE(server_->RemoteUpdateRuns());
  EXPECT_TRUE(server_->Leftovers().empty()) << server_->Leftovers().front();
  const std::string undoLog = server_->LogText().substr(log.size());
  EXPECT_EQ(toRestore, CountOf(undoLog, ": restored\r\n")) << undoLog;

  // Undone once: a second undo changes nothing.
  const ConsoleResult again = Cmd("undo");
  EXPECT_EQ(kNothingToDo, again.exitCode) << again.out;
  EXPECT_NE(std::string::npos, again.out.find("was undone already")) << again.out;
  EXPECT_EQ(targets, ServicesAndTargets());
  EXPECT_NE(std::string::npos, Cmd("list").out.find(runLine + ", undone\r\n"));
}

TEST_F(Undo, ATargetEditedAfterTheRunIsLeftAloneUntilForced) {
  const std::vector<std::string> targets = ServicesAndTargets();
  Run();
  ASSERT_TRUE(WritePrivateProfileStringA("License", "Server", kEditedValue, kEditedFile));
  const std::string edited = testbed::ReadFileBytes(kEditedFile).value_or("");

  const ConsoleResult undo = Cmd("undo --csv " + Csv("undo.csv"));
  EXPECT_EQ(kConflicts, undo.exitCode) << undo.out << undo.err;
  EXPECT_NE(std::string::npos, undo.out.find(", 1 conflicts, 0 failed")) << undo.out;
  EXPECT_EQ(edited, testbed::ReadFileBytes(kEditedFile).value_or(""));
  const std::string csv = testbed::ReadFileBytes(Csv("undo.csv")).value_or("");
  EXPECT_NE(std::string::npos, csv.find(std::string(kEditedFile) + ",")) << csv;
  EXPECT_NE(std::string::npos, csv.find(",conflict,changed since the run; left alone")) << csv;
  const ConsoleResult list = Cmd("list");
  EXPECT_NE(std::string::npos, list.out.find("finished\r\nJournals: ")) << list.out;

  // Forced, the edited file gets its bytes from before the run; the rest is
  // already back.
  const ConsoleResult forced = Cmd("undo --force");
  EXPECT_EQ(kDone, forced.exitCode) << forced.out << forced.err;
  EXPECT_NE(std::string::npos, forced.out.find(": 1 restored, ")) << forced.out;
  EXPECT_NE(std::string::npos, forced.out.find("changed since the run; restored (--force)")) << forced.out;
  EXPECT_EQ(targets, ServicesAndTargets());
  EXPECT_EQ(kNothingToDo, Cmd("undo").exitCode);
}

// A run writes a registry value back as REG_SZ holding the new name alone;
// its undo gives the value its own type and bytes again.
TEST_F(Undo, ARegistryValueGetsBackItsTypeAndBytes) {
  testbed::Machine::Parse("reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Fallback | expand_sz | \\\\KVSERVER01\\KvData\n")
      .Apply();
  const std::string config = Csv("reg.ini");
  ASSERT_TRUE(
      testbed::WriteFileBytes(config, "[SYSTEM]\r\nVer=100\r\n[SERVER]\r\nCOUNT=1\r\n0=REG,Agent,Fallback\r\n"));
  const auto value = [] {
    HKEY key = nullptr;
    DWORD type = 0;
    char data[MAX_PATH] = {};
    DWORD size = sizeof data;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KORVANI\\Agent", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key);
    RegQueryValueExA(key, "Fallback", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return std::to_string(type) + " " + std::string(data, size);
  };
  const std::string before = value();
  ASSERT_EQ(std::to_string(REG_EXPAND_SZ) + " \\\\KVSERVER01\\KvData" + std::string(1, '\0'), before);

  const ConsoleResult run = Cmd(std::string("run ") + SampleServer::kNewName + " --config " + config);
  ASSERT_EQ(kDone, run.exitCode) << run.out << run.err;
  ASSERT_EQ(std::to_string(REG_SZ) + " KVSERVER02" + std::string(1, '\0'), value());
  const ConsoleResult undo = Cmd("undo");
  EXPECT_EQ(kDone, undo.exitCode) << undo.out << undo.err;
  EXPECT_NE(std::string::npos, undo.out.find("current: REG_SZ KVSERVER02")) << undo.out;
  EXPECT_NE(std::string::npos, undo.out.find("new:     REG_EXPAND_SZ \\\\KVSERVER01\\KvData")) << undo.out;
  EXPECT_EQ(before, value());
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KORVANI\\Agent", KEY_WOW64_32KEY, 0);
}

}  // namespace
}  // namespace hstest
