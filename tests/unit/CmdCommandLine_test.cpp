// HostSwitchCmd's command line: commands, their name, options anywhere, help
// and version, and every way it can be wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cmd/CommandLine.h"

namespace {

using cmd::Invocation;
using cmd::Verb;
using cmd::Language;
using Args = std::vector<std::string>;

// Fixes the language, so the texts compared below do not depend on the one the program would
// choose by itself. The tests also print it when a command line is refused unexpectedly.
std::string English(const cmd::Message& problem) { return cmd::Text(Language::kEnglish, problem); }

// An option takes its value before the free words are counted: in "--config x.ini run NEW
// --restart" x.ini belongs to --config, so run is the command and NEW the name. A value may follow
// as the next argument or after "=", and the command word is accepted in capitals.
TEST(CmdCommandLine, CommandsWithOptionsAnywhere) {
  struct Case {
    Args args;
    Verb verb;
    // An empty config or csv stands for an option that was not given.
    std::string name, config, csv;
    bool restart;
  } const cases[] = {
      {{"plan", "KVSERVER02"}, Verb::kPlan, "KVSERVER02", "", "", false},
      {{"PLAN", "KVSERVER02"}, Verb::kPlan, "KVSERVER02", "", "", false},
      {{"audit", "KVSERVER01", "--csv", "a.csv"}, Verb::kAudit, "KVSERVER01", "", "a.csv", false},
      {{"--config", "x.ini", "run", "NEW", "--restart"}, Verb::kRun, "NEW", "x.ini", "", true},
      {{"run", "--restart", "NEW"}, Verb::kRun, "NEW", "", "", true},
      {{"plan", "--csv=out put.csv", "NEW", "--config=C:\\a b\\c.ini"}, Verb::kPlan, "NEW", "C:\\a b\\c.ini",
       "out put.csv", false},
      {{"plan", "--", "-NEW"}, Verb::kPlan, "-NEW", "", "", false},  // a name that begins with '-'
      {{"run", "plan"}, Verb::kRun, "plan", "", "", false},           // the second word is the name
      {{"report", "\\\\FILESV\\HostSwitch$\\results\\KV 02", "--csv", "r.csv"}, Verb::kReport,
       "\\\\FILESV\\HostSwitch$\\results\\KV 02", "", "r.csv", false},  // a folder, not a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Invocation i = cmd::ParseCommandLine(c.args);
    // A failed ASSERT leaves the whole test, so the rows after it are not tried; the fields of a
    // refused command line would say nothing useful anyway.
    ASSERT_EQ(Invocation::kCommand, i.action) << English(i.problem);
    // All fields are compared for each row, so an option that sets a field it should leave alone
    // is noticed too. Both tuples must keep the same order.
    EXPECT_EQ(std::tie(c.verb, c.name, c.config, c.csv, c.restart),
              std::tie(i.verb, i.name, i.configPath, i.csvPath, i.restart));
  }
}

// The run shares the name field with the server name of the other commands, and stays empty when
// undo is given alone. It does not follow the rules for server names: the path with backslashes
// and a blank is accepted here, while "A B" is refused after run.
TEST(CmdCommandLine, UndoTakesAnOptionalRunAndList) {
  struct Case {
    Args args;
    Verb verb;
    std::string run, csv;
    // plan is the option --plan, read from planOnly; it has nothing to do with the command of the
    // same name, whose verb is kPlan.
    bool plan, force;
  } const cases[] = {
      {{"undo"}, Verb::kUndo, "", "", false, false},
      {{"undo", "--plan", "20261215-224933-123", "--csv", "u.csv"}, Verb::kUndo, "20261215-224933-123", "u.csv", true,
       false},
      {{"--force", "UNDO", "C:\\Log\\HostSwitch.journal\\x y"}, Verb::kUndo, "C:\\Log\\HostSwitch.journal\\x y", "",
       false, true},
      {{"list"}, Verb::kList, "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Invocation i = cmd::ParseCommandLine(c.args);
    ASSERT_EQ(Invocation::kCommand, i.action) << English(i.problem);
    EXPECT_EQ(std::tie(c.verb, c.run, c.csv, c.plan, c.force), std::tie(i.verb, i.name, i.csvPath, i.planOnly, i.force));
  }
}

// The folder of the records arrives in name, as a server name does for plan, though an option
// stands before the command. One path is given with "=" and the other as a separate argument, so
// both forms are tried.
TEST(CmdCommandLine, ReportTakesTheListAndThePage) {
  const Invocation i = cmd::ParseCommandLine({"--html=r.html", "report", "results\\KVSERVER02", "--expect", "pcs.txt"});
  ASSERT_EQ(Invocation::kCommand, i.action) << English(i.problem);
  EXPECT_EQ(Verb::kReport, i.verb);
  EXPECT_EQ("results\\KVSERVER02", i.name);
  EXPECT_EQ("pcs.txt", i.expectPath);
  EXPECT_EQ("r.html", i.htmlPath);
}

// Only the action is compared. An empty command line asks for usage and is no error, whereas
// options without a command are one, as "--csv a.csv" shows in the next test. A:B would be refused
// as a server name because of its colon, yet the /? after it still leads to help.
TEST(CmdCommandLine, UsageHelpAndVersion) {
  struct Case {
    Args args;
    Invocation::Action action;
  } const cases[] = {
      {{}, Invocation::kUsage},
      {{"--help"}, Invocation::kHelp},
      {{"-h"}, Invocation::kHelp},
      {{"/?"}, Invocation::kHelp},
      {{"plan", "A:B", "/?"}, Invocation::kHelp},  // help wins over anything wrong
      {{"--version"}, Invocation::kVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.action, cmd::ParseCommandLine(c.args).action);
  }
}

// The texts are compared word for word, so a change of wording in the program has to be made here
// as well. Positions count bytes from 1: in "A B" the blank is at 2, and in "KV\x83\x54" the lead
// byte of the double-byte character is at 3. For the length, 256 is the first value over the limit
// of 255.
TEST(CmdCommandLine, EveryProblemIsNamed) {
  struct Case {
    Args args;
    std::string problem;
  } const cases[] = {
      {{"rename", "NEW"}, "unknown command \"rename\""},
      {{"NEW"}, "unknown command \"NEW\""},
      {{"plan"}, "plan needs the new server name"},
      {{"audit"}, "audit needs the name to look for"},
      {{"run", "--restart"}, "run needs the new server name"},
      {{"--csv", "a.csv"}, "no command given"},
      {{"plan", "A", "B"}, "unexpected argument \"B\""},
      {{"plan", "A", "--force"}, "--force goes only with undo"},
      {{"run", "A", "--plan"}, "--plan goes only with undo"},
      {{"undo", "--restart"}, "--restart goes only with run"},
      {{"undo", "--config", "x.ini"}, "--config does not go with undo"},
      {{"undo", "A", "B"}, "unexpected argument \"B\""},
      {{"list", "A"}, "list takes no name"},
      {{"list", "--csv", "a.csv"}, "--csv does not go with list"},
      {{"report"}, "report needs the folder of the records"},
      {{"report", "F", "--config", "x.ini"}, "--config does not go with report"},
      {{"report", "F", "G"}, "unexpected argument \"G\""},
      {{"plan", "A", "--html", "r.html"}, "--html goes only with report"},
      {{"undo", "--expect", "pcs.txt"}, "--expect goes only with report"},
      {{"report", "F", "--expect", "a", "--expect=b"}, "--expect is given twice"},
      {{"plan", "-NEW"}, "unknown option \"-NEW\""},
      {{"plan", "A", "--config"}, "--config needs a file name"},
      {{"plan", "A", "--csv="}, "--csv needs a file name"},
      {{"plan", "A", "--csv", "a", "--csv", "b"}, "--csv is given twice"},
      {{"plan", "A", "--restart"}, "--restart goes only with run"},
      {{"plan", "A", "--version"}, "--version takes no command"},
      {{"plan", ""}, "the server name is empty"},
      {{"run", "A B"},
       "the server name has a character that cannot be used at position 2;\r\n"
       "allowed are letters, digits and !@#$%^&')(.-_{}~"},
      {{"audit", "KV\x83\x54"},
       "the server name has a character that cannot be used at position 3;\r\n"
       "allowed are letters, digits and !@#$%^&')(.-_{}~"},
      {{"plan", std::string(256, 'a')}, "the server name is 256 characters long; at most 255 are allowed"},
      {{"plan", "A", "--lang", "fr"}, "--lang takes ja or en, not \"fr\""},
      {{"plan", "A", "--lang"}, "--lang takes ja or en, not \"\""},
      {{"plan", "A", "--lang=ja", "--lang", "en"}, "--lang is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Invocation i = cmd::ParseCommandLine(c.args);
    // EXPECT rather than ASSERT lets the text be compared even if the action is wrong, and the
    // remaining rows still run.
    EXPECT_EQ(Invocation::kBad, i.action);
    EXPECT_EQ(c.problem, English(i.problem));
  }
}

// --lang chooses the language wherever it stands, also for help and for a
// command line that is wrong before it.
TEST(CmdCommandLine, LanguageOption) {
  struct Case {
    Args args;
    Invocation::Action action;
    // nullopt means the command line chose no language, which is different from choosing either of
    // the two.
    std::optional<Language> language;
  } const cases[] = {
      {{"plan", "A"}, Invocation::kCommand, std::nullopt},
      {{"plan", "A", "--lang", "ja"}, Invocation::kCommand, Language::kJapanese},
      {{"--lang=en", "list"}, Invocation::kCommand, Language::kEnglish},
      {{"--help", "--lang", "ja"}, Invocation::kHelp, Language::kJapanese},
      {{"rename", "NEW", "--lang", "ja"}, Invocation::kBad, Language::kJapanese},
      {{"plan", "--", "--lang", "ja"}, Invocation::kBad, std::nullopt},  // after "--": a name, and one too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Invocation i = cmd::ParseCommandLine(c.args);
    EXPECT_EQ(c.action, i.action) << English(i.problem);
    // The language is checked for refused command lines too. In "rename NEW --lang ja" the unknown
    // command comes first, so a parser that stopped at the first problem would leave the language
    // unset and fail this row.
    EXPECT_EQ(c.language, i.language);
  }
}

}  // namespace
