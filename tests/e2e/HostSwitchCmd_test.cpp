// HostSwitchCmd.exe (its test build) on the sample server: a plan and an audit
// write nothing anywhere; a run does exactly what the plan's CSV said; after
// it, an audit of the old name lists only the places the configuration
// misses; a second run has nothing to do; bad command lines are refused
// before anything is written; rights and the restart.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Services.h"
#include "Shortcuts.h"
#include "Testbed.h"
#include "e2e/ConsoleRun.h"
#include "e2e/MachineSnapshot.h"
#include "e2e/Scenario.h"
#include "support/SampleServerTest.h"
#include "support/TestSupport.h"

namespace hstest {
namespace {

constexpr char kOldName[] = "KVSERVER01";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr DWORD kNotAdministrator = 1322;
constexpr int kConsoleWidth = 80;

using Record = std::vector<std::string>;

// The records of a CSV as RFC 4180 reads it; `wellFormed` is false when a
// record does not end with CR LF or a quote is left open.
std::vector<Record> ParseCsv(const std::string& text, bool& wellFormed) {
  std::vector<Record> records;
  Record record;
  std::string field;
  bool quoted = false;
  wellFormed = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      ++i;
    } else if (c == '\r' || c == '\n') {
      wellFormed = false;
      field += c;
    } else {
      field += c;
    }
  }
  if (quoted || !field.empty() || !record.empty()) wellFormed = false;
  return records;
}

// The records of a CSV file that HostSwitchCmd wrote, checked for its form.
std::vector<Record> ReadCsv(const std::string& path, const Record& header) {
  const std::string bytes = testbed::ReadFileBytes(path).value_or("");
  EXPECT_EQ(0u, bytes.rfind(kByteOrderMark, 0)) << path << " has no byte-order mark";
  bool wellFormed = false;
  std::vector<Record> records = ParseCsv(bytes.substr(std::min(bytes.size(), sizeof kByteOrderMark - 1)), wellFormed);
  EXPECT_TRUE(wellFormed) << path;
  if (records.empty()) {
    ADD_FAILURE() << path << " is empty";
    return records;
  }
  EXPECT_EQ(header, records.front());
  records.erase(records.begin());
  return records;
}

const Record kLineHeader = {"line", "kind", "target", "current", "new", "outcome", "detail"};
const Record kAuditHeader = {"place", "kind", "location", "value", "covered"};
enum LineColumn { kLine, kKind, kTarget, kCurrent, kNew, kOutcome, kDetail };
enum AuditColumn { kPlace, kAuditKind, kLocation, kValue, kCovered };

// Every line of the console text fits an 80-column window.
void ExpectNarrowLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    EXPECT_LT(line.size(), static_cast<std::size_t>(kConsoleWidth)) << line;
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

// The place a dump entry or a line report stands for: a file, a shortcut, a
// core-database entry ("<application id> <key path>"); "" for others.
std::string PlaceOfDumpEntry(const std::string& entry) {
  for (const char* marker : {" = ", " -> "}) {
    const std::size_t at = entry.find(marker);
    if (at == std::string::npos) continue;
    std::string place = entry.substr(0, at);
    for (const char* db : {"dbentry_utf7 ", "dbentry "}) {
      if (place.rfind(db, 0) == 0) {
        place = place.substr(std::string(db).size());
        place.replace(place.find(" | "), 3, " ");
        return place;
      }
    }
    return place.rfind("C:\\", 0) == 0 ? place : std::string();
  }
  return std::string();
}

std::string PlaceOfReport(const Record& r) {
  const std::string& kind = r[kKind];
  const std::string& target = r[kTarget];
  if (kind.rfind("INI", 0) == 0) return target.substr(0, target.rfind(" ["));
  if (kind == "CONF") return target.substr(0, target.rfind(' '));
  if (kind == "SHORTCUT" || kind.rfind("DB", 0) == 0) return target;
  return std::string();
}

std::string PublicDesktop() {
  char path[MAX_PATH + 1] = {};
  SHGetFolderPathA(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

class HostSwitchCmd : public SampleServerTest {
 protected:
  void SetUp() override { PutBackInto("cmd"); }
  void TearDown() override {
    for (const std::string& planted : planted_) DeleteFileA(planted.c_str());
  }

  // The command in English, whatever the display language.
  ConsoleResult Cmd(const std::string& arguments, const std::map<std::string, std::string>& variables = {}) {
    return CmdIn("en", arguments, variables);
  }
  // The command with "--lang LANGUAGE" ("": in the display language), in a
  // folder of its own: a service that a run or an undo restarts may keep the
  // streams of the command open.
  ConsoleResult CmdIn(const std::string& language, const std::string& arguments,
                      const std::map<std::string, std::string>& variables = {}) {
    std::map<std::string, std::string> all = variables;
    all["HS_TEST_DIR"] = dir_;
    DeleteFileA((dir_ + "\\restart.txt").c_str());
    const std::string folder = dir_ + "\\" + std::to_string(++commands_);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string line = language.empty() ? arguments : "--lang " + language + " " + arguments;
    ConsoleResult result = RunConsole(BinDir() + "\\testbin\\HostSwitchCmd.exe", line, folder, all);
    EXPECT_TRUE(result.ended) << line;
    return result;
  }
  int Restarts() const {
    const std::string text = testbed::ReadFileBytes(dir_ + "\\restart.txt").value_or("");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::string Csv(const std::string& name) const { return dir_ + "\\" + name; }
  std::string CsvOption(const std::string& name) const { return " --csv \"" + Csv(name) + "\""; }

  // Places that hold the old name and that the default configuration does
  // not name: an extra INI key, a registry value, a shortcut on the public
  // desktop, a second line in httpd.conf.
  void PlantPlacesOutsideTheConfiguration() {
    desktopLink_ = PublicDesktop() + "\\KORVANI Web.lnk";
    planted_.push_back(desktopLink_);
    testbed::Machine::Parse(
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Fallback | sz | \\\\KVSERVER01\\KvData\n"
        "shortcut " + testbed::AnsiToUtf8(desktopLink_) + " | \\\\KVSERVER01\\KORVANI12$\\Web\\start.exe |  | C:\\ | Web | C:\\i.ico\n")
        .Apply();
    ASSERT_TRUE(WritePrivateProfileStringA("Backup", "HostName", "KVSERVER01", "C:\\KORVANI\\Server\\KvServer.ini"));
    const std::string conf = "C:\\Apache\\conf\\httpd.conf";
    ASSERT_TRUE(testbed::WriteFileBytes(conf, testbed::ReadFileBytes(conf).value_or("") +
                                                  "Redirect /old http://KVSERVER01/korvani/\r\n"));
  }

  std::string desktopLink_;
  std::vector<std::string> planted_;
  int commands_ = 0;
};

TEST_F(HostSwitchCmd, PlanAndAuditWriteNothingAnywhere) {
  // The core service notes every request it answers in its own log.
  const std::vector<std::string> skip = {dir_, SampleServer::kCoreDbLog};
  const std::vector<std::string> before = SnapshotMachine(skip);
  const std::string logBefore = server_->LogText();

  const ConsoleResult plan = Cmd(std::string("plan ") + SampleServer::kNewName + CsvOption("plan.csv"));
  EXPECT_EQ(kDone, plan.exitCode) << plan.err;
  ExpectNarrowLines(plan.out);
  const ConsoleResult audit = Cmd(CsvOption("audit.csv") + " audit " + kOldName);
  EXPECT_EQ(kFailed, audit.exitCode) << audit.err;  // the old name is found
  ExpectNarrowLines(audit.out);

  const std::vector<std::string> after = SnapshotMachine(skip);
  EXPECT_TRUE(before == after) << SnapshotDifference(before, after);
  EXPECT_EQ(logBefore, server_->LogText());
  EXPECT_TRUE(server_->LauncherCalls().empty()) << "remote update was paused";

  // Before a run every place of the configuration holds the old name,
  // the core database's UTF-7 entries decoded.
  const std::vector<Record> found = ReadCsv(Csv("audit.csv"), kAuditHeader);
  for (const Record& r : found) EXPECT_EQ("yes", r[kCovered]) << r[kPlace] << " " << r[kLocation];
  const Record shareFolder = {"core database", "DB_UTF7", "22 SYSTEM/SHAREFLDR/PATH", u8"\\\\KVSERVER01\\共有\\教材", "yes"};
  EXPECT_NE(found.end(), std::find(found.begin(), found.end(), shareFolder));
}

TEST_F(HostSwitchCmd, RunDoesWhatThePlanSaidAndTheAuditFindsWhatTheConfigurationMisses) {
  PlantPlacesOutsideTheConfiguration();
  const std::vector<std::string> before = server_->Dump();
  ASSERT_EQ(kDone, Cmd(std::string("plan ") + SampleServer::kNewName + CsvOption("plan.csv")).exitCode);
  const ConsoleResult run = Cmd(std::string("run ") + SampleServer::kNewName + CsvOption("run.csv"));
  ASSERT_EQ(kDone, run.exitCode) << run.err;
  EXPECT_EQ(0, Restarts());
  EXPECT_NE(std::string::npos, run.out.find(std::string("\r\n") + SampleServer::kNewName + ": "));
  const std::vector<std::string> after = server_->Dump();

  // The run reports every line as the plan did.
  const std::vector<Record> planned = ReadCsv(Csv("plan.csv"), kLineHeader);
  EXPECT_EQ(planned, ReadCsv(Csv("run.csv"), kLineHeader));

  // The places that changed are those the plan marked "change", and each
  // holds the planned new value.
  std::set<std::string> changed, toChange;
  std::map<std::string, std::string> afterOf;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    const std::string place = PlaceOfDumpEntry(after[i]);
    afterOf[place] = after[i];
    if (before[i] != after[i] && !SampleServer::IsService(after[i])) changed.insert(place);
  }
  for (const Record& r : planned) {
    if (r[kOutcome] != "change") continue;
    const std::string place = PlaceOfReport(r);
    toChange.insert(place);
    EXPECT_NE(std::string::npos, afterOf[place].find(r[kNew])) << r[kTarget] << " does not hold " << r[kNew];
  }
  EXPECT_EQ(toChange, changed);

  // What still holds the old name is what the configuration does not name.
  const ConsoleResult audit = Cmd(std::string("audit ") + kOldName + CsvOption("audit.csv"));
  EXPECT_EQ(kFailed, audit.exitCode);
  std::vector<Record> missed = ReadCsv(Csv("audit.csv"), kAuditHeader);
  std::sort(missed.begin(), missed.end());
  std::vector<Record> expected = {
      {"C:\\Apache\\conf\\httpd.conf", "CONF", "line 14", "Redirect /old http://KVSERVER01/korvani/", "no"},
      {"C:\\KORVANI\\Server\\KvServer.ini", "INI", "[Backup] HostName", "KVSERVER01", "no"},
      {"HKLM\\SOFTWARE\\KORVANI\\Agent", "REG", "Fallback", "\\\\KVSERVER01\\KvData", "no"},
      {testbed::AnsiToUtf8(desktopLink_), "SHORTCUT", "target", "\\\\KVSERVER01\\KORVANI12$\\Web\\start.exe", "no"},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, missed);

  // A second run finds the new name in place and writes nothing.
  const std::string log = server_->LogText();
  const std::string alreadyInUse = std::string("Configuration: the default the program carries\r\n") +
                                   "The server name is already " + SampleServer::kNewName + ": nothing to change.\r\n";
  const ConsoleResult again = Cmd(std::string("run ") + SampleServer::kNewName);
  EXPECT_EQ(kNothingToDo, again.exitCode);
  EXPECT_EQ(alreadyInUse, again.out);
  EXPECT_EQ(after, server_->Dump());
  EXPECT_EQ(log, server_->LogText());

  // A plan says what that run did: nothing to change, no line.
  const ConsoleResult replan = Cmd(std::string("plan ") + SampleServer::kNewName + CsvOption("replan.csv"));
  EXPECT_EQ(kNothingToDo, replan.exitCode);
  EXPECT_EQ(alreadyInUse, replan.out);
  EXPECT_TRUE(ReadCsv(Csv("replan.csv"), kLineHeader).empty());
}

// A link to a program on this computer keeps its target while its working
// folder and icon get the new host: the plan and the run show the target the
// link keeps in their "new" column.
TEST_F(HostSwitchCmd, ALinkKeepsItsLocalTargetInTheReportAsOnDisk) {
  const std::string link = dir_ + "\\local.lnk";
  testbed::Machine::Parse("shortcut " + link +
                          " | C:\\windows\\notepad.exe |  | \\\\KVSERVER01\\work | Local | "
                          "\\\\KVSERVER01\\icons\\local.ico\n")
      .Apply();
  const std::string config = Csv("link.ini");
  ASSERT_TRUE(testbed::WriteFileBytes(config, "[SYSTEM]\r\nVer=100\r\n[SERVER]\r\nCOUNT=1\r\n0=SHORTCUT," + link + "\r\n"));
  const std::string options = std::string(SampleServer::kNewName) + " --config " + config;

  ASSERT_EQ(kDone, Cmd("plan " + options + CsvOption("plan.csv")).exitCode);
  const std::vector<Record> planned = ReadCsv(Csv("plan.csv"), kLineHeader);
  ASSERT_EQ(1u, planned.size());
  EXPECT_EQ("C:\\windows\\notepad.exe |  | \\\\KVSERVER01\\work | Local | \\\\KVSERVER01\\icons\\local.ico",
            planned[0][kCurrent]);
  EXPECT_EQ("C:\\windows\\notepad.exe |  | \\\\KVSERVER02\\work | Local | \\\\KVSERVER02\\icons\\local.ico",
            planned[0][kNew]);
  EXPECT_EQ("change", planned[0][kOutcome]);

  const ConsoleResult run = Cmd("run " + options + CsvOption("run.csv"));
  ASSERT_EQ(kDone, run.exitCode) << run.out << run.err;
  EXPECT_EQ(planned, ReadCsv(Csv("run.csv"), kLineHeader));
  const std::optional<testbed::Shortcut> after = testbed::LoadShortcut(link);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ("C:\\windows\\notepad.exe", after->target);
  EXPECT_EQ("\\\\KVSERVER02\\work", after->workingDir);
  EXPECT_EQ("\\\\KVSERVER02\\icons\\local.ico", after->iconFile);
}

TEST_F(HostSwitchCmd, BadCommandLinesAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> before = server_->Dump();
  const std::string log = server_->LogText();
  struct Case {
    std::string arguments;
    std::string message;
    std::string language = "en";
  } const cases[] = {
      // No argument at all: the usage in the display language, which the bench's Windows has Japanese.
      {"", "使い方: HostSwitchCmd.exe コマンド 名前 [オプション]\r\n", ""},
      {"rename KVSERVER02", "HostSwitchCmd: unknown command \"rename\"\r\n"},
      {"run", "HostSwitchCmd: run needs the new server name\r\n"},
      {"run \"KV SERVER\"", "HostSwitchCmd: the server name has a character that cannot be used at position 3;\r\n"},
      {"run \"KV\r\nServerName evil\"",
       "HostSwitchCmd: the server name has a character that cannot be used at position 3;\r\n"},
      {"run KVSERVER02 --config missing.ini", "HostSwitchCmd: the configuration file missing.ini cannot be read (0x2)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ConsoleResult result = CmdIn(c.language, c.arguments);
    EXPECT_EQ(kBadUsage, result.exitCode);
    EXPECT_EQ(0u, result.err.rfind(c.message, 0)) << result.err;
    EXPECT_EQ("", result.out);
  }
  EXPECT_EQ(before, server_->Dump());
  EXPECT_EQ(log, server_->LogText());
  EXPECT_TRUE(server_->Leftovers().empty());
}

TEST_F(HostSwitchCmd, RunNeedsRightsAndRestartsOnlyWhenAsked) {
  const std::vector<std::string> before = server_->Dump();
  const ConsoleResult refused = Cmd(std::string("run ") + SampleServer::kNewName, {{"HS_TEST_FAIL", "OpenSCManagerA"}});
  EXPECT_EQ(kNotAdministrator, refused.exitCode);
  EXPECT_EQ("HostSwitchCmd: run needs administrator rights; start it from an elevated command prompt\r\n", refused.err);
  EXPECT_EQ(before, server_->Dump());

  const ConsoleResult run = Cmd(std::string("run --restart ") + SampleServer::kNewName);
  EXPECT_EQ(kDone, run.exitCode) << run.err;
  EXPECT_EQ(1, Restarts());
  EXPECT_NE(std::string::npos, run.out.find("Restarting the computer.\r\n"));
}

// The words of the English screens that a Japanese screen must not show:
// headings, labels, summaries, the engine's fixed words.
const char* const kEnglishWords[] = {"outcome", "current: ", "new:     ", "detail:  ", "location: ", "to change",
                                     "unchanged", "places hold", "Operation log: ", "Journals: ", "old name",
                                     "finished", "Undo of the run", "to restore", "(restart)", "core database"};

// Plan, run, audit, list and undo --plan in English and in Japanese: the same
// exit codes and CSV files byte for byte; the Japanese screens are code page
// 932, fit 80 columns and hold no English word of the English screens.
TEST_F(HostSwitchCmd, JapaneseScreensEnglishScreensAndTheSameCsv) {
  const std::string name = SampleServer::kNewName;
  std::string englishScreens;
  // The command in both languages, with a CSV file each when `csv` names one.
  const auto both = [&](const std::string& arguments, const std::string& csv) -> ConsoleResult {
    SCOPED_TRACE(arguments);
    const ConsoleResult en = CmdIn("en", arguments + (csv.empty() ? "" : CsvOption(csv + "-en.csv")));
    const ConsoleResult ja = CmdIn("ja", arguments + (csv.empty() ? "" : CsvOption(csv + "-ja.csv")));
    EXPECT_EQ(en.exitCode, ja.exitCode) << en.err << ja.err;
    if (!csv.empty()) {
      const std::optional<std::string> enCsv = testbed::ReadFileBytes(Csv(csv + "-en.csv"));
      EXPECT_TRUE(enCsv.has_value());
      EXPECT_EQ(enCsv, testbed::ReadFileBytes(Csv(csv + "-ja.csv")));
    }
    EXPECT_NE(en.out, ja.out);
    EXPECT_TRUE(IsCodePage932(ja.out + ja.err));
    ExpectNarrowLines(ja.out);
    for (const char* word : kEnglishWords) EXPECT_EQ(std::string::npos, ja.out.find(word)) << word << "\n" << ja.out;
    englishScreens += en.out;
    return ja;
  };

  // Without --lang the display language speaks: the bench's Windows is Japanese.
  const ConsoleResult plan = both("plan " + name, "plan");
  EXPECT_EQ(plan.out, CmdIn("", "plan " + name).out);
  both(std::string("audit ") + kOldName, "audit-before");

  // The run in English, put back, and the same run in Japanese.
  const ConsoleResult runEn = CmdIn("en", "run " + name + CsvOption("run-en.csv"));
  ASSERT_EQ(kDone, runEn.exitCode) << runEn.err;
  englishScreens += runEn.out;
  ASSERT_EQ(kDone, CmdIn("en", "undo").exitCode);
  const ConsoleResult run = CmdIn("ja", "run " + name + CsvOption("run-ja.csv"));
  ASSERT_EQ(kDone, run.exitCode) << run.err;
  EXPECT_EQ(testbed::ReadFileBytes(Csv("run-en.csv")), testbed::ReadFileBytes(Csv("run-ja.csv")));
  EXPECT_TRUE(IsCodePage932(run.out));
  ExpectNarrowLines(run.out);

  both(std::string("audit ") + kOldName, "audit-after");
  both("list", "");
  both("undo --plan", "undo-plan");
  for (const char* word : kEnglishWords) EXPECT_NE(std::string::npos, englishScreens.find(word)) << word;
}

// One change at a time: the sample server's core service is made slow to stop,
// and while a run waits for it, other starts come.
class OneChange : public HostSwitchCmd {
 protected:
  static constexpr char kSlowService[] = "KvCoreSvc";
  static constexpr char kOtherName[] = "OTHERSV";
  static constexpr DWORD kStopTakesMs = 8000;
  static constexpr DWORD kPollMs = 50;
  static constexpr DWORD kWaitLimitMs = 60000;
  static constexpr DWORD kLockHeldElsewhere = ERROR_LOCK_VIOLATION;  // HostSwitch.exe's code

  void SetUp() override {
    HostSwitchCmd::SetUp();
    BehaveAs("stop-pending=" + std::to_string(kStopTakesMs));
  }
  void TearDown() override {
    BehaveAs("normal");
    HostSwitchCmd::TearDown();
  }
  // The slow service reads its behaviour when it starts.
  void BehaveAs(const std::string& behaviour) {
    ASSERT_EQ(0u, testbed::SetServiceBehaviour(kSlowService, testbed::ParseServiceBehaviour(behaviour)));
    ASSERT_EQ(0u, testbed::StopForcibly(kSlowService, kStopTakesMs * 2));
    ASSERT_EQ(0u, testbed::StartAndWaitRunning(kSlowService));
  }
  // Starts `run NEWNAME` and returns when it waits for the slow service.
  void StartRunUntilItWaits(ConsoleProcess& run, const std::string& csv) {
    const std::string folder = dir_ + "\\first";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(run.Start(BinDir() + "\\testbin\\HostSwitchCmd.exe",
                          std::string("--lang en run ") + SampleServer::kNewName + CsvOption(csv), folder,
                          {{"HS_TEST_DIR", dir_}}));
    for (DWORD waited = 0; testbed::QueryService(kSlowService).state != SERVICE_STOP_PENDING; waited += kPollMs) {
      ASSERT_LT(waited, kWaitLimitMs) << "the run never stopped " << kSlowService;
      Sleep(kPollMs);
    }
  }
  // What a start names as the holder of the lock: the running change's note.
  static std::string Holder(DWORD processId) { return " pid " + std::to_string(processId) + " HostSwitchCmd.exe)"; }
};

// Every line of the log text is a whole entry (date, time, marker, file,
// line, thread, text) or the empty line after an end banner.
void ExpectWholeEntries(const std::string& log) {
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    ASSERT_NE(std::string::npos, end) << "the log ends inside an entry";
    const std::string line = log.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    EXPECT_EQ(5, std::count(line.begin(), line.end(), '\t')) << line;
    EXPECT_TRUE(line.size() > 24 && line[4] == '/' && line[7] == '/' && line[13] == ':' && line[19] == ':')
        << line;
  }
}

// A run, an undo and a window's start while a run waits: the second runs (of
// both programs) and the undo end at once with the holder named and change
// nothing; the plan
// says a change is going on; the window's start leaves the live run's note
// alone. The first run ends as it would alone, and the one log holds the
// entries of every process, each whole.
TEST_F(OneChange, ASecondStartChangesNothingAndSharesTheLog) {
  ASSERT_EQ(kDone, Cmd(std::string("plan ") + SampleServer::kNewName + CsvOption("plan.csv")).exitCode);
  const std::size_t logged = server_->LogText().size();
  ConsoleProcess first;
  StartRunUntilItWaits(first, "run.csv");
  const std::string holder = Holder(first.Id());

  const ConsoleResult plan = Cmd(std::string("plan ") + kOtherName);
  std::string planText = plan.out;  // its lines wrapped after a space to fit the console
  for (std::size_t at; (at = planText.find("\r\n")) != std::string::npos;) planText.erase(at, 2);
  EXPECT_NE(std::string::npos, planText.find("A change of the server name is going on (started ")) << plan.out;
  EXPECT_NE(std::string::npos, planText.find(holder)) << plan.out;

  Scenario window("one-change-window");
  ASSERT_TRUE(window.Start());
  ASSERT_NE(nullptr, window.MainWindow());
  PostMessageA(window.MainWindow(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(window.Finish().ended);

  // HostSwitch.exe's command line: the box, and the code of a lock held elsewhere.
  Scenario commandLine("one-change-c");
  const RunResult refusedRun = commandLine.Run(std::string("C ") + kOtherName);
  EXPECT_EQ(kLockHeldElsewhere, refusedRun.exitCode);
  ASSERT_EQ(1u, refusedRun.messages.size());
  EXPECT_EQ(0u, refusedRun.messages[0].text.find("別のサーバ名の変更処理が実行中のため、処理を中止しました。"))
      << refusedRun.messages[0].text;
  EXPECT_NE(std::string::npos, refusedRun.messages[0].text.find(holder.substr(0, holder.size() - 1) + ">"));
  EXPECT_EQ(0, refusedRun.restarts);

  for (const std::string& command : {std::string("run ") + kOtherName, std::string("undo")}) {
    SCOPED_TRACE(command);
    const ConsoleResult refused = Cmd(command);
    EXPECT_EQ(kFailed, refused.exitCode);
    EXPECT_EQ(0u, refused.err.find("HostSwitchCmd: another change of the server name is going on (started "))
        << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find(holder + "; nothing was changed.")) << refused.err;
    EXPECT_EQ(1, std::count(refused.err.begin(), refused.err.end(), '\n')) << refused.err;
  }
  EXPECT_EQ(testbed::ServiceStateName(SERVICE_STOP_PENDING),
            testbed::ServiceStateName(testbed::QueryService(kSlowService).state))
      << "the test's starts came after the run's wait";

  const ConsoleResult run = first.Finish();
  EXPECT_EQ(kDone, run.exitCode) << run.out << run.err;
  EXPECT_EQ(ReadCsv(Csv("plan.csv"), kLineHeader), ReadCsv(Csv("run.csv"), kLineHeader));
  const ConsoleResult audit = Cmd(std::string("audit ") + kOtherName);
  EXPECT_EQ(kDone, audit.exitCode);
  EXPECT_NE(std::string::npos, audit.out.find(std::string("0 places hold ") + kOtherName)) << audit.out;
  EXPECT_TRUE(server_->Leftovers().empty());
  EXPECT_TRUE(server_->RemoteUpdateRuns());

  const std::string log = server_->LogText().substr(logged);
  ExpectWholeEntries(log);
  for (const std::string& part : {std::string("引数から処理開始:") + SampleServer::kNewName,
                                  std::string("引数から処理開始:") + kOtherName,
                                  std::string("別の変更処理が実行中のため中止します(")}) {
    EXPECT_NE(std::string::npos, log.find(part)) << part;
  }
  EXPECT_EQ(std::string::npos, log.find("[復旧]")) << "a live run's note was put right";
}

// A run killed while it holds the lock lets it go: the next run puts the
// killed run right, then changes the name.
TEST_F(OneChange, AKilledRunLetsTheNextStartPutItRight) {
  ConsoleProcess first;
  StartRunUntilItWaits(first, "killed.csv");
  first.Kill();
  BehaveAs("normal");
  const std::size_t logged = server_->LogText().size();
  const ConsoleResult next = Cmd(std::string("run ") + SampleServer::kNewName);
  EXPECT_EQ(kDone, next.exitCode) << next.out << next.err;
  EXPECT_NE(std::string::npos, server_->LogText().find("[復旧]", logged));
  EXPECT_TRUE(server_->Leftovers().empty());
  EXPECT_TRUE(server_->RemoteUpdateRuns());
}

}  // namespace
}  // namespace hstest
