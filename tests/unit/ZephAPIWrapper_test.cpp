/*
 * Checks how the library path is found through the registry and how product information is then
 * read from that library, comparing return codes and log lines. The tests build up state step by
 * step: the key, its value, the library file, then another library in its place. Each step makes
 * one call and then takes the new log lines, so the order of steps matters. Expected lines consist
 * of a marker, a space and the message, with failures carrying the error code as eight hex digits.
 */
#include "support/ZephAPIWrapper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"
#include "os/Sys.h"
#include "support/LogCapture.h"
#include "support/FreshSuiteTest.h"
#include "support/ProductRegistry.h"
#include "support/TestSupport.h"

namespace {

const char kClientService[] = "HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService";

// "<call>失敗(ErrorCode:0x%08X)" in code page 932.
std::string Failed(const std::string& call, DWORD code) {
  // Eight hex digits and the terminator need 9 bytes. Code 2 becomes "00000002", so the message
  // ends in "(ErrorCode:0x00000002)".
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
  return call + "\x8e\xb8\x94\x73(ErrorCode:0x" + hex + ")";
}
const std::string kFromInstallFolder =
    "GetZephDllPath() end "
    "\x83\x8a\x83\x82\x81\x5b\x83\x67\x82\xcc\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x83"
    "\x74"
    "\x83\x48\x83\x8b\x83\x5f\x8e\xe6\x93\xbe";
// Stops before the error code; the tests append "(ErrorCode:0x0000007A)", which is 122,
// ERROR_INSUFFICIENT_BUFFER.
const std::string kBufferTooSmall =
    "GetZephDllPath() \x83\x6f\x83\x62\x83\x74\x83\x40\x83\x54\x83\x43\x83\x59\x95\x73\x91\xab";

// Fixture holding the log capture and a read position in it. NewLines() moves that position
// forward, so a test has to call it after every logged step, or leftover lines spill into the next
// comparison.
class ZephWrapper : public hstest::FreshSuiteTest {
 protected:
  ZephWrapper() : FreshSuiteTest("zeph-wrapper-exe") {}
  void SetUp() override {
    FreshSuiteTest::SetUp();
    // The capture is optional so that it starts here, after the base set-up, rather than when the
    // fixture is constructed. Entries it already holds are skipped by starting the position at
    // their count.
    log_.emplace("zeph-wrapper");
    logged_ = log_->Entries().size();
  }

  // Writing a value also creates the key when it is missing, which the first test relies on. A
  // failed assertion leaves only this helper; the calling test carries on.
  static void Set(const char* name, const std::string& value) {
    ASSERT_EQ(ERROR_SUCCESS,
              testbed::SetRegString(testbed::ParseRegPath(kClientService), name, value));
  }
  // A library file where the suite installs it: <folder>\TandorZephC\TandorZephC.dll.
  static void InstallLibrary(const std::string& folder, const std::string& source) {
    testbed::MakeDirectories(folder + "\\TandorZephC");
    // FALSE lets the copy replace a library that is already there.
    ASSERT_TRUE(CopyFileA(source.c_str(), (folder + "\\TandorZephC\\TandorZephC.dll").c_str(), FALSE));
  }
  // "<marker> <message>" of every entry since the last call; all must come
  // from the wrapper's source file.
  std::vector<std::string> NewLines() {
    std::vector<std::string> out;
    auto entries = log_->Entries();
    // With 3 entries at the last call and 5 now, entries 3 and 4 are returned and the position
    // becomes 5.
    for (size_t i = logged_; i < entries.size(); ++i) {
      EXPECT_EQ("ZephAPIWrapper.cpp", entries[i].file) << entries[i].message;
      out.push_back(entries[i].marker + " " + entries[i].message);
    }
    logged_ = entries.size();
    return out;
  }

  std::optional<hstest::LogCapture> log_;
  size_t logged_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(ZephWrapper, GetZephDllPathLogsWhereItFoundTheLibraryOrWhyNot) {
  char buffer[MAX_PATH];
  const std::string start = ".. GetZephDllPath() start";

  // Both a missing key and a missing value give code 2, so only the logged call name,
  // RegOpenKeyEx() or RegQueryValueEx(), tells the two cases apart.
  EXPECT_EQ(2u, GetZephDllPath(buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, "!! " + Failed("GetZephDllPath() RegOpenKeyEx()", 2)}), NewLines());

  Set("Other", "x");  // the key without "InstallPath"
  EXPECT_EQ(2u, GetZephDllPath(buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, "!! " + Failed("GetZephDllPath() RegQueryValueEx()", 2)}), NewLines());

  Set("InstallPath", "C:\\Program Files\\Tandor\\ZEPH");
  // The test puts no library in this folder: the path is built from the registry value, and a
  // missing file shows up only when the library is loaded.
  EXPECT_EQ(0u, GetZephDllPath(buffer, sizeof buffer));
  EXPECT_STREQ("C:\\Program Files\\Tandor\\ZEPH\\TandorZephC\\TandorZephC.dll", buffer);
  EXPECT_EQ(Lines({start, ".. " + kFromInstallFolder}), NewLines());

  // The full path has 56 characters plus the terminator, so 20 bytes cannot hold it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetZephDllPath(buffer, 20));
  EXPECT_EQ(Lines({start, "!! " + kBufferTooSmall + "(ErrorCode:0x0000007A)"}), NewLines());

  // A library beside the program is never taken: it could be anyone's.
  ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(), (dir_ + "\\TandorZephC.dll").c_str(), FALSE));
  EXPECT_EQ(0u, GetZephDllPath(buffer, sizeof buffer));
  EXPECT_STREQ("C:\\Program Files\\Tandor\\ZEPH\\TandorZephC\\TandorZephC.dll", buffer);
  EXPECT_EQ(Lines({start, ".. " + kFromInstallFolder}), NewLines());
}

TEST_F(ZephWrapper, WrapGetProductInfoLogsEachStepAndReturnsTheFailingCode) {
  char buffer[261];
  const std::string start = ".. WrapGetProductInfo() start";
  const std::string dllStart = ".. GetZephDllPath() start";

  // One failure gives two lines: the path look-up logs its own error, then the caller logs the
  // same code under its own name and returns it.
  EXPECT_EQ(2u, WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, dllStart, "!! " + Failed("GetZephDllPath() RegOpenKeyEx()", 2),
                   "!! " + Failed("WrapGetProductInfo() GetZephDllPath()", 2)}),
            NewLines());

  // Located through the key, but no file there.
  Set("InstallPath", dir_ + "\\nowhere");
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND),
            WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder,
                   "!! " + Failed("WrapGetProductInfo() LoadLibrary()", ERROR_MOD_NOT_FOUND)}),
            NewLines());

  // The library answers with an error for a value it does not hold ...
  InstallLibrary(dir_ + "\\nowhere", hstest::SuitePart("TandorZephC.dll"));
  // Here code 2 comes from the library's own answer, not from the registry, and is passed on
  // unchanged; the log line names ZEPHGetProductInfo().
  EXPECT_EQ(2u, WrapGetProductInfo("KORVANI", "BaseSrv", 2, buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder,
                   "!! " + Failed("WrapGetProductInfo() ZEPHGetProductInfo()", 2)}),
            NewLines());

  // ... and with the text of one it holds.
  EXPECT_EQ(0u, WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
  // The text read back is the InstallPath value set earlier in this test.
  EXPECT_EQ(dir_ + "\\nowhere", buffer);
  EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder, ".. WrapGetProductInfo() end"}),
            NewLines());

  // A library without the export.
  const std::string other = hstest::MakeScratchDir("zeph-wrapper-other");
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  // The system's version.dll is a valid library that loads under the expected file name but lacks
  // the export, so the failure moves from LoadLibrary() to GetProcAddress().
  InstallLibrary(other, std::string(system) + "\\version.dll");
  Set("InstallPath", other);
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND),
            WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder,
                   "!! " + Failed("WrapGetProductInfo() GetProcAddress()", ERROR_PROC_NOT_FOUND)}),
            NewLines());
}

TEST_F(ZephWrapper, RunLogsEachLookUpAsAloneAndKeepsNoFailure) {
  char buffer[261];
  const std::string start = ".. WrapGetProductInfo() start";
  const std::string dllStart = ".. GetZephDllPath() start";
  const std::string folder = dir_ + "\\zeph";
  Set("InstallPath", folder);
  // Stays in scope for the rest of the test, so the failed load, the retry and the repeated reads
  // all happen within one run.
  ZephClientRun run;

  // The library is not there yet: the load fails, and is tried again at the next read.
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND),
            WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
  EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder,
                   "!! " + Failed("WrapGetProductInfo() LoadLibrary()", ERROR_MOD_NOT_FOUND)}),
            NewLines());
  // CreateDirectoryA makes only the last level of a path, so the parent has to come first.
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((folder + "\\TandorZephC").c_str(), nullptr));
  ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(),
                        (folder + "\\TandorZephC\\TandorZephC.dll").c_str(), FALSE));

  // The first pass follows the failed load, the second a successful one; both must log the full
  // sequence, path look-up included.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    // Cleared so that the second pass cannot match on text left by the first.
    buffer[0] = '\0';
    EXPECT_EQ(0u, WrapGetProductInfo("ZEPH", "ClientService", 1, buffer, sizeof buffer));
    EXPECT_EQ(folder, buffer);
    EXPECT_EQ(Lines({start, dllStart, ".. " + kFromInstallFolder, ".. WrapGetProductInfo() end"}), NewLines());
  }
  // Earlier successes in the run do not bypass the size check. Called directly, the path look-up
  // logs only its own start line, without the one from WrapGetProductInfo().
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetZephDllPath(buffer, 20));
  EXPECT_EQ(Lines({dllStart, "!! " + kBufferTooSmall + "(ErrorCode:0x0000007A)"}), NewLines());
}

}  // namespace
