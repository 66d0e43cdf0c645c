// HostSwitchCmd as a whole, in this process: exit codes and the messages of
// the error stream for what is wrong before anything runs, a plan that the
// suite would refuse, and the console's code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/Console.h"
#include "HsVersion.h"
#include "cmd/Program.h"
#include "os/Sys.h"
#include "support/TestSupport.h"
#include "Testbed.h"

namespace {

// Keeps the two streams apart, so a test can tell that a message went to one of them and that
// nothing went to the other.
class RecordedOutput : public cmd::Output {
 public:
  void Out(const std::string& text) override { out += text; }
  void Err(const std::string& text) override { err += text; }
  std::string out, err;
};

using cmd::Language;
using cmd::Msg;

// The display language that Windows gives the user.
LANGID g_displayLanguage = 0;
// Replaces the system call behind os::sys. A lambda that captures nothing converts to a plain
// function pointer, so the answer has to travel through the global and not through a capture.
void SetDisplayLanguage(LANGID language) {
  g_displayLanguage = language;
  os::sys.GetUserDefaultUILanguage = []() -> LANGID { return g_displayLanguage; };
}
const LANGID kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);

class CmdProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts below are mostly English literals; without this the language of the
    // machine that runs the tests would choose them.
    SetDisplayLanguage(kEnglishUs);
    // Leaves no suite installed, which the refused plan below depends on.
    hstest::ClearSuiteRegistry();
    dir_ = hstest::MakeScratchDir("cmd-program");
    config_ = dir_ + "\\HostSwitch.ini";
    testbed::WriteFileBytes(config_, "[SYSTEM]\r\nVer=100\r\n[SERVER]\r\nCOUNT=1\r\n0=REG,Agent,Host\r\n");
  }
  void TearDown() override { hstest::ClearSuiteRegistry(); }

  int Run(const std::vector<std::string>& args) {
    // A test can run the program several times; a fresh record keeps the text of an earlier run
    // out of the comparison.
    output_ = RecordedOutput();
    return cmd::RunProgram(args, output_, GetModuleHandleA(nullptr));
  }

  // The first line of every command that reads a configuration.
  std::string ConfigLine() const { return "Configuration: " + config_ + " (--config)\r\n"; }

  std::string dir_, config_;
  RecordedOutput output_;
};

TEST_F(CmdProgram, WhatIsWrongBeforeAnythingRunsIsSaidOnTheErrorStream) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  };
  const std::string missing = dir_ + "\\missing.ini";
  const std::string noFolder = dir_ + "\\no\\such\\folder\\out.csv";
  // A wrong command line or an unusable file gives 2, a missing journal 3. The audit row has text
  // on both streams: the configuration is read and announced before the CSV file is opened, so its
  // line is already out when the open fails with 0x3, path not found. The missing configuration
  // fails with 0x2, file not found, before that line.
  const Case cases[] = {
      {{}, 2, "", cmd::UsageText(Language::kEnglish)},
      {{"--help"}, 0, cmd::UsageText(Language::kEnglish), ""},
      {{"--version"}, 0, "HostSwitch " HS_VERSION_STRING "\r\n", ""},
      {{"rename", "NEW"}, 2, "",
       "HostSwitchCmd: unknown command \"rename\"\r\nType \"HostSwitchCmd.exe --help\" for the usage.\r\n"},
      {{"undo", "--plan", "NEW"}, 3, "No journal of a run NEW: nothing to undo.\r\n", ""},
      {{"plan", "NEW", "--config", missing}, 2, "",
       "HostSwitchCmd: the configuration file " + missing + " cannot be read (0x2)\r\n"},
      {{"audit", "NEW", "--config", config_, "--csv", noFolder}, 2, ConfigLine(),
       "HostSwitchCmd: the CSV file " + noFolder + " cannot be written (0x3)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.exitCode, Run(c.args));
    EXPECT_EQ(c.out, output_.out);
    EXPECT_EQ(c.err, output_.err);
  }
}

// Japanese where the user's display language is Japanese, English elsewhere;
// --lang chooses either, also for what is wrong with the command line.
TEST_F(CmdProgram, TheDisplayLanguageOrLangChoosesTheTexts) {
  const std::string japaneseHelp = cmd::UsageText(Language::kJapanese);
  // The expected help comes from the same function the program uses, so its opening is pinned to a
  // literal; rfind from position 0 matches at the start only.
  ASSERT_EQ(0u, japaneseHelp.rfind("使い方: ", 0));
  const std::string unknownCommand = cmd::ErrorLine(Language::kJapanese, Msg::kUnknownCommand, {{"argument", "rename"}}) +
                                     cmd::Text(Language::kJapanese, Msg::kSeeUsage) + "\r\n";
  struct Case {
    LANGID display;
    std::vector<std::string> args;
    std::string out, err;
  } const cases[] = {
      {kJapanese, {"--help"}, japaneseHelp, ""},
      {kJapanese, {"--help", "--lang", "en"}, cmd::UsageText(Language::kEnglish), ""},
      {kEnglishUs, {"-h", "--lang=ja"}, japaneseHelp, ""},
      {kEnglishUs, {"--lang", "ja", "rename", "NEW"}, "", unknownCommand},
      {kJapanese, {"undo", "--plan", "NEW"},
       cmd::Text(Language::kJapanese, Msg::kNoJournalOfRun, {{"run", "NEW"}}) + "\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Set anew for each row: the display language decides unless --lang overrides it, as in the
    // second row, Japanese with "--lang en".
    SetDisplayLanguage(c.display);
    Run(c.args);
    EXPECT_EQ(c.out, output_.out);
    EXPECT_EQ(c.err, output_.err);
  }
}

TEST_F(CmdProgram, RunWithoutAdministratorRightsWritesNothing) {
  // No service manager to open: what a user without rights meets.
  os::sys.GetProcAddress = [](HMODULE module, LPCSTR name) -> FARPROC {
    // GetProcAddress also takes an ordinal in place of a name, a number no larger than 0xFFFF.
    // Building a string from one would read an invalid address, so the size is tested first.
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::string(name) == "OpenSCManagerA") return nullptr;
    return GetProcAddress(module, name);
  };
  const std::string csvFile = dir_ + "\\run.csv";
  EXPECT_EQ(cmd::kExitNotAdministrator, Run({"run", "NEW", "--config", config_, "--csv", csvFile}));
  EXPECT_EQ("HostSwitchCmd: run needs administrator rights; start it from an elevated command prompt\r\n",
            output_.err);
  // The rights are tested after the configuration is read, hence its line here, but before the CSV
  // file is created.
  EXPECT_EQ(ConfigLine(), output_.out);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(csvFile.c_str())) << "the CSV file was made";
}

TEST_F(CmdProgram, APlanTheSuiteWouldRefuseSaysWhyAndFails) {
  const std::string csvFile = dir_ + "\\plan.csv";
  EXPECT_EQ(cmd::kExitFailed, Run({"plan", "NEWSV", "--config", config_, "--csv", csvFile}));
  EXPECT_EQ(ConfigLine(), output_.out);
  // The suite is not installed: the run's own reason, in its own words.
  EXPECT_EQ("HostSwitchCmd: a change to NEWSV would not start: KORVANI Pro Ver.12がインストールされていない (0x57)\r\n",
            output_.err);
  // A refused plan still leaves a CSV file: the UTF-8 byte order mark and the heading, with no row
  // under it.
  EXPECT_EQ("\xEF\xBB\xBFline,kind,target,current,new,outcome,detail\r\n", testbed::ReadFileBytes(csvFile).value_or(""));
}

TEST(CmdConsole, TextFollowsTheConsolesCodePage) {
  const std::string japanese = "C:\\\x93\xFA\x96\x7B\\a.ini";  // "nihon" in CP932
  EXPECT_EQ(japanese, cmd::ForConsole(japanese, 932));
  EXPECT_EQ(japanese, cmd::ForConsole(japanese, 0));  // no console: as it is
  EXPECT_EQ("C:\\\xE6\x97\xA5\xE6\x9C\xAC\\a.ini", cmd::ForConsole(japanese, CP_UTF8));
  // Code page 437 lacks these characters. Each two-byte character becomes one question mark, so
  // four bytes give two; in UTF-8 the same four bytes give six.
  EXPECT_EQ("C:\\??\\a.ini", cmd::ForConsole(japanese, 437));
}

}  // namespace
