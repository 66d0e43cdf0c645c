/*
 * Exercises pausing and resuming the remote update through its launcher, running a process with a
 * time limit, and the check whether the update client allows a change. Each test builds its own
 * installation under dir_: a copied launcher found through the registry, or a copied client
 * library found through another key. The launcher's calls file shows what really ran and in which
 * order, and the log shows what was reported. Pausing comes before resuming, because a resume
 * without a pause does nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "engine/Command.h"
#include "support/FaultInjection.h"
#include "support/FreshSuiteTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "targets/RemoteUpdateAgent.h"

using testbed::ParseRegPath;
using testbed::SetRegString;

namespace {

class RemoteUpdate : public hstest::FreshSuiteTest {
 protected:
  RemoteUpdate() : FreshSuiteTest("remote") {}

  // Copies the launcher, gives it an optional behaviour file and registers the install folder in
  // the 32-bit view. It returns a value, so it can use EXPECT but not ASSERT: a failed copy is
  // reported and the test goes on.
  std::string InstallLauncher(const std::string& behaviour = "") {
    testbed::MakeDirectories(dir_ + "\\VID\\bin");
    EXPECT_TRUE(CopyFileA(hstest::SuitePart("ZephLch.exe").c_str(), (dir_ + "\\VID\\bin\\ZephLch.exe").c_str(),
                          FALSE));
    if (!behaviour.empty()) testbed::WriteFileBytes(dir_ + "\\VID\\bin\\ZephLch.ini", "[Behaviour]\r\n" + behaviour);
    EXPECT_EQ(ERROR_SUCCESS, SetRegString(ParseRegPath("HKLM32\\SOFTWARE\\KORVANI\\Remote Update\\VID"),
                                          "InstallFolder", dir_ + "\\VID"));
    return dir_ + "\\VID\\bin\\ZephLch.calls.txt";
  }
  // A launcher that never ran has left no file, which reads as an empty string.
  std::string Calls() { return testbed::ReadFileBytes(dir_ + "\\VID\\bin\\ZephLch.calls.txt").value_or(""); }

  // The library where the suite installs it answers the install folder, and
  // the condition check loads it from below that folder.
  void InstallZephClient(const std::string& conditionLibrary) {
    auto key = ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService");
    ASSERT_EQ(ERROR_SUCCESS, SetRegString(key, "InstallPath", dir_ + "\\ZEPH"));
    testbed::MakeDirectories(dir_ + "\\ZEPH\\TandorZephC");
    ASSERT_TRUE(CopyFileA(conditionLibrary.c_str(), (dir_ + "\\ZEPH\\TandorZephC\\TandorZephC.dll").c_str(), FALSE));
  }
  // Writes to the key that also holds InstallPath. The condition test changes these values between
  // checks without installing the client again.
  void SetCondition(const char* name, DWORD value) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegDword(ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService"),
                                                  name, value));
  }

};

// Each switch appears once in the calls file although resume is called twice, and the log ends
// after the first resume: a successful resume clears the paused state.
TEST_F(RemoteUpdate, PauseAndResumeRunTheLauncherInOrder) {
  InstallLauncher();
  hstest::LogCapture log("pause");
  CCommand command;
  ASSERT_EQ(0u, command.StopRemoteUpdate());
  ASSERT_EQ(0u, command.ResumeRemoteUpdate());
  EXPECT_EQ(0u, command.ResumeRemoteUpdate());  // nothing paused any more: nothing runs
  EXPECT_EQ("-remove\r\n-install\r\n", Calls());
  const std::string launcher = "\"" + dir_ + "\\VID\\bin\\ZephLch.exe\"";
  std::vector<std::string> expected = {
      "リモートアップデートの停止を開始", "リモートアップデート停止実行パラメータ[" + launcher + " -remove]",
      "リモートアップデート停止終了コード[0x0]", "リモートアップデート停止完了",
      "リモートアップデートの再開を開始", "リモートアップデート再開実行パラメータ[" + launcher + " -install]",
      "リモートアップデート開始終了コード[0x0]", "リモートアップデートの再開完了"};
  EXPECT_EQ(expected, log.Messages(".."));
}

// With no launcher installed, the stop succeeds but does not count as a pause, so the resume adds
// no line to the log.
TEST_F(RemoteUpdate, MissingLauncherIsNotAnError) {
  hstest::LogCapture log("missing");
  CCommand command;
  EXPECT_EQ(0u, command.StopRemoteUpdate());
  EXPECT_EQ(0u, command.ResumeRemoteUpdate());  // nothing was paused: not even the lookup is logged
  EXPECT_EQ(std::vector<std::string>({"リモートアップデートの停止を開始",
                                      "リモートアップデート関連ファイルが存在しないので終了"}),
            log.Messages(".."));
}

// The launcher's exit code 5 still gives 0 and leaves the update paused. Only a process that
// cannot be started makes the resume fail.
TEST_F(RemoteUpdate, LauncherExitCodeDoesNotMatterButAFailedStartDoes) {
  InstallLauncher("ExitCode=5\r\n");
  CCommand command;
  EXPECT_EQ(0u, command.StopRemoteUpdate());

  // The file still exists, so the lookup passes and the failure comes from starting it. The exact
  // code is not fixed here; the expected line is built from the returned one.
  ASSERT_TRUE(testbed::WriteFileBytes(dir_ + "\\VID\\bin\\ZephLch.exe", "not a program"));
  hstest::LogCapture log("resume-fails");
  DWORD rc = command.ResumeRemoteUpdate();
  EXPECT_NE(0u, rc);
  char line[64];
  snprintf(line, sizeof line, "リモートアップデート開始終了コード[0x%lx]", static_cast<unsigned long>(rc));
  EXPECT_TRUE(log.Has("..", line));
  EXPECT_EQ(std::vector<std::string>{line}, log.Messages("!!"));
  EXPECT_EQ(rc, command.ResumeRemoteUpdate());  // still paused: tried again
}

DWORD g_waitedMs = 0;
// Returns at once without waiting and keeps the limit it was given, so the timeout path is tested
// without depending on real time.
DWORD WINAPI WaitTimesOut(HANDLE, DWORD milliseconds) {
  g_waitedMs = milliseconds;
  return WAIT_TIMEOUT;
}

DWORD WINAPI WaitFails(HANDLE, DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

TEST_F(RemoteUpdate, RunProcessAndWaitResults) {
  InstallLauncher("DelayMs=3000\r\n");
  CCommand command;
  const std::string launcher = "\"" + dir_ + "\\VID\\bin\\ZephLch.exe\" -remove";
  // A launcher that outlives the limit is left running and counts as ended;
  // the wait is given the limit.
  os::sys.WaitForSingleObject = WaitTimesOut;
  EXPECT_EQ(0u, command.RunProcessAndWait(launcher.c_str(), 100));
  EXPECT_EQ(100u, g_waitedMs);
  os::ResetSyscalls();
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            command.RunProcessAndWait(("\"" + dir_ + "\\nothing.exe\"").c_str(), 1000));
  os::sys.WaitForSingleObject = WaitFails;
  // When the wait keeps failing, the result is 0xFFFFFFFF, the value of WAIT_FAILED, and not the
  // last error set by the replacement.
  EXPECT_EQ(0xFFFFFFFFu, command.RunProcessAndWait(launcher.c_str(), 1000));
  os::ResetSyscalls();
  // One failed wait is tried again, so the launcher has ended when the run goes on.
  fault::Install();
  // Only the first wait fails; the next is a real one, with a limit of 10000 ms against the 3000
  // ms delay asked of the launcher. The check of Fired below proves that the failure was really
  // met.
  fault::FailNth(1, ERROR_INVALID_HANDLE, fault::EntryByName("WaitForSingleObject"));
  EXPECT_EQ(0u, command.RunProcessAndWait(("\"" + dir_ + "\\VID\\bin\\ZephLch.exe\" -install").c_str(), 10000));
  EXPECT_TRUE(fault::Fired());
  fault::Remove();
}

TEST_F(RemoteUpdate, ConditionOfTheRemoteUpdateClient) {
  // No client at all: no folder, and the change may proceed.
  EXPECT_EQ("", ReadRemoteUpdateFolder());
  EXPECT_EQ(0u, CheckRemoteUpdateCondition());

  InstallZephClient(hstest::SuitePart("TandorZephC.dll"));
  EXPECT_EQ(dir_ + "\\ZEPH", ReadRemoteUpdateFolder());
  // Condition 1 lets the change proceed and 0 or 2 gives 170. A failed query is judged before the
  // condition: the last row has condition 0 as well, yet gives 0 and an error line.
  struct Case {
    DWORD condition, result, expected;
    std::string errorLine;
  } cases[] = {
      {1, 0, 0, ""},
      {0, 0, 170, ""},
      {2, 0, 170, ""},
      {0, 5, 0, "リモートの状態取得に失敗[00000005]"},
  };
  for (const Case& c : cases) {
    SetCondition("Condition", c.condition);
    SetCondition("ConditionResult", c.result);
    hstest::LogCapture log("condition");
    EXPECT_EQ(c.expected, CheckRemoteUpdateCondition()) << c.condition << "/" << c.result;
    auto errors = log.Messages("!!");
    EXPECT_EQ(c.errorLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.errorLine}, errors);
  }

  // A library without the exports: an error line, and the change proceeds.
  InstallZephClient("C:\\windows\\system32\\version.dll");
  hstest::LogCapture log("no-export");
  EXPECT_EQ(0u, CheckRemoteUpdateCondition());
  EXPECT_EQ(std::vector<std::string>{"WrapGetProductInfo() GetProcAddress()失敗(ErrorCode:0x0000007F)"},
            log.Messages("!!"));
}

}  // namespace
