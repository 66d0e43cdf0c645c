/*
 * Runs the program with the preparation of its path once made to fail and once left alone, and
 * tells from the exit code and the single message box how far startup got.
 */
#include <gtest/gtest.h>

#include "Testbed.h"
#include "e2e/Scenario.h"
#include "support/TestSupport.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared here as well as in TearDown, so values left by an interrupted test cannot leak in.
    hstest::ClearSuiteRegistry();
    testbed::Machine::Parse(
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\Common | InstallPath | sz | C:\\Program Files\\KORVANI\\Common\n")
        .Apply();
  }
  void TearDown() override { hstest::ClearSuiteRegistry(); }
};

TEST_F(Startup, FailedPathPreparationShowsMessage106AndEndsWith10) {
  hstest::Scenario scenario("path-fails");
  scenario.FailCalls("SetEnvironmentVariableA=8");
  hstest::RunResult run = scenario.Run("C NEWSERVER");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(10u, run.exitCode);
  ASSERT_EQ(1u, run.messages.size());
  EXPECT_EQ("動作に必要なDLLをロードできません。処理を中止します。", run.messages[0].text);
  EXPECT_EQ("KORVANI Pro Ver.12 サーバ名称変更ツール", run.messages[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), run.messages[0].flags);
  EXPECT_EQ(0, run.restarts);
}

TEST_F(Startup, PreparedPathGoesOnToTheWindow) {
  // The window opens and judges the (incomplete) command line.
  hstest::Scenario scenario("path-ok");
  // The new server name is missing on purpose: exit code 11 instead of 10 shows that startup got
  // past the path step, and the run ends without anyone closing the window.
  hstest::RunResult run = scenario.Run("C");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(11u, run.exitCode);
  ASSERT_EQ(1u, run.messages.size());
  EXPECT_EQ("コマンドが不正です。処理を中止します。", run.messages[0].text);
  EXPECT_EQ(0, run.restarts);
}

}  // namespace
