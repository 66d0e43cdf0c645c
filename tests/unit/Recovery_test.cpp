// The recovery of a killed run from the note it left: each record is acted on
// only when the run can have made what it names (the configuration written
// out to its one place, a service of the run's configuration, scratch files
// of the program's own names beside a file the configuration names); any
// other record is refused with an error line and touches nothing. A note that
// no run wrote (too large, a folder) is moved aside, one in the earlier place
// beside the log is only reported, and a note others may change is refused.
#include "records/Recovery.h"
#include "records/RunNote.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"
#include "os/Sys.h"
#include "records/RunRecords.h"
#include "support/DescriptorStore.h"
#include "support/LogCapture.h"
#include "support/Mbcs.h"
#include "support/OwnFolder.h"
#include "support/TestSupport.h"

namespace {

constexpr char kRunName[] = "20261218-101500-000";
constexpr char kConfiguredService[] = "HsRecoveryNoSuchService";

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A deletion that fails: of the file whose path ends in g_undeletable.
constexpr DWORD kInjectedError = ERROR_IO_DEVICE;
std::string g_undeletable;
BOOL WINAPI DeleteAllBut(LPCSTR path) {
  const std::string p = path;
  if (!g_undeletable.empty() && p.size() >= g_undeletable.size() &&
      p.compare(p.size() - g_undeletable.size(), std::string::npos, g_undeletable) == 0) {
    SetLastError(kInjectedError);
    return FALSE;
  }
  return DeleteFileA(path);
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, OwnFolderPath(records_));
    testbed::RemoveTree(records_);
    Trust trust;
    ASSERT_EQ(0u, OpenOwnFolder(true, records_, trust));
    dir_ = hstest::MakeScratchDir("recovery");
    target_ = dir_ + "\\Setup.ini";
    ASSERT_TRUE(testbed::WriteFileBytes(target_, "[Server]\r\nHostName=KVSERVER01\r\n"));
    // The killed run's configuration, in its journal folder.
    const std::string run = JournalRoot(records_) + kRunName;
    testbed::MakeDirectories(run);
    ASSERT_TRUE(testbed::WriteFileBytes(run + "\\" + kConfigFileName,
                                        "[SYSTEM]\r\nVer=100\r\n[CLIENT]\r\nCOUNT=2\r\n0=INI," + target_ +
                                            ",Server,HostName,0,\"\",0\r\n1=RESTARTSVC," + kConfiguredService +
                                            "\r\n"));
    log_.emplace("recovery");
  }
  void TearDown() override {
    os::ResetSyscalls();
    g_undeletable.clear();
    testbed::RemoveTree(records_);
  }

  void Note(const std::string& records) {
    ASSERT_TRUE(testbed::WriteFileBytes(RunNotePath(records_), "start 2026/12/18 10:15:00 pid 1\r\n" + records));
  }
  // Entries of the records folder named "HostSwitch.run.<time>".
  int SetAside() const {
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((RunNotePath(records_) + ".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
  }
  std::vector<std::string> Errors() const { return log_->Messages("!!"); }
  bool Logged(const std::string& part) const {
    const std::vector<std::string> all = log_->Messages();
    return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
  }

  std::string records_, dir_, target_;
  std::optional<hstest::LogCapture> log_;
};

// Each kind of record, as a run writes it and as a planted note would, and
// each step that fails: its error line, the code the recovery ends with, and
// the note kept for the next start.
TEST_F(Recovery, ActsOnlyOnWhatTheRunCanHaveMade) {
  const std::string extracted = ExtractedConfigPath(records_);
  const std::string planted = dir_ + "\\system.ini";  // stands in for a file of the system
  const std::string scratch = dir_ + "\\hsi1A2B.tmp";
  const std::string foreignScratch = dir_ + "\\evil.tmp.bak";
  const std::string startUp = dir_ + "\\StartUp\\evil.bat";
  const std::string journal = "journal " + std::string(kRunName) + "\r\n";
  const std::string ourScratch = journal + "scratch " + dir_ + "\\\thsi\t" + target_;
  struct Case {
    std::string record;
    std::vector<std::string> gone, kept;  // files after the recovery
    std::string logged;                   // part of a line it writes
    bool errorLine;  // a refused record or a failed step
    DWORD code = 0;             // of a failing step (the note is then kept)
    std::string undeletable;    // the file whose deletion fails
  } const cases[] = {
      {"config " + extracted, {extracted}, {}, "を削除しました", false},
      {"config " + planted, {}, {planted}, "実行記録の config", true},
      {ourScratch, {scratch}, {target_}, "hsi1A2B.tmp を削除しました", false},
      {journal + "scratch " + dir_ + "\\\t\t" + startUp, {}, {foreignScratch}, "実行記録の scratch", true},
      {journal + "scratch " + dir_ + "\\\thsi\t" + planted, {}, {scratch, planted}, "実行記録の scratch", true},
      {"journal ..\\..\\elsewhere\r\nstop " + std::string(kConfiguredService), {}, {}, "実行記録の stop", true},
      {journal + "stop Spooler", {}, {}, "実行記録の stop Spooler", true},
      // The agent paused (its launcher is not installed here: nothing to run).
      {"paused", {}, {}, "リモートアップデートを再開しました", false},
      // Steps that the run finished leave nothing to do.
      {"paused\r\nresumed", {}, {}, "復旧処理の終了(ErrCode:0x0)", false},
      {journal + "stop " + kConfiguredService + "\r\nstarted " + kConfiguredService, {}, {},
       "復旧処理の終了(ErrCode:0x0)", false},
      // Failing steps.
      {"config " + extracted, {}, {extracted}, "HostSwitch.ini の削除失敗 0x45D", true, kInjectedError, kConfigFileName},
      {ourScratch, {}, {scratch}, "hsi1A2B.tmp の削除失敗 0x45D", true, kInjectedError, "hsi1A2B.tmp"},
      {"paused", {}, {}, "前回の実行記録の削除失敗", true, kInjectedError, kRunNoteName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    for (const std::string& file : {extracted, planted, scratch, foreignScratch}) {
      ASSERT_TRUE(testbed::WriteFileBytes(file, "x"));
    }
    Note(c.record + "\r\n");
    log_.emplace("recovery");
    g_undeletable = c.undeletable;
    os::sys.DeleteFileA = DeleteAllBut;
    const DWORD expected = c.code != 0 ? c.code : c.errorLine ? kUntrusted : 0u;
    EXPECT_EQ(expected, RecoverUnfinishedRun(log_->Path()));
    os::ResetSyscalls();
    for (const std::string& file : c.gone) EXPECT_FALSE(Exists(file)) << file;
    for (const std::string& file : c.kept) EXPECT_TRUE(Exists(file)) << file;
    EXPECT_FALSE(Exists(startUp));
    EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(log_->Messages());
    EXPECT_EQ(c.errorLine, !Errors().empty());
    // A refused record will never be right: the note goes; a failed step is
    // tried again at the next start.
    EXPECT_EQ(c.code != 0, Exists(RunNotePath(records_)));
    DeleteFileA(RunNotePath(records_).c_str());
  }
}

// A service the run's configuration names is started again; when that
// fails, the note stays for the next start to try again.
TEST_F(Recovery, AStepThatFailsKeepsTheNote) {
  Note("journal " + std::string(kRunName) + "\r\nstop " + kConfiguredService + "\r\n");
  EXPECT_NE(0u, RecoverUnfinishedRun(log_->Path()));
  EXPECT_TRUE(Logged(std::string("サービスの開始失敗 Name:") + kConfiguredService));
  EXPECT_TRUE(Exists(RunNotePath(records_)));
}

TEST_F(Recovery, ANoteNoRunWroteBlocksNoLaterStart) {
  // Too large to be a run's.
  ASSERT_TRUE(testbed::WriteFileBytes(RunNotePath(records_), std::string(kMaxNoteBytes + 1, 'x')));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_TOO_LARGE), RecoverUnfinishedRun(log_->Path()));
  EXPECT_FALSE(Exists(RunNotePath(records_)));
  EXPECT_EQ(0u, RecoverUnfinishedRun(log_->Path())) << "the next start goes on";

  // A folder of the note's name.
  ASSERT_TRUE(CreateDirectoryA(RunNotePath(records_).c_str(), nullptr));
  EXPECT_NE(0u, RecoverUnfinishedRun(log_->Path()));
  EXPECT_FALSE(Exists(RunNotePath(records_)));
  EXPECT_EQ(0u, RecoverUnfinishedRun(log_->Path()));
  EXPECT_EQ(2, SetAside()) << "both are kept aside to be looked at";
}

TEST_F(Recovery, ANoteOthersMayChangeIsRefusedAndLeftAlone) {
  hstest::DescriptorStore store;
  const std::string extracted = ExtractedConfigPath(records_);
  ASSERT_TRUE(testbed::WriteFileBytes(extracted, "x"));
  Note("config " + extracted + "\r\n");
  store.Plant(RunNotePath(records_), "O:BUD:(A;;FA;;;BU)");
  EXPECT_EQ(kUntrusted, RecoverUnfinishedRun(log_->Path()));
  EXPECT_TRUE(Exists(extracted));
  EXPECT_TRUE(Exists(RunNotePath(records_)));
  EXPECT_TRUE(Logged("S-1-5-32-545"));
}

// Beside the log, where earlier versions kept it, a note is only reported.
TEST_F(Recovery, ANoteInTheEarlierPlaceIsOnlyReported) {
  const std::string earlier = mbcs::FolderOf(log_->Path());
  const std::string planted = dir_ + "\\system.ini";
  ASSERT_TRUE(testbed::WriteFileBytes(planted, "x"));
  ASSERT_TRUE(testbed::WriteFileBytes(earlier + kRunNoteName, "start x\r\nconfig " + planted + "\r\n"));
  EXPECT_EQ(0u, RecoverUnfinishedRun(log_->Path()));
  EXPECT_TRUE(Exists(planted));
  EXPECT_TRUE(Exists(earlier + kRunNoteName));
  EXPECT_TRUE(Logged("以前の場所の実行記録は使用しません(" + earlier + kRunNoteName + ")"));
}

}  // namespace
