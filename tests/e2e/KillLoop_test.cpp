// A default run on the sample server killed at seeded random points. After
// each kill every target holds its old or its new value; the next start of
// HostSwitch (here with a command line it refuses, so that it does nothing
// but start) finds the run's note, resumes the remote-update agent, starts
// the services the run stopped and removes the extracted configuration.
//
// The same killed runs are undone by HostSwitchCmd undo: whatever the run
// wrote before it was killed is put back, and the machine is as before the
// run.
//
// HS_KILL_POINTS (default 50; for the undo HS_UNDO_KILL_POINTS, default 30)
// and HS_KILL_SEED choose the points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "Testbed.h"
#include "e2e/ConsoleRun.h"
#include "e2e/Scenario.h"
#include "support/SampleServer.h"
#include "support/TestSupport.h"

namespace hstest {
namespace {

constexpr unsigned kDefaultKillPoints = 50;
constexpr unsigned kDefaultUndoKillPoints = 30;
constexpr DWORD kUndone = 0, kNothingToUndo = 3;
constexpr unsigned kDefaultSeed = 20261215;
constexpr DWORD kKilledExitCode = 99;  // what the test build ends with when told to die
constexpr DWORD kBadCommandLine = 11;

unsigned FromEnvironment(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

unsigned long CleanRunCalls(Scenario& scenario) {
  const std::string countFile = scenario.Dir() + "\\calls.txt";
  scenario.SetVariable("HS_TEST_COUNT", countFile);
  const RunResult clean = scenario.Run(std::string("C ") + SampleServer::kNewName);
  scenario.SetVariable("HS_TEST_COUNT", "");
  EXPECT_TRUE(clean.ended);
  EXPECT_EQ(clean.exitCode, 0u);
  return std::strtoul(testbed::ReadFileBytes(countFile).value_or("0").c_str(), nullptr, 10);
}

// The points, by platform call number, at which the default run is killed:
// the number that `countVariable` names (or `fallback`), drawn from the calls
// of a clean run with the seed plus `seedOffset`.
std::vector<unsigned long> KillPoints(Scenario& scenario, const char* countVariable, unsigned fallback,
                                      unsigned seedOffset) {
  const unsigned long calls = CleanRunCalls(scenario);
  std::vector<unsigned long> points;
  if (calls == 0) return points;
  std::mt19937 random(FromEnvironment("HS_KILL_SEED", kDefaultSeed) + seedOffset);
  std::uniform_int_distribution<unsigned long> point(1, calls);
  const unsigned count = FromEnvironment(countVariable, fallback);
  std::printf("clean run: %lu calls that can fail; %u kills\n", calls, count);
  for (unsigned i = 0; i < count; ++i) points.push_back(point(random));
  return points;
}

// The default run on the sample server put back, killed in place of its
// platform call number `killAt`.
RunResult RunKilledAt(Scenario& scenario, SampleServer& server, unsigned long killAt) {
  server.PutBack();
  scenario.SetVariable("HS_TEST_KILL_AT", std::to_string(killAt));
  const RunResult killed = scenario.Run(std::string("C ") + SampleServer::kNewName);
  scenario.SetVariable("HS_TEST_KILL_AT", "");
  return killed;
}

// The sample server installed, and how it was before any run.
class KillLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Install();
    before = server.Dump();
  }
  SampleServer server;
  std::vector<std::string> before;
};

TEST_F(KillLoop, EveryKilledRunIsPutRightByTheNextStart) {
  Scenario scenario("kill-loop");
  const std::vector<unsigned long> points = KillPoints(scenario, "HS_KILL_POINTS", kDefaultKillPoints, 0);
  ASSERT_FALSE(points.empty());
  const std::vector<std::string> after = server.Dump();
  for (unsigned long killAt : points) {
    SCOPED_TRACE("killed at call " + std::to_string(killAt));
    const RunResult killed = RunKilledAt(scenario, server, killAt);
    ASSERT_TRUE(killed.ended);
    EXPECT_EQ(killed.exitCode, kKilledExitCode);

    const std::vector<std::string> now = server.Dump();
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (SampleServer::IsService(now[j]) || SampleServer::IsBenchProcess(now[j])) continue;
      EXPECT_TRUE(SampleServer::OldOrNew(now[j], before[j], after[j])) << "neither old nor new: " << now[j];
    }

    const RunResult next = scenario.Run("X Y");
    ASSERT_TRUE(next.ended);
    EXPECT_EQ(next.exitCode, kBadCommandLine);
    EXPECT_TRUE(server.RemoteUpdateRuns());
    for (const std::string& entry : server.Dump()) {
      if (SampleServer::IsService(entry)) {
        EXPECT_NE(entry.find(" = running"), std::string::npos) << entry;
      }
    }
    const std::vector<std::string> leftovers = server.Leftovers();
    EXPECT_TRUE(leftovers.empty()) << "left behind: " << leftovers.front();
  }
}

TEST_F(KillLoop, EveryKilledRunIsUndone) {
  Scenario scenario("kill-undo");
  const std::vector<unsigned long> points = KillPoints(scenario, "HS_UNDO_KILL_POINTS", kDefaultUndoKillPoints, 1);
  ASSERT_FALSE(points.empty());
  const std::string undoDir = MakeScratchDir("kill-undo-cmd");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const unsigned long killAt = points[i];
    SCOPED_TRACE("killed at call " + std::to_string(killAt));
    const RunResult killed = RunKilledAt(scenario, server, killAt);
    ASSERT_TRUE(killed.ended);
    // Removing the oldest journal takes as many calls as it has files: a run
    // may end before a point near the end of the clean run, and is undone all
    // the same.
    EXPECT_TRUE(killed.exitCode == kKilledExitCode || killed.exitCode == 0) << killed.exitCode;

    // A folder for each undo: a service it restarts may keep its streams open.
    const std::string folder = undoDir + "\\" + std::to_string(i);
    CreateDirectoryA(folder.c_str(), nullptr);
    const ConsoleResult undo = RunConsole(BinDir() + "\\testbin\\HostSwitchCmd.exe", "undo", folder);
    ASSERT_TRUE(undo.ended);
    EXPECT_TRUE(undo.exitCode == kUndone || undo.exitCode == kNothingToUndo) << undo.exitCode << "\n" << undo.out << undo.err;
    const std::vector<std::string> now = server.Dump();
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (!SampleServer::IsBenchProcess(now[j])) {
        EXPECT_EQ(before[j], now[j]);
      }
    }
    EXPECT_TRUE(server.RemoteUpdateRuns());
    const std::vector<std::string> leftovers = server.Leftovers();
    EXPECT_TRUE(leftovers.empty()) << "left behind: " << leftovers.front();
  }
}

}  // namespace
}  // namespace hstest
