/*
 * Checks that theApp puts the installed common folder on the Path of its process, and that ending
 * the process restarts the PC only on request. The Path tests work on the real environment
 * variable and the suite's registry keys, so the fixture saves the Path and clears the keys before
 * each test, then restores and clears them afterwards. Failing calls and the restart are simulated
 * by replacing entries of os::sys, so no test restarts the PC.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Testbed.h"
#include "app/HostSwitchApp.h"
#include "support/TestSupport.h"

namespace {

// Asked with size 0, the platform gives the length including the closing NUL; the second call
// gives it without. For "C:\windows" n is 11 and the string is cut back to 10. An empty variable
// gives 1 and then 0, so it reads as "", while a missing one gives 0 at once and reads as
// "(unset)".
std::string GetPath() {
  DWORD n = GetEnvironmentVariableA("Path", nullptr, 0);
  if (n == 0) return "(unset)";
  std::string value(n, '\0');
  value.resize(GetEnvironmentVariableA("Path", &value[0], n));
  return value;
}

class CommonFolderOnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetPath();
    hstest::ClearSuiteRegistry();
    hstest::FakeModulePath(hstest::MakeScratchDir("app-exe") + "\\HostSwitch.exe");
  }
  void TearDown() override {
    // A null value removes the variable, which is how a Path that did not exist before the test is
    // brought back.
    SetEnvironmentVariableA("Path", saved_ == "(unset)" ? nullptr : saved_.c_str());
    hstest::ClearSuiteRegistry();
  }
  static void InstallCommon(const char* layoutKey, const std::string& folder) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegString(testbed::ParseRegPath(layoutKey), "InstallPath", folder));
  }
  std::string saved_;
};

const char kCurrentCommon[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\Common";
const char kOlderCommon[] = "HKLM32\\SOFTWARE\\KORVANI\\Common";

TEST_F(CommonFolderOnPath, AppendsTheFolderOnceAndKeepsItsLetterCase) {
  InstallCommon(kCurrentCommon, "C:\\Program Files\\KORVANI\\Common");
  SetEnvironmentVariableA("Path", "C:\\windows\\system32;C:\\windows");
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  EXPECT_EQ("C:\\windows\\system32;C:\\windows;C:\\Program Files\\KORVANI\\Common", GetPath());
  // A second start-up finds it there.
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  EXPECT_EQ("C:\\windows\\system32;C:\\windows;C:\\Program Files\\KORVANI\\Common", GetPath());
}

TEST_F(CommonFolderOnPath, LeavesThePathAloneWhenAlreadyThereOrNothingIsInstalled) {
  // The entry in the middle differs from the installed folder only in letter case, so it must
  // count as already there.
  const char* path = "C:\\windows;c:\\program files\\korvani\\common;D:\\bin";
  SetEnvironmentVariableA("Path", path);
  // Having nothing installed is a success, not an error.
  EXPECT_TRUE(theApp.AddCommonFolderToPath());  // nothing installed
  EXPECT_EQ(path, GetPath());

  InstallCommon(kCurrentCommon, "C:\\Program Files\\KORVANI\\Common");
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  EXPECT_EQ(path, GetPath());
}

TEST_F(CommonFolderOnPath, FallsBackToTheOlderLayout) {
  InstallCommon(kOlderCommon, "C:\\KORVANI7\\Common");
  SetEnvironmentVariableA("Path", "C:\\windows");
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  EXPECT_EQ("C:\\windows;C:\\KORVANI7\\Common", GetPath());
}

TEST_F(CommonFolderOnPath, UnsetPathIsTakenAsEmpty) {
  InstallCommon(kCurrentCommon, "C:\\KORVANI\\Common");
  SetEnvironmentVariableA("Path", nullptr);
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  // The separator is put in front of the folder even when the old value is empty.
  EXPECT_EQ(";C:\\KORVANI\\Common", GetPath());
}

TEST_F(CommonFolderOnPath, EmptyPathIsReadAsEmpty) {
  SetEnvironmentVariableA("Path", "");
  // The 1 is the closing NUL alone; a missing variable would give 0.
  ASSERT_EQ(1u, GetEnvironmentVariableA("Path", nullptr, 0)) << "the platform keeps an empty variable";
  EXPECT_TRUE(theApp.AddCommonFolderToPath());  // nothing installed
  EXPECT_EQ("", GetPath());

  InstallCommon(kCurrentCommon, "C:\\KORVANI\\Common");
  EXPECT_TRUE(theApp.AddCommonFolderToPath());
  EXPECT_EQ(";C:\\KORVANI\\Common", GetPath());
}

BOOL WINAPI RefuseSetEnvironment(LPCSTR, LPCSTR) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

// Lets the question for the length through and fails the read that follows, so that the second of
// the two calls is the one tested.
DWORD WINAPI FailReadAfterLength(LPCSTR name, LPSTR buffer, DWORD size) {
  if (size == 0) return GetEnvironmentVariableA(name, buffer, size);
  SetLastError(ERROR_ENVVAR_NOT_FOUND);
  return 0;
}

TEST_F(CommonFolderOnPath, FailsWhenThePathCannotBeReadOrSet) {
  InstallCommon(kCurrentCommon, "C:\\KORVANI\\Common");
  SetEnvironmentVariableA("Path", "C:\\windows");
  os::sys.SetEnvironmentVariableA = RefuseSetEnvironment;
  EXPECT_FALSE(theApp.AddCommonFolderToPath());
  // The real calls come back before the next stub goes in, so each failure is tested on its own.
  os::ResetSyscalls();

  os::sys.GetEnvironmentVariableA = FailReadAfterLength;
  EXPECT_FALSE(theApp.AddCommonFolderToPath());
  // Neither failure has changed the Path.
  EXPECT_EQ("C:\\windows", GetPath());
}

std::vector<UINT> g_restarts;
// Stands in for the platform's restart: it notes the flags and reports success.
BOOL WINAPI RecordRestart(UINT flags, DWORD) {
  g_restarts.push_back(flags);
  return TRUE;
}

TEST(ProcessEnd, RestartsOnlyWhenTheFlagIsSetAndKeepsTheExitCode) {
  g_restarts.clear();
  os::sys.ExitWindowsEx = RecordRestart;
  theApp.m_exitCode = 1234;
  theApp.m_restartAtExit = FALSE;
  EXPECT_EQ(1234, theApp.ExitInstance());
  EXPECT_TRUE(g_restarts.empty());

  theApp.m_restartAtExit = TRUE;
  theApp.m_exitCode = 0;
  EXPECT_EQ(0, theApp.ExitInstance());
  ASSERT_EQ(1u, g_restarts.size());
  EXPECT_EQ(static_cast<UINT>(EWX_REBOOT), g_restarts[0]);
  // theApp is shared by all tests of the program, so the flag must not stay set for a later
  // ExitInstance.
  theApp.m_restartAtExit = FALSE;
}

}  // namespace
