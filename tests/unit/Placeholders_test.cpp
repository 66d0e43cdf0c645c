/*
 * Checks how CCommand replaces placeholders such as <KORVANIDIR> in a command line with install
 * folders taken from the registry. Each test writes registry values, calls ResolveInstallDirs to
 * read them into the command, then compares InstallDirText and ExpandPlaceholders with the
 * expected texts. The values must be written before ResolveInstallDirs runs, since that is the
 * step that looks them up. The tests rely on the fixture to start them without leftover suite
 * keys, and on its log capture to see the errors of a failed lookup.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/FreshSuiteTest.h"
#include "support/TestSupport.h"

namespace {

// In both pairs of keys the current layout has the maker's name above the product and the older
// one does not. The current key is tried first.
const char kCurrent[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst";
const char kOlder[] = "HKLM32\\SOFTWARE\\KORVANI\\TandorInst";
const char kClientService[] = "HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService";
const char kCampusNote[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI Campus Note\\Cli";
const char kQdx[] = "HKLM32\\SOFTWARE\\Tandor Product\\QDX\\TandorInstQDX";
const char kQdxOlder[] = "HKLM32\\SOFTWARE\\QDX\\TandorInstQDX";

class Placeholders : public hstest::FreshSuiteTest {
 protected:
  Placeholders() : FreshSuiteTest("placeholders-exe") {}
  void SetUp() override {
    FreshSuiteTest::SetUp();
    // The capture is created here rather than with the fixture, so it begins only after the base
    // set-up is done.
    log_.emplace("placeholders");
  }

  // A failed assertion leaves only this helper; the calling test goes on.
  static void Set(const std::string& key, const char* name, const std::string& value) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegString(testbed::ParseRegPath(key), name, value));
  }

  std::optional<hstest::LogCapture> log_;
};

TEST_F(Placeholders, EachPlaceholderBecomesItsInstallFolder) {
  // KORVANIINSTDIR stands in both layouts, and the current one must win.
  Set(kCurrent, "KORVANIINSTDIR", "C:\\Program Files\\KORVANI");
  Set(kOlder, "KORVANIINSTDIR", "C:\\Old\\KORVANI");
  Set(kCurrent, "KORVANIDIR", "C:\\KORVANI");
  // The current key exists here but lacks this value, so the fall-back works value by value. The
  // QDX folder behaves differently.
  Set(kOlder, "UNINSTDIR", "C:\\Old\\Uninst");  // only the older layout holds it
  Set(kCurrent, "APACHEDIR", "C:\\Apache\\");   // used as read, backslash included
  hstest::InstallZephLibrary(dir_ + "\\ZEPH");
  Set(kCampusNote, "InstallPath", "D:\\KCN\\\x95\x5c");  // ends in "表", whose second byte is 0x5C
  Set(kQdx, "InstPathQDXCLI", "E:\\QDX");

  CCommand command;
  command.ResolveInstallDirs();
  EXPECT_EQ("C:\\Program Files\\KORVANI", command.InstallDirText(kDirKorvaniInst));
  EXPECT_EQ("C:\\KORVANI", command.InstallDirText(kDirKorvani));
  EXPECT_EQ("C:\\Old\\Uninst", command.InstallDirText(kDirUninst));
  EXPECT_EQ("C:\\Apache\\", command.InstallDirText(kDirApache));
  // The folder is the registered install path with "\\TandorZephC" appended.
  EXPECT_EQ(dir_ + "\\ZEPH\\TandorZephC", command.InstallDirText(kDirTandorZephC));
  EXPECT_EQ("D:\\KCN\\\x95\x5c", command.InstallDirText(kDirKcnInst));
  EXPECT_EQ("E:\\QDX", command.InstallDirText(kDirQdx));

  // Names match only in exact case and with the closing bracket; other text passes unchanged.
  // Folder and rest are joined as they stand: "C:\\Apache\\" and "conf" give "C:\\Apache\\conf".
  struct Case {
    std::string line;
    std::string expanded;
  } cases[] = {
      {"INI,<KORVANIDIR>\\a.ini,Sec,Key,1", "INI,C:\\KORVANI\\a.ini,Sec,Key,1"},
      {"<KORVANIDIR>|<KORVANIDIR>", "C:\\KORVANI|C:\\KORVANI"},
      {"<KORVANIINSTDIR>;<UNINSTDIR>;<APACHEDIR>conf;<TANDORZEPHCDIR>;<KCNINSTDIR>\\x;<QDXDIR>",
       "C:\\Program Files\\KORVANI;C:\\Old\\Uninst;C:\\Apache\\conf;" + dir_ +
           "\\ZEPH\\TandorZephC;D:\\KCN\\\x95\x5c\\x;E:\\QDX"},
      {"<korvanidir>\\a;<KORVANIDIR\\a;<Apachedir>", "<korvanidir>\\a;<KORVANIDIR\\a;<Apachedir>"},
      {"REG,SOFTWARE\\KORVANI\\x,Server,1", "REG,SOFTWARE\\KORVANI\\x,Server,1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, command.ExpandPlaceholders(c.line)) << c.line;
}

TEST_F(Placeholders, FolderTextsAreInsertedOnceAndLaterPlaceholdersSeeThem) {
  Set(kCurrent, "KORVANIDIR", "C:\\<KORVANIDIR>");
  Set(kCurrent, "KORVANIINSTDIR", "<APACHEDIR>\\KORVANI");
  // "<KORVANIINSTDIR>" first becomes "<APACHEDIR>\\KORVANI". APACHEDIR has its turn later, so the
  // result is "C:\\Apache\\KORVANI".
  Set(kCurrent, "APACHEDIR", "C:\\Apache");
  CCommand command;
  command.ResolveInstallDirs();
  // A folder that holds its own placeholder is not expanded again (and does not loop).
  EXPECT_EQ("C:\\<KORVANIDIR>\\a", command.ExpandPlaceholders("<KORVANIDIR>\\a"));
  // Placeholders are replaced in order, each on the result of the one before.
  EXPECT_EQ("C:\\Apache\\KORVANI", command.ExpandPlaceholders("<KORVANIINSTDIR>"));
}

// Here the choice falls on the key, not the value: once the current key opens, a missing value
// gives an empty folder even if the older key has one.
TEST_F(Placeholders, QdxFolderComesFromEitherInstallerKey) {
  struct Case {
    const char* current;  // value of the current key; "-" no key, "" the key without the value
    const char* older;
    std::string expected;
  } cases[] = {
      {"E:\\QDX", "F:\\Old", "E:\\QDX"},
      {"-", "F:\\Old", "F:\\Old"},
      {"", "F:\\Old", ""},  // the first key opens: the older one is not read
      {"-", "-", ""},
  };
  for (const Case& c : cases) {
    // Without this, the current key written for the first row would still be there for the "-"
    // rows.
    hstest::ClearSuiteRegistry();
    const std::string current = c.current;
    // Writing an unrelated value creates the key while leaving InstPathQDXCLI missing.
    if (current.empty()) Set(kQdx, "Other", "x");
    if (!current.empty() && current != "-") Set(kQdx, "InstPathQDXCLI", current);
    if (std::string(c.older) != "-") Set(kQdxOlder, "InstPathQDXCLI", c.older);
    CCommand command;
    command.ResolveInstallDirs();
    EXPECT_EQ(c.expected, command.InstallDirText(kDirQdx)) << c.current << " / " << c.older;
    EXPECT_EQ(c.expected + "\\QdxCli.ini", command.ExpandPlaceholders("<QDXDIR>\\QdxCli.ini"));
  }

  // The longest value that fits the 260-byte read.
  hstest::ClearSuiteRegistry();
  // 3 + 256 = 259 characters, which with the terminator fill the 260 bytes exactly.
  const std::string longest = "E:\\" + std::string(256, 'q');
  Set(kQdx, "InstPathQDXCLI", longest);
  CCommand command;
  command.ResolveInstallDirs();
  EXPECT_EQ(longest, command.InstallDirText(kDirQdx));
}

TEST_F(Placeholders, WithNothingInstalledFoldersAreEmptyAndTheZephFolderIsRelative) {
  CCommand command;
  // Run once only: the log check at the end expects exactly two error lines, so the other missing
  // folders must not be logged as errors.
  command.ResolveInstallDirs();
  // The subfolder is appended even when the install path was not found, so this folder is never
  // empty.
  EXPECT_EQ("\\TandorZephC", command.InstallDirText(kDirTandorZephC));
  EXPECT_EQ("\\TandorZephC\\TandorZephC.dll",
            command.ExpandPlaceholders("<TANDORZEPHCDIR>\\TandorZephC.dll"));
  // Without APACHEDIR the path is left relative to the root of the current drive.
  EXPECT_EQ("CONF,\\conf\\httpd.conf,ServerName,1",
            command.ExpandPlaceholders("CONF,<APACHEDIR>\\conf\\httpd.conf,ServerName,1"));
  EXPECT_EQ("\\a|\\b|\\c|\\d|\\e|\\f",
            command.ExpandPlaceholders("<KORVANIDIR>\\a|<KORVANIINSTDIR>\\b|<UNINSTDIR>\\c|"
                                       "<APACHEDIR>\\d|<KCNINSTDIR>\\e|<QDXDIR>\\f"));

  // The two error lines of the failed lookup carry the same code.
  EXPECT_EQ(std::vector<std::string>(
                {"GetZephDllPath() RegOpenKeyEx()\x8e\xb8\x94\x73(ErrorCode:0x00000002)",
                 "WrapGetProductInfo() GetZephDllPath()\x8e\xb8\x94\x73(ErrorCode:0x00000002)"}),
            log_->Messages("!!"));
}

}  // namespace
