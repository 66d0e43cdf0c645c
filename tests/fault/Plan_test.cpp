// A plan of the default configuration on the sample server: it writes
// nothing anywhere, and the run that follows does exactly what it said,
// line by line.
#include <gtest/gtest.h>

#include "app/HostSwitchApp.h"
#include "records/ChangeRequest.h"
#include "support/SampleServer.h"
#include "support/TestSupport.h"

namespace {

TEST(Plan, WritesNothingAndTheRunDoesWhatItSaid) {
  hstest::SampleServer server;
  server.Install();
  // This comes before the snapshots, so whatever it changes counts in neither comparison below.
  ASSERT_TRUE(theApp.AddCommonFolderToPath());
  const std::vector<std::string> before = server.Dump();
  const std::string logBefore = server.LogText();

  std::string config, origin;
  ASSERT_EQ(0u, ReadConfigText(GetModuleHandleA(nullptr), config, origin));
  const ChangePlan plan = PlanChange(hstest::SampleServer::kNewName, config);
  EXPECT_EQ(0u, plan.refusal) << plan.refusalReason;
  ASSERT_FALSE(plan.lines.empty());

  EXPECT_EQ(before, server.Dump()) << "the plan changed the machine";
  EXPECT_EQ(logBefore, server.LogText()) << "the plan wrote to the log";
  EXPECT_TRUE(server.LauncherCalls().empty()) << "the plan paused remote update";
  // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(server.Leftovers().empty()) << server.Leftovers().front();

  // The log is started only after the plan's log check above, and the run needs its path.
  std::string logPath;
  ASSERT_TRUE(StartOperationLog(logPath));
  LineCollector run;
  const ChangeRequestOutcome outcome = ExecuteChangeRequest(hstest::SampleServer::kNewName, logPath,
                                                            GetModuleHandleA(nullptr), &run);
  EXPECT_EQ(0u, outcome.result);
  // This has to be an ASSERT: the loop indexes both lists with one counter, and a shorter
  // run.reports would be read past its end.
  ASSERT_EQ(plan.lines.size(), run.reports.size());
  int changes = 0;
  for (std::size_t i = 0; i < plan.lines.size(); ++i) {
    const LineReport &planned = plan.lines[i], &done = run.reports[i];
    SCOPED_TRACE("line " + std::to_string(planned.line) + " " + planned.kind + " " + planned.target);
    EXPECT_GT(planned.line, 0);
    EXPECT_EQ(planned.line, done.line);
    EXPECT_EQ(planned.target, done.target);
    EXPECT_EQ(planned.current, done.current);
    EXPECT_EQ(planned.next, done.next);
    // One side is made a std::string so that the names compare by content, even where both are
    // plain char pointers.
    EXPECT_EQ(LineOutcomeName(planned.outcome), std::string(LineOutcomeName(done.outcome)));
    EXPECT_NE(LineOutcome::kFail, done.outcome) << done.detail;
    if (planned.outcome == LineOutcome::kChange) {
      ++changes;
      EXPECT_NE(planned.current, planned.next);
    }
  }
  // Without this, a plan whose lines all leave their values alone would pass the loop and prove
  // little.
  EXPECT_GT(changes, 0);
}

TEST(Plan, RefusalsComeWithTheirReason) {
  // The configuration has a section and a key, but the name is empty. 87 is
  // ERROR_INVALID_PARAMETER, and a refused plan carries no lines.
  const ChangePlan plan = PlanChange("", "[SYSTEM]\r\nVer=100\r\n");
  EXPECT_EQ(87u, plan.refusal);
  EXPECT_EQ("変更対象名が未設定", plan.refusalReason);
  EXPECT_TRUE(plan.lines.empty());
}

}  // namespace
