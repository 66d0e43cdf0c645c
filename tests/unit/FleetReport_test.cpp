// The fleet report over a folder of records as PCs leave them: the state,
// code, meaning and counts of each PC, the order, the verdict, and the page,
// which never lets a record's text become markup.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Testbed.h"
#include "cmd/CommandLine.h"
#include "cmd/Console.h"
#include "cmd/FleetPage.h"
#include "cmd/FleetReport.h"
#include "cmd/Program.h"
#include "cmd/Table.h"
#include "support/TestSupport.h"

namespace {

using fleet::PcResult;
using fleet::State;
using cmd::Msg;

// A UTF-8 byte order mark and the column names. Alone it is a valid report without rows, which
// must give the count "0"; with a broken row behind it, it gives no counts.
constexpr char kRunReportHeader[] = "\xEF\xBB\xBFline,kind,target,current,new,outcome,detail\r\n";

// Each test fills a scratch folder with record files through Put and has ReadFleet turn them into
// one result for each PC through Read. The tests of the verdict build their results by hand
// instead.
class FleetReport : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = hstest::MakeScratchDir("fleet-report"); }

  // A failed ASSERT leaves only Put, not the test that called it; the file name in the message
  // tells which record is missing.
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testbed::WriteFileBytes(dir_ + "\\" + name, bytes)) << name;
  }

  // `expected` holds the names of PCs that should have reported; with an empty list only the PCs
  // that left a record appear. A return value other than 0 from ReadFleet fails the test, but the
  // results are still handed back.
  std::vector<PcResult> Read(const std::vector<std::string>& expected = {}) {
    std::vector<PcResult> results;
    Msg problem = Msg::kFleetNoPc;
    EXPECT_EQ(0u, fleet::ReadFleet(dir_, expected, results, problem));
    return results;
  }

  // Compares names exactly, letter case included. The pointer refers into `results` and is valid
  // only as long as that vector lives unchanged.
  static const PcResult* Find(const std::vector<PcResult>& results, const std::string& computer) {
    for (const PcResult& r : results) {
      if (r.computer == computer) return &r;
    }
    return nullptr;
  }

  std::string dir_;
};

TEST_F(FleetReport, EachRecordGivesItsStateCodeAndMeaning) {
  // Where there is an undo record, it decides the result and the run record no longer counts: PC10
  // has run code 0 and undo code 3 and is undone with "3". The same code can mean different things
  // in the two records: 4 is unexpected after a run (PC07) but means conflicts after an undo
  // (PC11).
  struct Case {
    std::string computer, files;  // what the PC left: run and undo records
    std::string runRecord, undoRecord;
    State state;
    // The code as an unsigned 32-bit decimal, so -1 becomes "4294967295". It is empty when the
    // record has no end yet or cannot be read, as with 99999999999, which does not fit in 32 bits.
    std::string code;
    Msg meaning;
  } const cases[] = {
      {"PC01", "", "name=KVSERVER02\r\ncode=0\r\n", "", State::kSwitched, "0", Msg::kFleetRunChanged},
      {"PC02", "", "code=3\r\n", "", State::kAlready, "3", Msg::kFleetRunNothingToChange},
      {"PC03", "", "code=1\r\n", "", State::kFailed, "1", Msg::kFleetSomethingFailed},
      {"PC04", "", "code=2", "", State::kFailed, "2", Msg::kFleetBadCommandLine},
      {"PC05", "", " CODE = 1322 \r\n", "", State::kFailed, "1322", Msg::kFleetNoAdministratorRights},
      {"PC06", "", "code=-1\r\n", "", State::kFailed, "4294967295", Msg::kFleetUnexpectedCode},
      {"PC07", "", "code=4\r\n", "", State::kFailed, "4", Msg::kFleetUnexpectedCode},  // a run never ends with 4
      {"PC08", "", "name=KVSERVER02\r\nbegun=2026/12/15 8:01\r\n", "", State::kRunning, "", Msg::kFleetBegunNotEnded},
      {"PC09", "", "code=0\r\n", "code=0\r\n", State::kUndone, "0", Msg::kFleetUndoPutBack},
      {"PC10", "", "code=0\r\n", "code=3\r\n", State::kUndone, "3", Msg::kFleetUndoNothingToPutBack},
      {"PC11", "", "code=0\r\n", "code=4\r\n", State::kFailed, "4", Msg::kFleetConflictsLeft},
      {"PC12", "", "code=0\r\n", "begun=x\r\n", State::kRunning, "", Msg::kFleetBegunNotEnded},
      {"PC13", "", "code=zero\r\n", "", State::kFailed, "", Msg::kFleetRecordUnreadable},
      {"PC14", "", "code=99999999999\r\n", "", State::kFailed, "", Msg::kFleetRecordUnreadable},
      {"PC15", "", "code=0\r\n" + std::string(fleet::kMaxRecordBytes, '#'), "", State::kFailed, "",
       Msg::kFleetRecordUnreadable},
  };
  // An empty string means that the PC left no such record, so no file is written for it. PC15's
  // record starts with a valid code, but the filler behind it takes the file over kMaxRecordBytes,
  // and it counts as unreadable.
  for (const Case& c : cases) {
    if (!c.runRecord.empty()) Put(c.computer + ".run.txt", c.runRecord);
    if (!c.undoRecord.empty()) Put(c.computer + ".undo.txt", c.undoRecord);
  }
  const std::vector<PcResult> results = Read();
  // One result for each PC, not for each file: PC09 to PC12 have two records each and still appear
  // once.
  ASSERT_EQ(sizeof cases / sizeof cases[0], results.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer);
    const PcResult* r = Find(results, c.computer);
    ASSERT_NE(nullptr, r);
    // Comparing the words instead of the enum values makes a failure readable.
    EXPECT_STREQ(fleet::StateWord(c.state), fleet::StateWord(r->state));
    EXPECT_EQ(c.code, r->code);
    EXPECT_EQ(cmd::Text(cmd::Language::kEnglish, c.meaning), cmd::Text(cmd::Language::kEnglish, r->meaning));
    // Only the form of the time is checked. PC01's record holds no time at all, yet one is
    // expected, so it cannot come from the record's text.
    EXPECT_TRUE(std::regex_match(r->time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << r->time;
  }
}

TEST_F(FleetReport, CountsLogAndOrderComeFromTheFilesBesideTheRecord) {
  Put("PC-A.run.txt", "code=0\r\n");
  // The outcome column is found by its name; quoted fields, a formula made text.
  Put("PC-A.run.csv", std::string("\xEF\xBB\xBF") + "outcome,line,detail\r\nchange,1,\"a,b\"\r\nchange,2,'=1+1\r\n" +
                          "fail,3,\"two\r\nlines\"\r\nnone,4,\r\nrestart,5,\r\n");
  // The letter case differs from the record's name on purpose: the log must still be found, and be
  // reported with the name it has on disk.
  Put("pc-a.RUN.LOG.TXT", "log");
  Put("PC-B.run.txt", "code=1\r\n");
  Put("PC-B.run.csv", std::string(kRunReportHeader) + "1,INI,t,\"never closed\r\n");  // unreadable: no counts
  Put("PC-C.run.txt", "code=3\r\n");
  Put("PC-C.run.csv", kRunReportHeader);
  Put("PC-D.run.txt", "begun=x\r\n");
  Put("PC-E.run.txt", "code=0\r\n");
  Put("PC-E.undo.txt", "code=0\r\n");
  Put("PC-E.undo.log.txt", "log");
  // Not records: another file alone, a name with a dot, a folder.
  Put("PC-F.run.csv", kRunReportHeader);
  Put("PC.G.run.txt", "code=0\r\n");
  // The name fits a run record, so only its being a folder keeps it out of the results.
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\PC-H.run.txt").c_str(), nullptr));

  // "pc-c" is the same PC as the record's PC-C, and PC-Z, named twice and without any record,
  // gives a single waiting result.
  const std::vector<PcResult> results = Read({"pc-c", "PC-Z", "PC-Z"});
  std::vector<std::string> order;
  for (const PcResult& r : results) order.push_back(r.computer + " " + fleet::StateWord(r.state));
  // The order goes by state first: failed, running, waiting, undone, switched, already. That is
  // why PC-A, first by name, comes fifth.
  EXPECT_EQ((std::vector<std::string>{"PC-B failed", "PC-D running", "PC-Z waiting", "PC-E undone", "PC-A switched",
                                      "PC-C already"}),
            order);
  const PcResult& a = *Find(results, "PC-A");
  // Two rows say "change" and one says "fail"; "none" and "restart" count in neither. The line
  // break inside the quoted detail does not end the "fail" row.
  EXPECT_EQ("2", a.changed);
  EXPECT_EQ("1", a.failed);
  EXPECT_EQ("pc-a.RUN.LOG.TXT", a.log);
  const PcResult& b = *Find(results, "PC-B");
  // Empty means that the counts are not known, because the report could not be read; PC-C below
  // has a readable report without rows and gets "0".
  EXPECT_EQ("", b.changed);
  EXPECT_EQ("", b.log);
  EXPECT_EQ("0", Find(results, "PC-C")->changed);
  // An undone PC shows the log of its undo.
  EXPECT_EQ("PC-E.undo.log.txt", Find(results, "PC-E")->log);
  const PcResult& z = *Find(results, "PC-Z");
  // A waiting PC has no record, so there is neither a code nor a time to show.
  EXPECT_EQ("", z.code);
  EXPECT_EQ("", z.time);

  const fleet::StateCounts counts = fleet::CountStates(results);
  EXPECT_EQ("PCs: 6 (switched 1, already 1, failed 1, running 1, undone 1, waiting 1)",
            fleet::CountsLine(counts, cmd::Language::kEnglish));
  EXPECT_EQ("PC の台数: 6 (切り替えた 1、切り替え不要 1、失敗 1、実行中 1、元に戻した 1、未実行 1)",
            fleet::CountsLine(counts, cmd::Language::kJapanese));
  // The width limit is checked in both languages, because the Japanese texts take a different
  // number of columns than the English ones.
  for (cmd::Language language : {cmd::Language::kEnglish, cmd::Language::kJapanese}) {
    for (const std::string& line : fleet::ResultTable(results, language)) {
      EXPECT_LE(table::DisplayWidth(line), table::kLineWidth) << line;
    }
  }
  // Record 0 holds the column names, so the result at index i is record i + 1: PC-A is the fifth
  // result, index 4, and is found in records[5].
  const std::vector<csv::Record> records = fleet::ResultRecords(results);
  EXPECT_EQ((csv::Record{"computer", "state", "code", "meaning", "time", "changed", "failed", "log"}), records[0]);
  // ResultRecords takes no language: the state is an English word and the meaning is Japanese
  // text.
  EXPECT_EQ((csv::Record{"PC-A", "switched", "0", "サーバ名を変更した", a.time, "2", "1", "pc-a.RUN.LOG.TXT"}),
            records[5]);
}

TEST_F(FleetReport, TheVerdictNeedsEveryExpectedPcSwitched) {
  // Sets only the name and the state, the two members that differ between these cases.
  const auto pc = [](const char* name, State state) {
    PcResult r;
    r.computer = name;
    r.state = state;
    return r;
  };
  const std::vector<PcResult> done = {pc("A", State::kSwitched), pc("B", State::kAlready)};
  const std::vector<PcResult> oneFailed = {pc("A", State::kSwitched), pc("X", State::kFailed)};
  // Without expected names every result has to be switched or already right.
  EXPECT_TRUE(fleet::EveryPcSwitched(done, {}));
  // Names are matched without regard to letter case: "a" stands for the PC "A".
  EXPECT_TRUE(fleet::EveryPcSwitched(done, {"a", "B"}));
  EXPECT_FALSE(fleet::EveryPcSwitched(oneFailed, {}));
  EXPECT_TRUE(fleet::EveryPcSwitched(oneFailed, {"A"}));  // X was not expected
  // An undone PC is back at its old name and does not count as switched.
  EXPECT_FALSE(fleet::EveryPcSwitched({pc("A", State::kUndone)}, {}));
  EXPECT_FALSE(fleet::EveryPcSwitched({pc("A", State::kSwitched), pc("C", State::kWaiting)}, {"A", "C"}));
  // No results at all is not a success.
  EXPECT_FALSE(fleet::EveryPcSwitched({}, {}));
}

TEST_F(FleetReport, ThePageEscapesWhatPcsWriteAndLinksTheirLogs) {
  // Names a file system allows that mean something in a page.
  Put("PC&'1.run.txt", "code=1\r\n");
  Put("PC&'1.run.log.txt", "log");
  Put("PC2.run.txt", "code=0\r\n");
  const std::vector<PcResult> results = Read();
  fleet::PageContext context;
  // The folder is only text on the page, so it can carry characters that no real Windows folder
  // name may hold.
  context.folder = dir_ + "\\<b>";
  context.madeAt = "2026-12-15 08:00:00";
  ASSERT_EQ(0u, fleet::LogLinkBase(dir_, dir_ + "\\report.html", context.logBase));
  // The page lies in the same folder as the logs, so the base is empty and the links are bare file
  // names.
  EXPECT_EQ("", context.logBase);
  std::string page;
  ASSERT_TRUE(fleet::FleetPage(results, context, page));
  EXPECT_NE(std::string::npos, page.find("<td class=\"c\">PC&amp;&#39;1</td>"));
  // The same name is escaped in two ways: percent codes inside the address, where '&' is %26, and
  // character references in the visible text, where it is &amp;.
  EXPECT_NE(std::string::npos, page.find("<a href=\"PC%26%271.run.log.txt\">PC&amp;&#39;1.run.log.txt</a>"));
  EXPECT_NE(std::string::npos, page.find("\\&lt;b&gt;"));
  EXPECT_EQ(std::string::npos, page.find("<b>"));
  EXPECT_EQ(std::string::npos, page.find("<script"));
  EXPECT_EQ(std::string::npos, page.find("http"));
  // Counts on top, then the failed PC before the switched one; Japanese in UTF-8.
  const std::size_t counts = page.find("class=\"counts\""), failed = page.find("PC&amp;"), switched = page.find(">PC2</td>");
  EXPECT_LT(counts, failed);
  EXPECT_LT(failed, switched);
  // The u8 prefix makes the literal UTF-8, the encoding of the page, whatever the other literals
  // are compiled to.
  EXPECT_NE(std::string::npos, page.find(u8"失敗した。動作ログの !! 行で理由を確認"));

  // A page elsewhere links to the logs by the folder's full path.
  const std::string japanese = hstest::MakeScratchDir("\x93\xFA\x96\x7B fleet");
  ASSERT_EQ(0u, fleet::LogLinkBase(japanese, dir_ + "\\report.html", context.logBase));
  // The link has to begin with the drive, so this holds only where the scratch folders lie on
  // drive C.
  EXPECT_EQ(0u, context.logBase.find("file:///C:/"));
  EXPECT_NE(std::string::npos, context.logBase.find("/%E6%97%A5%E6%9C%AC%20fleet/")) << context.logBase;
  // For a UNC folder the server becomes the host of the address, which gives two slashes after
  // "file:" instead of three; '$' is escaped as %24.
  ASSERT_EQ(0u, fleet::LogLinkBase("\\\\FILESV\\HostSwitch$\\results\\KVSERVER02", dir_ + "\\r.html", context.logBase));
  EXPECT_EQ("file://FILESV/HostSwitch%24/results/KVSERVER02/", context.logBase);
}

// Collects what the program prints, with normal output and errors apart, so that a test can check
// that one of them is empty.
class RecordedOutput : public cmd::Output {
 public:
  void Out(const std::string& text) override { out += text; }
  void Err(const std::string& text) override { err += text; }
  std::string out, err;
};

TEST_F(FleetReport, TheCommandWritesItsFilesAndEndsWithTheVerdict) {
  Put("PC1.run.txt", "code=0\r\n");
  Put("PC2.run.txt", "code=3\r\n");
  // The byte order mark, the empty line and the blanks around "pc2" must all be ignored, which
  // leaves two names. The second list has bare LF line ends.
  Put("expected.txt", "\xEF\xBB\xBFPC1\r\n\r\n  pc2  \r\n");
  Put("more.txt", "PC1\nPC2\nPC3\n");
  // Adds "--lang en" to every call, so that the texts do not depend on the language of the PC that
  // runs the tests.
  const auto run = [](const std::vector<std::string>& args, RecordedOutput& output) {
    std::vector<std::string> english = args;
    english.push_back("--lang");
    english.push_back("en");
    return cmd::RunProgram(english, output, GetModuleHandleA(nullptr));
  };
  RecordedOutput done;
  EXPECT_EQ(cmd::kExitDone, run({"report", dir_, "--expect", dir_ + "\\expected.txt", "--csv", dir_ + "\\r.csv",
                                 "--html", dir_ + "\\r.html"},
                                done));
  EXPECT_EQ("", done.err);
  // Output begins with the counts of the same folder. The lists and the two pages written there
  // are not records, so they do not change the counts.
  EXPECT_EQ(0u, done.out.find(fleet::CountsLine(fleet::CountStates(Read()), cmd::Language::kEnglish) + "\r\n"));
  const std::string csvText = testbed::ReadFileBytes(dir_ + "\\r.csv").value_or("");
  // The literal is split because 'c' is a hexadecimal digit: written in one piece, it would be
  // taken into the escape \xBF.
  EXPECT_EQ(0u, csvText.find("\xEF\xBB\xBF" "computer,state,code,meaning,time,changed,failed,log\r\nPC1,switched,0,"));
  EXPECT_EQ(0u, testbed::ReadFileBytes(dir_ + "\\r.html").value_or("").find("<!DOCTYPE html>"));

  RecordedOutput waiting;
  // PC3 has no record and is waiting, so the verdict fails. That is a different exit code from the
  // one for input that cannot be read or output that cannot be written.
  EXPECT_EQ(cmd::kExitFailed, run({"report", dir_, "--expect", dir_ + "\\more.txt"}, waiting));
  EXPECT_NE(std::string::npos, waiting.out.find("PC3"));

  struct Bad {
    std::vector<std::string> args;
    Msg problem;
    std::string path;
  } const bad[] = {
      {{"report", dir_ + "\\missing"}, Msg::kFleetFolderUnreadable, dir_ + "\\missing"},
      {{"report", dir_, "--expect", dir_ + "\\missing.txt"}, Msg::kFleetExpectUnreadable, dir_ + "\\missing.txt"},
      {{"report", dir_, "--html", dir_ + "\\no\\such\\r.html"}, Msg::kFleetFileUnwritable,
       dir_ + "\\no\\such\\r.html"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b.args));
    RecordedOutput output;
    EXPECT_EQ(cmd::kExitBadUsage, run(b.args, output));
    // The message with its path; the code after it is the platform's.
    const std::string message = cmd::Text(cmd::Language::kEnglish, b.problem, {{"path", b.path}});
    // Only the path was given to Text, so "({code})" is still in the message; the text is compared
    // up to there. If a message has no such part, find gives npos and the whole message is
    // compared.
    EXPECT_EQ(0u, output.err.find("HostSwitchCmd: " + message.substr(0, message.find(" ({code})")))) << output.err;
  }
}

}  // namespace
