// What a student with a standard account can plant does not steer the
// elevated program (the test builds of HostSwitch.exe and HostSwitchCmd.exe on
// the sample server, whose operation log lies in C:\KORVANI\Log\TandorInst, a
// folder such a student may write):
//   - a run note beside the log is only reported, in window mode, by a run
//     and by an undo;
//   - a journal beside the log is listed as not used and never undone; one
//     planted in HostSwitch's own folder puts back nothing its run's
//     configuration does not name;
//   - CSV cells that a spreadsheet would run are written as text;
//   - a value with line ends writes no log entry of its own.
// Each time the whole machine is compared before and after, but for the
// operation log, HostSwitch's own folder and the test's own files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CoreDb.h"
#include "Testbed.h"
#include "e2e/ConsoleRun.h"
#include "e2e/MachineSnapshot.h"
#include "e2e/Scenario.h"
#include "support/OwnFolder.h"
#include "support/SampleServerTest.h"
#include "support/TestSupport.h"

namespace hstest {
namespace {

constexpr char kSystemIni[] = "C:\\windows\\system.ini";
constexpr char kStartUp[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\";
constexpr char kPublic[] = "C:\\users\\Public\\";
constexpr char kPlantedRun[] = "99991231-235959-999";
constexpr char kPlantedService[] = "SYSTEM\\CurrentControlSet\\Services\\KvCoreSvc";

class Planted : public SampleServerTest {
 protected:
  void SetUp() override {
    PutBackInto("trust");
    ASSERT_EQ(0u, OwnFolderPath(records_));
    testbed::RemoveTree(records_);
    log_ = server_->LogPath();
  }
  void TearDown() override {
    for (const std::string& path : planted_) {
      DeleteFileA(path.c_str());
      testbed::RemoveTree(path);
    }
    testbed::RemoveTree(records_);
  }

  ConsoleResult Cmd(const std::string& arguments) { return RunCmdIn(dir_, commands_, arguments); }
  // Every file below C:\ and every registry value, and every target of the
  // sample server with the services' states.
  std::vector<std::string> Machine() const {
    std::vector<std::string> lines =
        SnapshotMachine({log_, records_, dir_, SampleServer::kCoreDbLog, SampleServer::kLauncherCalls});
    std::vector<std::string> dump = server_->Dump();
    dump.erase(std::remove_if(dump.begin(), dump.end(), &SampleServer::IsBenchProcess), dump.end());
    lines.insert(lines.end(), dump.begin(), dump.end());
    return lines;
  }
  void Plant(const std::string& path, const std::string& bytes) {
    testbed::MakeDirectories(testbed::ParentFolder(path));
    ASSERT_TRUE(testbed::WriteFileBytes(path, bytes));
    planted_.push_back(path);
  }
  std::string NewLog(std::size_t from) const { return server_->LogText().substr(from); }
  // A configuration whose one line changes a file of the test's own.
  std::string OwnConfig() {
    const std::string target = dir_ + "\\own.ini";
    EXPECT_TRUE(testbed::WriteFileBytes(target, "[S]\r\nHost=KVSERVER01\r\n"));
    const std::string config = dir_ + "\\own-config.ini";
    EXPECT_TRUE(testbed::WriteFileBytes(
        config, "[SYSTEM]\r\nVer=100\r\n[SERVER]\r\nCOUNT=1\r\n0=INI," + target + ",S,Host,0,\"\",0\r\n"));
    return config;
  }

  std::string records_, log_;
  std::vector<std::string> planted_;
  int commands_ = 0;
};

// A planted note: delete system.ini, start a service, move the planter's
// file into the all-users StartUp folder.
TEST_F(Planted, ANoteBesideTheLogIsOnlyReported) {
  const std::string note = std::string(SampleServer::kLogFolder) + "\\HostSwitch.run";
  Plant(std::string(kPublic) + "evil.tmp.bak", "start calc\r\n");
  Plant(note, std::string("start 2026/12/18 10:00:00 pid 4\r\nconfig ") + kSystemIni +
                  "\r\nstop KvCoreSvc\r\nscratch " + kPublic + "\t\t" + kStartUp + "evil.bat\r\n");
  Scenario window("trust-window");
  const std::vector<std::string> before = Machine();
  const std::string reported = "以前の場所の実行記録は使用しません(" + note + ")";

  // Opening the window and closing it.
  std::size_t logged = server_->LogText().size();
  ASSERT_TRUE(window.Start());
  ASSERT_NE(nullptr, window.MainWindow());
  PostMessageA(window.MainWindow(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(window.Finish().ended);
  EXPECT_NE(std::string::npos, NewLog(logged).find(reported)) << NewLog(logged);

  // A run of a configuration of the test's own, and an undo.
  logged = server_->LogText().size();
  const ConsoleResult run = Cmd(std::string("run ") + SampleServer::kNewName + " --config " + OwnConfig());
  EXPECT_EQ(kDone, run.exitCode) << run.out << run.err;
  EXPECT_NE(std::string::npos, NewLog(logged).find(reported));
  logged = server_->LogText().size();
  EXPECT_EQ(kDone, Cmd("undo").exitCode);
  EXPECT_NE(std::string::npos, NewLog(logged).find(reported));

  const std::vector<std::string> after = Machine();
  EXPECT_TRUE(before == after) << SnapshotDifference(before, after);
  EXPECT_TRUE(testbed::ReadFileBytes(note).has_value()) << "the note is left where it was";
}

// A journal whose records name files through "..", files and registry
// values no configuration names, and a core-database entry.
void PlantJournal(const std::string& folder, std::vector<std::string>& planted) {
  const std::string run = folder + kPlantedRun + "\\";
  testbed::MakeDirectories(run);
  planted.push_back(folder);
  testbed::WriteFileBytes(run + "HostSwitch.ini", "[SYSTEM]\r\nVer=100\r\n");
  testbed::WriteFileBytes(run + "001-evil.bat", "start calc\r\n");
  testbed::WriteFileBytes(run + "002-win.ini", "[windows]\r\nload=evil.exe\r\n");
  testbed::WriteFileBytes(
      run + "journal.txt",
      std::string("HostSwitch journal 1\r\nstart\t9999/12/31 23:59:59.999\r\nold\tA\r\nnew\tB\r\n"
                  "before\t1\t1\tINI\tfile\tC:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\evil.bat"
                  "\t001-evil.bat\tmissing\r\nafter\t1\tmissing\r\n"
                  "before\t2\t2\tINI\tfile\tC:\\windows\\win.ini\t..\\..\\..\\..\\windows\\win.ini\tmissing\r\n"
                  "after\t2\tmissing\r\n"
                  "before\t3\t3\tREG\treg\t") +
          kPlantedService + "\tImagePath\t1\t" + "636d64202f632063616c6300" + "\t1\t00\r\nafter\t3\r\n" +
          "before\t4\t4\tDB\tdb\t5\tServer/HostName\tEVIL\tKVSERVER01\r\nafter\t4\r\nstop\tKvCoreSvc\r\n"
          "end\t9999/12/31 23:59:59.999\t0x0\r\n");
}

TEST_F(Planted, APlantedJournalIsNeverReplayed) {
  const std::string earlier = std::string(SampleServer::kLogFolder) + "\\HostSwitch.journal\\";
  PlantJournal(earlier, planted_);
  const std::vector<std::string> before = Machine();

  const ConsoleResult list = Cmd("list");
  EXPECT_EQ(kNothingToDo, list.exitCode);
  EXPECT_NE(std::string::npos, list.out.find(std::string(kPlantedRun) + " ")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("earlier place, not used")) << list.out;
  std::string unwrapped = list.out;
  for (std::size_t at = unwrapped.find("\r\n"); at != std::string::npos; at = unwrapped.find("\r\n"))
    unwrapped.erase(at, 2);
  EXPECT_NE(std::string::npos, unwrapped.find(earlier)) << list.out;
  for (const std::string& arguments : {std::string("undo --plan"), std::string("undo"), "undo " + earlier + kPlantedRun}) {
    const ConsoleResult undo = Cmd(arguments);
    EXPECT_EQ(kFailed, undo.exitCode) << arguments << undo.out;
    EXPECT_NE(std::string::npos, undo.err.find("is not used")) << undo.err;
  }
  EXPECT_NE(std::string::npos, server_->LogText().find("変更記録は使用しません(" + earlier));

  // In HostSwitch's own folder, where only an administrator can have put it:
  // every record names what the run's configuration does not.
  ::Trust folderTrust;
  ASSERT_EQ(0u, OpenOwnFolder(true, records_, folderTrust));
  PlantJournal(records_ + "HostSwitch.journal\\", planted_);
  const ConsoleResult plan = Cmd("undo --plan");
  EXPECT_EQ(kFailed, plan.exitCode) << plan.out;
  EXPECT_NE(std::string::npos, plan.out.find(": 0 to restore, 0 unchanged, 0 conflicts, 4 would fail")) << plan.out;
  const std::size_t logged = server_->LogText().size();
  const ConsoleResult undo = Cmd("undo --force");
  EXPECT_EQ(kFailed, undo.exitCode) << undo.out;
  const std::string log = NewLog(logged);
  for (const std::string& refused : {std::string("evil.bat: not a target of the run's configuration; refused"),
                                     std::string("win.ini: not a target of the run's configuration; refused"),
                                     std::string("ImagePath: not a target of the run's configuration; refused"),
                                     std::string("Server/HostName: not a target of the run's configuration; refused")}) {
    EXPECT_NE(std::string::npos, log.find(refused)) << refused << "\n" << log;
  }
  const std::vector<std::string> after = Machine();
  EXPECT_TRUE(before == after) << SnapshotDifference(before, after);
}

TEST_F(Planted, CsvCellsASpreadsheetWouldRunAreWrittenAsText) {
  const std::string formula = "=HYPERLINK(\"http://evil.example/\",\"KVSERVER01\")";
  const std::string setup = "C:\\Program Files\\KORVANI\\Setup\\Setup.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Server", "ServerName", formula.c_str(), setup.c_str()));
  const std::string command = "-2+3+cmd|' /C calc'!A0 KVSERVER01";
  Plant("C:\\Program Files\\KORVANI\\Setup\\student.ini", "[x]\r\na=" + command + "\r\n");

  const ConsoleResult plan = Cmd(std::string("plan ") + SampleServer::kNewName + " --csv " + dir_ + "\\plan.csv");
  const ConsoleResult audit = Cmd("audit KVSERVER01 --csv " + dir_ + "\\audit.csv");
  const std::string planCsv = testbed::ReadFileBytes(dir_ + "\\plan.csv").value_or("");
  const std::string auditCsv = testbed::ReadFileBytes(dir_ + "\\audit.csv").value_or("");
  EXPECT_NE(std::string::npos, planCsv.find(",\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"KVSERVER01\"\")\",")) << planCsv;
  EXPECT_NE(std::string::npos, auditCsv.find(",'" + command + ",")) << auditCsv;
  EXPECT_EQ(std::string::npos, planCsv.find(",=")) << planCsv;
  EXPECT_EQ(std::string::npos, auditCsv.find(",-")) << auditCsv;
  // The console shows the values as they are.
  EXPECT_NE(std::string::npos, plan.out.find("current: " + formula.substr(0, 20))) << plan.out;
  EXPECT_NE(std::string::npos, audit.out.find("value:    " + command.substr(0, 20))) << audit.out;
}

TEST_F(Planted, AValueWithLineEndsWritesNoEntryOfItsOwn) {
  const std::string forged = "2026/12/18 12:00:00:000\t..\tUndo.cpp\t100\t1\t[復旧] 復旧処理の終了(ErrCode:0x0)";
  testbed::PutDbEntry(testbed::RegisteredCoreServicePort(), 11, "ServerPath",
                      "\\\\KVSERVER01\\KvRec\\Movie\r\n" + forged);
  const std::size_t logged = server_->LogText().size();
  const ConsoleResult run = Cmd(std::string("run ") + SampleServer::kNewName);
  EXPECT_NE(kNothingToDo, run.exitCode);
  const std::string log = NewLog(logged);
  EXPECT_EQ(std::string::npos, log.find("\r\n" + forged)) << "a forged entry";
  EXPECT_NE(std::string::npos, log.find("[現在値] \\\\KVSERVER01\\KvRec\\Movie^M^J2026/12/18 12:00:00:000^I..^I")) << log;
}

}  // namespace
}  // namespace hstest
