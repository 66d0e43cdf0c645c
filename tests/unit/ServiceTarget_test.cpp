// "RESTARTSVC" against real services of this prefix: the stand-in service
// program registered under a fresh name per case.
#include "targets/ServiceControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Services.h"
#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

// Sleeping through the seam: counted, and cut to 1 ms so that a full wait of
// the restart takes a moment instead of a minute.
DWORD g_slept = 0;
int g_sleeps = 0;
// Adds up the time asked for, not the time that passes, so a test can check the limit of a wait
// exactly. The service itself still runs in real time.
VOID WINAPI CountingSleep(DWORD ms) {
  g_slept += ms;
  ++g_sleeps;
  ::Sleep(1);
}

DWORD g_failCode = 0;
SC_HANDLE WINAPI FailingOpenService(SC_HANDLE, LPCSTR, DWORD) {
  SetLastError(g_failCode);
  return nullptr;
}
HANDLE WINAPI FailingOpenProcess(DWORD, BOOL, DWORD) {
  SetLastError(g_failCode);
  return nullptr;
}
HMODULE WINAPI FailingLoadLibrary(LPCSTR) {
  SetLastError(g_failCode);
  return nullptr;
}
// Hides one function and passes other lookups on, as on a system whose service library lacks it. A
// name with a zero high word is an ordinal, not a string, and must not reach the comparison.
FARPROC WINAPI NoQueryServiceStatusEx(HMODULE module, LPCSTR name) {
  if (HIWORD(name) != 0 && lstrcmpA(name, "QueryServiceStatusEx") == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return GetProcAddress(module, name);
}

const char kServerKey[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\BaseSrv";
const char kOldServerKey[] = "HKLM32\\SOFTWARE\\KORVANI\\BaseSrv";

// Runs the restart command against services that really exist. Install records each name in
// installed_, and TearDown removes them; the suite's registry is emptied on both sides of a test,
// because an installed server component left there would change whether a restart takes place.
class ServiceTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    g_slept = 0;
    g_sleeps = 0;
  }
  void TearDown() override {
    for (const std::string& name : installed_) testbed::RemoveService(name, 2000);
    hstest::ClearSuiteRegistry();
  }

  // Registers a new service with a behaviour of the test bench's "service"
  // item, running or stopped; returns its name.
  std::string Install(const std::string& behaviour, bool running,
                      const std::string& image = hstest::SuitePart("TestService.exe")) {
    // The test's name and a running number keep the names apart: the third service of a test ends
    // in "_2". A fresh name per case means no case meets the state an earlier one left.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("HsSvc_") + test->name() + "_" + std::to_string(installed_.size());
    // Recorded before the service is made, so that TearDown also tries to remove one whose
    // installation or start failed.
    installed_.push_back(name);
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which this
    // function cannot do.
    EXPECT_EQ(0u, testbed::InstallService(name, testbed::ParseServiceBehaviour(behaviour), image))
        << name;
    if (running) {
      EXPECT_EQ(0u, testbed::StartAndWaitRunning(name)) << name;
    }
    return name;
  }

  DWORD Restart(const std::string& name) { return Restart(command_, name); }
  // Calls the command's handler directly with the fields of a split line, the command word first.
  // The overload above uses the fixture's command_; this one takes another run, for tests that
  // must not share what command_ has already looked up.
  static DWORD Restart(CCommand& run, const std::string& name) {
    CStringArray fields = {"RESTARTSVC", name};
    return run.RestartService(fields);
  }

  // A failed assertion here leaves this helper, not the test that called it.
  static void MarkServerInstalled(const char* key) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegString(testbed::ParseRegPath(key), "InstallPath",
                                                   "C:\\Program Files\\KORVANI\\BaseSrv"));
  }

  std::vector<std::string> installed_;
  CCommand command_;
};

// The process id tells the two outcomes apart, since the service is running afterwards in both:
// the same id means it was left alone, a new one that it was stopped and started. Only a present
// server together with a foreign name prevents the restart.
TEST_F(ServiceTarget, RestartsOnlyWhereTheServerTakesItsOwnName) {
  struct Case {
    const char* serverKey;  // where the server component is registered, or none
    BOOL nameEqualsComputer;
    DWORD expected;
  } cases[] = {
      {kServerKey, FALSE, kNothingToChange},
      {kServerKey, TRUE, 0},
      {nullptr, FALSE, 0},
      {nullptr, TRUE, 0},
      {kOldServerKey, FALSE, 0},  // only the current layout tells that the server is here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverKey ? c.serverKey : "no server") +
                 (c.nameEqualsComputer ? ", own name" : ""));
    // Without this, the key of the second case would still mark the server as installed in the
    // third.
    hstest::ClearSuiteRegistry();
    if (c.serverKey != nullptr) MarkServerInstalled(c.serverKey);
    const std::string name = Install("normal", true);
    const DWORD pid = testbed::QueryService(name).processId;
    // command_ serves all cases, so the facts are read again once this case's key and name are in
    // place.
    command_.SetServerName((c.nameEqualsComputer ? hstest::ComputerName() : std::string("NEWSV")).c_str());
    ASSERT_EQ(0u, command_.ReadMachineFacts());
    hstest::LogCapture log("svc-roles");

    EXPECT_EQ(c.expected, Restart(name));
    const testbed::ServiceInfo after = testbed::QueryService(name);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), after.state);
    EXPECT_TRUE(log.Messages("!!").empty());
    if (c.expected == kNothingToChange) {
      EXPECT_EQ(pid, after.processId);
      std::vector<std::string> expected = {
          "サービスの再起動開始", "コンピュータ名が変更されていないため、再起動なし Name:" + name};
      EXPECT_EQ(expected, log.Messages(".."));
    } else {
      EXPECT_NE(pid, after.processId);
      EXPECT_EQ(std::vector<std::string>{"サービスの再起動開始"}, log.Messages(".."));
    }
  }
}

TEST_F(ServiceTarget, RunningOrStoppedServiceEndsUpRunningInANewProcess) {
  struct Case {
    const char* behaviour;
    bool running;
  } cases[] = {
      {"normal", true},
      {"stop-pending=1200", true},  // polled with the real 250 ms sleep
      {"start-pending=1200", true},
      {"normal", false},
      {"start-pending=700", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + (c.running ? ", running" : ", stopped"));
    const std::string name = Install(c.behaviour, c.running);
    const DWORD pid = testbed::QueryService(name).processId;
    // Confirms the starting point: a stopped service has process id 0.
    EXPECT_EQ(c.running, pid != 0);

    EXPECT_EQ(0u, Restart(name));
    const testbed::ServiceInfo after = testbed::QueryService(name);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), after.state);
    // Needed beside the next check: for a service that was running, 0 would also differ from the
    // old id.
    EXPECT_NE(0u, after.processId);
    EXPECT_NE(pid, after.processId);
  }
}

// A missing service is an ordinary outcome, not an error: it is told in the ".." lines, and the
// "!!" lines stay empty.
TEST_F(ServiceTarget, MissingServiceNeedsNoRestart) {
  hstest::LogCapture log("svc-missing");
  EXPECT_EQ(kNothingToChange, Restart("HsNoSuchService"));
  std::vector<std::string> expected = {"サービスの再起動開始",
                                       "サービスが存在しないため、再起動なし Name:HsNoSuchService"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_TRUE(log.Messages("!!").empty());
}

TEST_F(ServiceTarget, ProcessGoneWhilePendingEndsTheWait) {
  const std::string name = Install("stop-pending=300,exit-without-stopped", true);
  const DWORD pid = testbed::QueryService(name).processId;

  // Gone while stopping: stopped, although the manager still shows the stop.
  EXPECT_TRUE(StopServiceAndWait(name.c_str()));
  // The manager's record still has the pending state and the old process id. A wait that went by
  // the state alone would run to its time limit here.
  testbed::ServiceInfo stopped = testbed::QueryService(name);
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), stopped.state);
  EXPECT_EQ(pid, stopped.processId);
  // No handle means that the process is gone altogether. With one, a wait of 0 ms that succeeds
  // shows that it has ended.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process != nullptr) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
    CloseHandle(process);
  }

  // The restart goes through such a stop too.
  ASSERT_TRUE(StartServiceAndWait(name.c_str()));
  // The start above made a new process, so the first id no longer tells whether the restart did
  // its work.
  const DWORD second = testbed::QueryService(name).processId;
  EXPECT_EQ(0u, Restart(name));
  testbed::ServiceInfo after = testbed::QueryService(name);
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), after.state);
  EXPECT_NE(second, after.processId);

  // Gone while starting: a failed start at once, not after the time limit.
  ASSERT_EQ(0u, testbed::SetServiceBehaviour(
                    name, testbed::ParseServiceBehaviour(
                              "stop-pending=300,fail-start,exit-without-stopped")));
  // Put in place this late, so g_slept holds the sleeps of the last restart alone; the waits
  // before it used the real sleep.
  os::sys.Sleep = CountingSleep;
  EXPECT_EQ(1u, Restart(name));
  // Less than the full limit shows that the wait was ended by the process check and not by time
  // running out.
  EXPECT_LT(g_slept, 60000u);
  EXPECT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), testbed::QueryService(name).state);
}

// A pending time of 600000 ms far outlasts the 240 shortened sleeps, so the service cannot finish
// first. The third case has the behaviour that ended the wait early in the test above; with the
// process check disabled it runs to the limit.
TEST_F(ServiceTarget, WaitsGiveUpAfterSixtySecondsOfSleeping) {
  struct Case {
    const char* behaviour;
    bool running;
    bool processCheckFails;
    std::string error;
  } cases[] = {
      {"start-pending=600000", false, false, "サービスの開始失敗 Name:"},
      {"stop-pending=600000", true, false, "サービスの停止失敗 Name:"},
      // Without an answer about the process the wait goes on to the end.
      {"stop-pending=300,exit-without-stopped", true, true, "サービスの停止失敗 Name:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const std::string name = Install(c.behaviour, c.running);
    hstest::LogCapture log("svc-timeout");
    // Cleared for each case, because the counters are global and SetUp clears them just once per
    // test.
    g_slept = 0;
    g_sleeps = 0;
    os::sys.Sleep = CountingSleep;
    if (c.processCheckFails) os::sys.GetProcAddress = NoQueryServiceStatusEx;

    CCommand run;  // a run of its own: a run looks the process check up once
    EXPECT_EQ(1u, Restart(run, name));
    os::ResetSyscalls();
    // Count and sum together fix the step: 240 sleeps of 250 ms make 60000, while 60 sleeps of
    // 1000 ms would satisfy the sum alone.
    EXPECT_EQ(240, g_sleeps);
    EXPECT_EQ(60000u, g_slept);
    // One line only: after a failed stop no start is tried, or its failure would be told too.
    EXPECT_EQ(std::vector<std::string>{c.error + name}, log.Messages("!!"));
  }
}

TEST_F(ServiceTarget, ServiceThatCannotStartFailsAndStaysStopped) {
  // Stops fine, then reports an error instead of running.
  const std::string failing = Install("normal", true);
  // Changed after Install, which waits until the service runs and would fail with this behaviour.
  ASSERT_EQ(0u,
            testbed::SetServiceBehaviour(failing, testbed::ParseServiceBehaviour("fail-start")));
  // Its program is not there.
  const std::string missingImage = Install("normal", false, "C:\\nowhere\\TestService.exe");

  // The manager registers a program's path without looking for the file, so the second service's
  // fault shows only at its start.
  for (const std::string& name : {failing, missingImage}) {
    SCOPED_TRACE(name);
    hstest::LogCapture log("svc-cannot-start");
    EXPECT_EQ(1u, Restart(name));
    EXPECT_EQ(std::vector<std::string>{"サービスの開始失敗 Name:" + name}, log.Messages("!!"));
    testbed::ServiceInfo after = testbed::QueryService(name);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), after.state);
    EXPECT_EQ(0u, after.processId);
  }
}

TEST_F(ServiceTarget, LineWithoutServiceNameFailsAlone) {
  struct Case {
    CStringArray fields;
    const char* error;
  } cases[] = {
      {{"RESTARTSVC"}, "コマンド不正 項目不足(RESTARTSVC 必要:2 指定:1)"},
      {{"RESTARTSVC", ""}, "コマンド不正 サービス名なし(RESTARTSVC)"},
  };
  for (Case& c : cases) {
    hstest::LogCapture log("svc-no-name");
    // Called directly, since Restart would add a name. The command word counts as a field, hence
    // one given of two needed. The starting line is logged even for such a line, so the fields are
    // checked after it.
    EXPECT_EQ(kBadCommand, command_.RestartService(c.fields));
    EXPECT_EQ(std::vector<std::string>{c.error}, log.Messages("!!"));
    EXPECT_EQ(std::vector<std::string>{"サービスの再起動開始"}, log.Messages(".."));
  }
}

// A failed query gives its own Win32 code back, 5 here, where a failed stop or start gives 1. The
// unchanged process id shows that nothing is stopped while the state is unknown.
TEST_F(ServiceTarget, FailedStateQueryIsReturnedAndTouchesNothing) {
  const std::string name = Install("normal", true);
  const DWORD pid = testbed::QueryService(name).processId;
  hstest::LogCapture log("svc-denied");
  g_failCode = ERROR_ACCESS_DENIED;
  os::sys.OpenServiceA = FailingOpenService;

  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), Restart(name));
  os::ResetSyscalls();
  std::vector<std::string> expected = {"サービスの再起動開始",
                                       "サービス状態取得失敗 0x00000005 Name:" + name};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_EQ(pid, testbed::QueryService(name).processId);
}

// Rights the manager refuses together fail the step that needs them, as if
// each step had asked for its own.
DWORD g_refusedRight = 0;
// One refused bit fails the whole request, even if the other rights would be granted: with
// SERVICE_START refused, asking for stop and start together fails, while asking for stop alone
// goes through.
SC_HANDLE WINAPI RefusingOpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
  if ((access & g_refusedRight) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return ::OpenServiceA(manager, name, access);
}

// The state afterwards shows how far the restart came. A refused stop leaves the service running;
// a refused start is met after the stop has been done, so the service stays down.
TEST_F(ServiceTarget, RefusedRightFailsOnlyTheStepThatNeedsIt) {
  struct Case {
    DWORD refused;
    const char* error;
    DWORD stateAfter;
  } cases[] = {
      {SERVICE_STOP, "サービスの停止失敗 Name:", SERVICE_RUNNING},
      {SERVICE_START, "サービスの開始失敗 Name:", SERVICE_STOPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string name = Install("normal", true);
    hstest::LogCapture log("svc-refused");
    g_refusedRight = c.refused;
    os::sys.OpenServiceA = RefusingOpenService;

    EXPECT_EQ(1u, Restart(name));
    os::ResetSyscalls();
    EXPECT_EQ(std::vector<std::string>{c.error + name}, log.Messages("!!"));
    EXPECT_EQ(std::vector<std::string>{"サービスの再起動開始"}, log.Messages(".."));
    EXPECT_EQ(c.stateAfter, testbed::QueryService(name).state);
  }
}

// A run whose service manager could not be reached tries again at its next line.
bool g_managerFailedOnce = false;
SC_HANDLE WINAPI FailingOnceOpenManager(LPCSTR machine, LPCSTR database, DWORD access) {
  if (!g_managerFailedOnce) {
    g_managerFailedOnce = true;
    SetLastError(ERROR_IO_DEVICE);
    return nullptr;
  }
  return ::OpenSCManagerA(machine, database, access);
}

TEST_F(ServiceTarget, UnreachableManagerFailsOneLineOnly) {
  const std::string name = Install("normal", true);
  const DWORD pid = testbed::QueryService(name).processId;
  hstest::LogCapture log("svc-manager");
  // The flag is global and would still be set if the test were repeated in the same process.
  g_managerFailedOnce = false;
  os::sys.OpenSCManagerA = FailingOnceOpenManager;

  EXPECT_EQ(static_cast<DWORD>(ERROR_IO_DEVICE), Restart(name));
  EXPECT_EQ(pid, testbed::QueryService(name).processId);
  // The same command_ succeeds now, so the failed open was not kept for the rest of the run. The
  // error before it is 1117, logged as 0x0000045D.
  EXPECT_EQ(0u, Restart(name));
  os::ResetSyscalls();
  std::vector<std::string> expected = {"サービスの再起動開始", "サービス状態取得失敗 0x0000045D Name:" + name,
                                       "サービスの再起動開始"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_NE(pid, testbed::QueryService(name).processId);
}

TEST_F(ServiceTarget, StateQueryAndPlainStopAndStart) {
  const std::string running = Install("normal", true);
  const std::string stopped = Install("normal", false);
  // 99 is no service state, so a value read afterwards must have been written by the call.
  DWORD state = 99;
  EXPECT_EQ(0u, QueryServiceState(running.c_str(), &state));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), state);
  EXPECT_EQ(0u, QueryServiceState(stopped.c_str(), &state));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), state);
  state = 99;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST),
            QueryServiceState("HsNoSuchService", &state));
  // The failed query clears the state. 0 is not a state either, as SERVICE_STOPPED is 1, so it
  // cannot be mistaken for an answer.
  EXPECT_EQ(0u, state);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), QueryServiceState(nullptr, &state));

  // A missing service counts as stopped, but never as started.
  EXPECT_TRUE(StopServiceAndWait("HsNoSuchService"));
  EXPECT_FALSE(StartServiceAndWait("HsNoSuchService"));
  EXPECT_TRUE(StopServiceAndWait(stopped.c_str()));
  EXPECT_TRUE(StartServiceAndWait(running.c_str()));  // already running: left alone
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), testbed::QueryService(stopped).state);
}

// The return value tells whether there is an answer, and the second argument carries it: 1 for
// alive, 0 for gone. Presetting 99 shows when nothing was written.
TEST_F(ServiceTarget, ProcessCheckAnswersFromTheServiceProcess) {
  const std::string running = Install("normal", true);
  const std::string stopped = Install("normal", false);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(nullptr, manager);
  SC_HANDLE runningHandle = OpenServiceA(manager, running.c_str(), SERVICE_QUERY_STATUS);
  SC_HANDLE stoppedHandle = OpenServiceA(manager, stopped.c_str(), SERVICE_QUERY_STATUS);
  ASSERT_NE(nullptr, runningHandle);
  ASSERT_NE(nullptr, stoppedHandle);

  DWORD alive = 99;
  EXPECT_EQ(0u, IsServiceProcessAlive(runningHandle, &alive));
  EXPECT_EQ(1u, alive);
  EXPECT_EQ(0u, IsServiceProcessAlive(stoppedHandle, &alive));
  EXPECT_EQ(0u, alive);

  // A process it cannot look at is taken as alive.
  g_failCode = ERROR_ACCESS_DENIED;
  // The service does run, but its process cannot be opened. Taking it as gone would end a wait too
  // early for want of a right.
  os::sys.OpenProcess = FailingOpenProcess;
  alive = 99;
  EXPECT_EQ(0u, IsServiceProcessAlive(runningHandle, &alive));
  EXPECT_EQ(1u, alive);

  // Without the status call there is no answer.
  g_failCode = ERROR_MOD_NOT_FOUND;
  os::sys.LoadLibraryA = FailingLoadLibrary;
  alive = 99;
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), IsServiceProcessAlive(runningHandle, &alive));
  EXPECT_EQ(99u, alive);
  // Brings the real library loading back, so that the next failure comes from the lookup of the
  // function. The same query worked at the top of this test, so the function is looked up again
  // here and not remembered from then.
  os::ResetSyscalls();
  os::sys.GetProcAddress = NoQueryServiceStatusEx;
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), IsServiceProcessAlive(runningHandle, &alive));
  EXPECT_EQ(99u, alive);
  os::ResetSyscalls();

  // Closed before TearDown, because a service marked for deletion stays registered while a handle
  // to it is open.
  CloseServiceHandle(runningHandle);
  CloseServiceHandle(stoppedHandle);
  CloseServiceHandle(manager);
}

}  // namespace
