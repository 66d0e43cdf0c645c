/*
 * Checks the readers that fetch one suite value on construction, leaving the text in Value() and
 * the outcome in GetLastError(). InstallPath and Version count as product information, which the
 * current-layout and maker-root readers ask of the remote-update client library; other values, and
 * everything in the older layout, come straight from the registry. The library is found through
 * the ClientService key, so writing that key or leaving it out selects the route. The tests tell
 * the routes apart by the library's call log, since both can yield the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/FreshSuiteTest.h"
#include "support/TestSupport.h"

using testbed::ParseRegPath;
using testbed::SetRegString;

namespace {

// These two end in a backslash because the tests append the component name to them.
const char kCurrent[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\";
const char kOlder[] = "HKLM32\\SOFTWARE\\KORVANI\\";
const char kClientService[] = "HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService";

class ProductRegistry : public hstest::FreshSuiteTest {
 protected:
  ProductRegistry() : FreshSuiteTest("registry-exe") {}
  void SetUp() override {
    FreshSuiteTest::SetUp();
    // The path only reaches the library when InstallLibrary registers it as CallLog.
    callLog_ = dir_ + "\\zeph-calls.txt";
  }

  void Set(const std::string& key, const char* name, const std::string& value) {
    ASSERT_EQ(ERROR_SUCCESS, SetRegString(ParseRegPath(key), name, value));
  }
  // The remote-update client library where the suite installs it.
  void InstallLibrary() {
    // CopyFileA creates no folders, so the target folder has to exist first.
    testbed::MakeDirectories(dir_ + "\\zeph\\TandorZephC");
    ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(), Library().c_str(), FALSE));
    Set(kClientService, "InstallPath", dir_ + "\\zeph");
    Set(kClientService, "CallLog", callLog_);
  }
  std::string Library() const { return dir_ + "\\zeph\\TandorZephC\\TandorZephC.dll"; }
  // A missing log file reads as an empty text, so "" means that no call was logged.
  std::string LibraryCalls() { return testbed::ReadFileBytes(callLog_).value_or(""); }

  std::string callLog_;
};

TEST_F(ProductRegistry, CurrentLayoutWithoutLibraryReadsRegistryButProductInfoIsEmpty) {
  Set(std::string(kCurrent) + "Common", "InstallPath", "C:\\KORVANI\\Common");
  Set(std::string(kCurrent) + "BaseSrv", "Version", "12.0");
  Set(std::string(kCurrent) + "TandorInst", "LOGDIR", "C:\\KORVANI\\Log");

  // With no ClientService key, InstallPath falls back to the registry. Version, read further down,
  // has no such fall-back and stays empty although its value is set.
  CKorvaniRegStrR installPath("Common", "InstallPath");
  EXPECT_STREQ("C:\\KORVANI\\Common", installPath.Value());
  EXPECT_STREQ("C:\\KORVANI\\Log", CKorvaniRegStrR("TandorInst", "LOGDIR").Value());

  CKorvaniRegStrR version("BaseSrv", "Version");
  // The code is read right after construction, before another call can overwrite it.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());  // the "ClientService" key is missing
  EXPECT_STREQ("", version.Value());
}

TEST_F(ProductRegistry, InstalledLibraryAnswersProductInformation) {
  InstallLibrary();
  // The registry holds the same InstallPath that the library returns, so only the call log proves
  // which of the two answered.
  Set("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\BaseSrv", "InstallPath", "D:\\Srv");
  Set("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\BaseSrv", "Version", "12.1");

  EXPECT_STREQ("D:\\Srv", CKorvaniRegStrR("BaseSrv", "InstallPath").Value());
  EXPECT_STREQ("12.1", CKorvaniRegStrR("BaseSrv", "Version").Value());
  // The last field is the kind of information asked for: 1 for InstallPath, 2 for Version.
  EXPECT_EQ("ZEPHGetProductInfo KORVANI|BaseSrv|1\r\nZEPHGetProductInfo KORVANI|BaseSrv|2\r\n",
            LibraryCalls());
}

TEST_F(ProductRegistry, RunHoldsTheLibraryToItsEndAndAsksItAtEveryRead) {
  InstallLibrary();
  const std::string key = std::string(kCurrent) + "BaseSrv";
  Set(key, "InstallPath", "D:\\Srv");
  Set(key, "Version", "12.1");
  const std::string library = Library();
  {
    // While this object lives the library stays loaded between reads, which the module handle
    // checks confirm.
    ZephClientRun run;
    EXPECT_STREQ("D:\\Srv", CKorvaniRegStrR("BaseSrv", "InstallPath").Value());
    EXPECT_NE(nullptr, GetModuleHandleA(library.c_str()));
    // Changed in mid-run: the next read must return 12.2, so holding the library must not mean
    // keeping its answers.
    Set(key, "Version", "12.2");
    {
      ZephClientRun inner;  // a run inside the run holds nothing of its own
      EXPECT_STREQ("12.2", CKorvaniRegStrR("BaseSrv", "Version").Value());
    }
    // The end of the inner run must not unload the library that the outer run still uses.
    EXPECT_NE(nullptr, GetModuleHandleA(library.c_str()));
    EXPECT_STREQ("12.2", CKorvaniRegStrR("BaseSrv", "Version").Value());
  }
  EXPECT_EQ(nullptr, GetModuleHandleA(library.c_str()));
  // Three reads give three calls; the repeated Version read is asked again.
  EXPECT_EQ("ZEPHGetProductInfo KORVANI|BaseSrv|1\r\nZEPHGetProductInfo KORVANI|BaseSrv|2\r\n"
            "ZEPHGetProductInfo KORVANI|BaseSrv|2\r\n",
            LibraryCalls());
}

TEST_F(ProductRegistry, LocatedButMissingLibraryGivesEmptyValuesWithoutRegistryFallBack) {
  std::string folder = hstest::MakeScratchDir("zeph-without-library");
  // The ClientService key now names a folder without the library. That alone stops the InstallPath
  // fall-back seen when the key is missing, and the code is ERROR_MOD_NOT_FOUND instead of
  // ERROR_FILE_NOT_FOUND.
  Set(kClientService, "InstallPath", folder);
  Set(std::string(kCurrent) + "Common", "InstallPath", "C:\\KORVANI\\Common");

  CKorvaniRegStrR installPath("Common", "InstallPath");
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_STREQ("", installPath.Value());
  EXPECT_STREQ("", CKorvaniRegStrR("Common", "Version").Value());
}

// The library is installed and could answer, yet even Version is read from the older key and the
// call log stays empty.
TEST_F(ProductRegistry, OlderLayoutNeverTakesTheLibraryRoute) {
  InstallLibrary();
  Set(std::string(kOlder) + "Common", "InstallPath", "C:\\Old\\Common");
  Set(std::string(kOlder) + "BaseSrv", "Version", "7.0");

  EXPECT_STREQ("C:\\Old\\Common", CKorvaniRegStrR6_7("Common", "InstallPath").Value());
  EXPECT_STREQ("7.0", CKorvaniRegStrR6_7("BaseSrv", "Version").Value());
  EXPECT_EQ("", LibraryCalls());
}

TEST_F(ProductRegistry, MakerRootTakesLibraryForProductInformationAndRegistryOtherwise) {
  Set("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI Campus Note\\Cli", "InstallPath", "C:\\KCN");
  Set("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI Campus Note\\Cli", "DataDir", "C:\\KCN\\Data");

  // No library anywhere: InstallPath has no registry fall-back.
  EXPECT_STREQ("", CTandorProductRegStrR("KORVANI Campus Note", "Cli", "InstallPath").Value());
  // DataDir is not product information, so it needs no library.
  EXPECT_STREQ("C:\\KCN\\Data", CTandorProductRegStrR("KORVANI Campus Note", "Cli", "DataDir").Value());

  InstallLibrary();
  // The registry value is the same as before; only the installed library makes it readable.
  EXPECT_STREQ("C:\\KCN", CTandorProductRegStrR("KORVANI Campus Note", "Cli", "InstallPath").Value());
  EXPECT_EQ("ZEPHGetProductInfo KORVANI Campus Note|Cli|1\r\n", LibraryCalls());
}

TEST_F(ProductRegistry, ValueTypeSizeAndViewRules) {
  const std::string key = std::string(kCurrent) + "TandorInst";
  auto path = ParseRegPath(key);
  // The explicit length 5 keeps the terminator in the data; built from the literal alone, the
  // string would stop before it.
  ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegValue(path, "Expand", REG_EXPAND_SZ, std::string("C:\\X\0", 5)));
  ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegDword(path, "Number", 7));
  // With its terminator this value takes 1024 bytes and is accepted. One character more needs 1025
  // and fails with ERROR_MORE_DATA.
  Set(key, "Fits", std::string(1023, 'a'));
  Set(key, "TooLong", std::string(1024, 'a'));
  // Only the three letters are stored; the reader must end the text itself.
  ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegValue(path, "NoTerminator", REG_SZ, "abc"));
  // Written to the 64-bit view only. The readers look in the 32-bit view, so they must not find
  // it.
  ASSERT_EQ(ERROR_SUCCESS,
            SetRegString(ParseRegPath("HKLM64\\SOFTWARE\\Tandor Product\\KORVANI\\Only64"), "LOGDIR", "C:\\64"));

  struct Case {
    const char* component;
    const char* value;
    std::string expected;
    DWORD error;
  } cases[] = {
      {"TandorInst", "Expand", "", 1629},
      {"TandorInst", "Number", "", 1629},
      {"TandorInst", "Fits", std::string(1023, 'a'), 0},
      {"TandorInst", "TooLong", "", ERROR_MORE_DATA},
      {"TandorInst", "NoTerminator", "abc", 0},
      {"TandorInst", "Missing", "", ERROR_FILE_NOT_FOUND},
      {"Only64", "LOGDIR", "", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    CKorvaniRegStrR reader(c.component, c.value);
    // Successful rows follow failed ones and expect 0, so a good read must also clear the previous
    // error.
    EXPECT_EQ(c.error, GetLastError()) << c.value;
    EXPECT_EQ(c.expected, reader.Value()) << c.value;
  }
}

TEST_F(ProductRegistry, BadNamesFailWithTheirCodes) {
  // Registry key names are at most 255 characters each, so the longest
  // accepted component is a path of several names.
  std::string longest;
  // 51 pieces of 10 characters and the final "ab" make 512, the longest accepted length; one more
  // character gives 513 and code 1743.
  for (int i = 0; i < 51; ++i) longest += "abcdefghi\\";
  longest += "ab";
  ASSERT_EQ(512u, longest.size());
  const std::string tooLong = longest + "c";
  struct Case {
    const char* component;
    const char* value;
    DWORD error;
  } cases[] = {
      {nullptr, "LOGDIR", 87}, {"", "LOGDIR", 87}, {"TandorInst", nullptr, 87},
      {"TandorInst", "", 87},  {tooLong.c_str(), "LOGDIR", 1743},
  };
  // All three readers share the same name checks. The temporary reader is already destroyed when
  // the code is read, so its destructor must leave the error alone.
  for (const Case& c : cases) {
    EXPECT_STREQ("", CKorvaniRegStrR(c.component, c.value).Value());
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_STREQ("", CKorvaniRegStrR6_7(c.component, c.value).Value());
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_STREQ("", CTandorProductRegStrR("ZEPH", c.component, c.value).Value());
    EXPECT_EQ(c.error, GetLastError());
  }
  // The longest accepted component passes the name check and fails only in
  // the registry (Wine refuses such a long key path).
  CKorvaniRegStrR longestRead(longest.c_str(), "LOGDIR");
  // The exact registry error is left open; it only has to be neither the length refusal nor
  // success.
  EXPECT_NE(1743u, GetLastError());
  EXPECT_NE(0u, GetLastError());
  // The product name is checked as well: an empty one gives 87, like an empty component.
  EXPECT_STREQ("", CTandorProductRegStrR("", "Cli", "InstallPath").Value());
  EXPECT_EQ(87u, GetLastError());
}

TEST_F(ProductRegistry, LocateZephClientTakesOnlyTheInstalledPlace) {
  char buffer[MAX_PATH];
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), LocateZephClient(buffer, sizeof buffer));

  // "表" ends in the byte 0x5C: it is no backslash, so one is added.
  const std::string table = "\x95\x5C";
  // A closing backslash is not doubled, and a missing one is added.
  struct Case {
    std::string folder;
    std::string expected;
  } cases[] = {
      {"C:\\Zeph", "C:\\Zeph\\TandorZephC\\TandorZephC.dll"},
      {"C:\\Zeph\\", "C:\\Zeph\\TandorZephC\\TandorZephC.dll"},
      {"C:\\" + table, "C:\\" + table + "\\TandorZephC\\TandorZephC.dll"},
  };
  for (const Case& c : cases) {
    Set(kClientService, "InstallPath", c.folder);
    // The test puts no library in these folders, so 0 means only that the path could be built, not
    // that the file exists.
    ASSERT_EQ(0u, LocateZephClient(buffer, sizeof buffer));
    EXPECT_EQ(c.expected, buffer);
  }
  // Ten bytes cannot hold the path, which is reported as an error rather than cut short.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), LocateZephClient(buffer, 10));

  // A library beside the program is never taken.
  ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(), (dir_ + "\\TandorZephC.dll").c_str(), FALSE));
  ASSERT_EQ(0u, LocateZephClient(buffer, sizeof buffer));
  // The key still holds the folder of the last row, so that path is expected despite the copy
  // beside the program.
  EXPECT_EQ(cases[2].expected, buffer);
}

}  // namespace
