// The whole default run on the sample server with one platform call failing
// per run. A clean run first records every place the run calls the platform
// from; then, for each place (the places of this shard), the machine is put
// back and the run is repeated with the first call from that place failing.
// After each run:
//   - the result is a failure code, unless the place is one whose failure the
//     program is allowed to pass over quietly (kQuietPlaces, with the reason);
//   - every target the machine description names holds its old or its new
//     value, never anything else;
//   - the log's new part consists of whole entries and names a failure;
//   - the remote-update agent runs again if it was paused;
//   - no temporary file, backup or run note is left behind.
//
// A place the window's start calls too (the recovery of a killed run, before
// the run) is failed twice: at its first call, where the start may pass a
// failure over because the run looks again, and at its first call in the run,
// which must fail the run.
//
// HS_FAULT_SHARD=i/n runs every n-th place starting at i; HS_FAULT_EVERY_CALL=1
// fails every call number N of the clean run instead of every place (long).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/HostSwitchApp.h"
#include "app/HostSwitchDlg.h"
#include "records/RunNote.h"
#include "support/FaultInjection.h"
#include "support/InProcessRun.h"
#include "support/SampleServer.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD kInjectedError = ERROR_IO_DEVICE;  // 0x45D, found in no clean log

// Places whose failure a run may pass over quietly: the result may stay 0
// and the log may hold no error line. Keyed "Entry in Function".
const std::map<std::string, const char*> kQuietPlaces = {
    {"CreateFileA in OpenLogIn",
     "a log folder that cannot take the log is passed over for the next one"},
    {"CreateFileA in StartOperationLog",
     "a log folder that cannot take the log is passed over for the next one"},
    {"GetTempPathA in OperationLogFolders",
     "the temporary folder is the last of the log folders, used only when the platform names it"},
    {"WideCharToMultiByte in codepage::ForLog", "only the log's copy of a shortcut text"},
    {"GetPrivateProfileStringA in ReadIniValue",
     "the profile reader answers its default when it fails; a file that can then be opened for reading "
     "holds no such key"},
    {"DeleteFileA in RemoveLeftover",
     "a temporary file beside httpd.conf that cannot be removed is removed at the next restart, logged"},
    {"GetFileAttributesA in RemoveLeftover",
     "the look-up of a temporary file that the replace already moved away; nothing is left"},
    // As the web-server target is specified: a read failure while looking
    // the directive up is an error line and counts as nothing to change.
    {"ReadFile in FilePieces::ReadPiece", "logged as an error line; the file stays as it was"},
    {"SetFilePointer in FilePieces::ReadPiece", "logged as an error line; the file stays as it was"},
    {"CreateFileA in CHttpdConf::ReplaceContents",
     "the rewritten httpd.conf is open again only until the command ends; it holds its new content"},
    {"WaitForSingleObject in RunProcessAndWait",
     "a failed wait for the launcher is tried once more before the run goes on"},
    {"GetPrivateProfileStringA in ReadCurrentServerName",
     "only the window's label shows the current name"},
    {"GetPrivateProfileStringA in CHostSwitchDlg::ShowCurrentServerName",
     "only the window's label shows the current name"},
    {"DeleteFileA in DeleteOrScheduleDelete",
     "the extracted configuration is then removed at the next restart, logged as such"},
    {"GetVersionExA in IsWindowsNT", "the system queries answer false when the version cannot be read"},
    {"GetVersionExA in IsWindows2000Server", "the system queries answer false when the version cannot be read"},
    {"GetVersionExA in IsWindowsVersion52", "the system queries answer false when the version cannot be read"},
    {"LoadLibraryA in CheckRemoteUpdateCondition", "every failure of the state check lets the change proceed"},
    {"GetProcAddress in CheckRemoteUpdateCondition", "every failure of the state check lets the change proceed"},
    {"RegOpenKeyExA in InstallDirs::Resolve", "a missing QDX folder leaves its placeholder empty"},
    {"RegQueryValueExA in InstallDirs::Resolve", "a missing QDX folder leaves its placeholder empty"},
    {"GetProcAddress in ServiceControl::WaitForState",
     "the wait's process check only matters for a service that lingers; a failed look-up counts it alive and is "
     "tried again at the next check"},
    {"WaitForSingleObject in ServiceControl::WaitForState",
     "the wait's process check only matters for a service that lingers; a failed check counts it alive"},
    {"GetSystemDirectoryA in FindSuiteLibrary",
     "the system folder is searched only after the suite's Common folder, where the library is found"},
    {"GetFileAttributesA in RemoteUpdateAgent::Pause",
     "the launcher is started all the same; its start tells whether it is there"},
    {"GetFileAttributesA in RemoteUpdateAgent::Resume",
     "the launcher is started all the same; its start tells whether it is there"},
    {"GetFileInformationByHandle in CHttpdConf::ReplaceContents",
     "the new httpd.conf is in place; only its attributes stay the default ones"},
    {"SetFileAttributesA in CHttpdConf::ReplaceContents",
     "the new httpd.conf is in place; only its attributes stay the default ones"},
    {"OpenProcess in ServiceControl::WaitForState",
     "the wait's process check only matters for a service that lingers; a process it cannot open counts alive"},
    {"ReleaseMutex in CTarnLog::Write", "the entry is written; the lock is released when its handle closes"},
    {"LoadLibraryA in ServiceControl::WaitForState",
     "the wait's process check only matters for a service that lingers; a failed look-up counts it alive and is "
     "tried again at the next check"},
    {"WSACleanup in CHgcSession::End",
     "the run's own hold on Windows Sockets, let go after its last core-database line; every line checked its "
     "own start and end of them"},
    {"CoInitialize in RunCom::Hold",
     "COM kept for the whole run (RunCom::Hold); each shortcut starts it for itself as well"},
    {"FindFirstFileA in NamesIn",
     "the look-up of the journals kept, for removing the oldest; one it misses is removed at a later run"},
    {"FindNextFileA in NamesIn",
     "the look-up of the journals kept, for removing the oldest; one it misses is removed at a later run"},
    {"FindClose in NamesIn", "the look-up of the journals kept is over; only its handle stays open until the process ends"},
    {"ReleaseMutex in ChangeLock::~ChangeLock",
     "the change is over; the machine's change lock is let go when its handle closes just after"},
    {"GetModuleFileNameA in StartValue", "only the note's start record names the program"},
    {"GetComputerNameA in ExecuteChangeRequest", "only the journal's header names the computer, for its reader"},
};

// The operation log's own calls: an entry that cannot be written moves the
// log to the next folder with a notice there, and entries written nowhere are
// shown after the run (the log's own tests check both); the main log file
// then lacks the entry, and the system log may take a notice.
const std::set<std::string> kLogFunctions = {"CTarnLog::Write",          "CTarnLog::CTarnLog",
                                             "CTarnLog::TakeLock",       "CTarnLog::Entry",
                                             "CTarnLog::KeepUnderSizeLimit", "CTarnLog::Append",
                                             "IsFileAtPath",             "CTarnLogWrapper::OutputV",
                                             "CTarnLogWrapper::WriteMain", "CTarnlogPathString::Store"};

// The thin-client settings only choose the log's memory mode; a read that
// fails means the default, wherever it is made from.
const std::set<std::string> kQuietEntries = {"GetPrivateProfileIntA"};

// Places that fail before the operation log exists: the failure shows in the
// result (and a message box), not in the log.
const std::set<std::string> kBeforeTheLog = {
    "GetEnvironmentVariableA in AddCommonFolderToPath",
};

// The product readers answer an empty value on every failure, and their
// callers then try the older layout or go on without the value: a failed
// read is quiet by design.
const std::set<std::string> kQuietFunctions = {
    "ReadRegistryString", "LocateZephClientObserved", "ReadProductInfoAt", "ZephClientLibrary::Load",
    "ZephClientLibrary::FindProductInfo", "WrapGetProductInfo", "GetZephDllPath",
};

// Places whose failure leaves a file behind on purpose.
const std::map<std::string, const char*> kLeftoverPlaces = {
    {"DeleteFileA in RemoveLeftover", "removed at the next restart, logged"},
    {"DeleteFileA in DeleteOrScheduleDelete", "removed at the next restart"},
    {"DeleteFileA in RunNote::End", "the run reports it; the next start removes the note"},
};

bool IsLogPlace(const fault::Site& site) { return kLogFunctions.count(fault::CallerFunction(site)) != 0; }

bool IsQuiet(const fault::Site& site) {
  return kQuietPlaces.count(fault::Describe(site)) != 0 || kQuietFunctions.count(fault::CallerFunction(site)) != 0 ||
         kQuietEntries.count(fault::EntryName(site.entry)) != 0 || IsLogPlace(site);
}

struct Outcome {
  DWORD result = 0;
  bool fired = false;
  fault::Site site;
};

// The calls the clean run made before its change request: the window's start.
std::size_t g_startCalls = 0;
void NoteEndOfStart() { g_startCalls = fault::Recorded().size(); }

class FaultLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new hstest::SampleServer();
    server_->Install();
    before_ = server_->Dump();
    fault::Install();
    fault::Record(true);
    const DWORD clean = hstest::RunCommandLineInProcess(hstest::SampleServer::kNewName, &NoteEndOfStart);
    fault::Record(false);
    calls_ = fault::Recorded();
    after_ = server_->Dump();
    cleanLog_ = server_->LogText();
    fault::Remove();
    ASSERT_EQ(clean, 0u) << cleanLog_;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static DWORD RunOnce() { return hstest::RunCommandLineInProcess(hstest::SampleServer::kNewName); }

  // How often the window's start called `site` before the run; 0 for a
  // place only the run calls.
  static unsigned long StartCallsOf(const fault::Site& site) {
    return static_cast<unsigned long>(std::count(calls_.begin(), calls_.begin() + g_startCalls, site));
  }
  // True when the run calls `site` after the start did.
  static bool RunCallsToo(const fault::Site& site) {
    return std::find(calls_.begin() + g_startCalls, calls_.end(), site) != calls_.end();
  }

  Outcome RunFailing(const fault::Site& site, unsigned long occurrence = 1) {
    server_->PutBack();
    const std::size_t logBefore = server_->LogText().size();
    fault::Install();
    fault::FailAtSite(site, occurrence, kInjectedError);
    Outcome outcome;
    outcome.result = RunOnce();
    outcome.fired = fault::Fired();
    outcome.site = fault::FiredSite();
    fault::Remove();
    newLog_ = server_->LogText().substr(std::min(logBefore, server_->LogText().size()));
    return outcome;
  }

  // `quiet`: the failure may leave the result 0 (a place the start calls,
  // failed there: the run looks again).
  void CheckAfterFailure(const fault::Site& site, const Outcome& outcome, bool quiet = false) {
    const std::string where = fault::Describe(site);
    if (!quiet && !IsQuiet(site)) {
      EXPECT_NE(outcome.result, 0u) << where << ": a failed call was reported as success\n" << newLog_;
      if (kBeforeTheLog.count(where) == 0) {
        EXPECT_NE(newLog_.find("\t!!\t"), std::string::npos) << where << ": no error line\n" << newLog_;
      }
    }
    EXPECT_TRUE(newLog_.empty() || (newLog_.size() >= 2 && newLog_.compare(newLog_.size() - 2, 2, "\r\n") == 0))
        << where << ": the log ends inside an entry";
    const std::vector<std::string> now = server_->Dump();
    ASSERT_EQ(now.size(), before_.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      // A failed restart may leave a service stopped; the core service is the bench's, not a target.
      if (hstest::SampleServer::IsService(now[i]) || hstest::SampleServer::IsBenchProcess(now[i])) continue;
      EXPECT_TRUE(hstest::SampleServer::OldOrNew(now[i], before_[i], after_[i]))
          << where << ": neither old nor new:\n" << now[i] << "\nold:\n" << before_[i] << "\nnew:\n" << after_[i];
    }
    EXPECT_TRUE(server_->RemoteUpdateRuns()) << where << ": the remote-update agent stays paused";
    const std::vector<std::string> leftovers = server_->Leftovers();
    if (kLeftoverPlaces.count(where) == 0 && !IsLogPlace(site)) {
      EXPECT_TRUE(leftovers.empty()) << where << ": left behind: " << leftovers.front();
    }
  }

  static std::vector<fault::Site> Shard(const std::vector<fault::Site>& all) {
    const char* spec = std::getenv("HS_FAULT_SHARD");
    int index = 0, count = 1;
    if (spec != nullptr) std::sscanf(spec, "%d/%d", &index, &count);
    // By a hash of the place's name, so that both shards split the same way
    // whatever order a run reaches the places in.
    std::vector<fault::Site> mine;
    for (const fault::Site& site : all) {
      if (count > 0 && static_cast<int>(std::hash<std::string>()(fault::Describe(site)) % count) == index) {
        mine.push_back(site);
      }
    }
    return mine;
  }

  static hstest::SampleServer* server_;
  static std::vector<std::string> before_, after_;
  static std::vector<fault::Site> calls_;
  static std::string cleanLog_;
  std::string newLog_;
};

hstest::SampleServer* FaultLoop::server_ = nullptr;
std::vector<std::string> FaultLoop::before_, FaultLoop::after_;
std::vector<fault::Site> FaultLoop::calls_;
std::string FaultLoop::cleanLog_;

TEST_F(FaultLoop, EveryPlaceFailsCleanly) {
  ASSERT_FALSE(calls_.empty());
  const std::vector<fault::Site> sites = Shard(fault::DistinctSites(calls_));
  std::printf("clean run: %zu calls that can fail, %zu places; this shard: %zu places\n", calls_.size(),
              fault::DistinctSites(calls_).size(), sites.size());
  int reached = 0;
  for (const fault::Site& site : sites) {
    const Outcome outcome = RunFailing(site);
    if (!outcome.fired) {
      std::printf("not reached: %s\n", fault::Describe(site).c_str());
      continue;
    }
    ++reached;
    const unsigned long atStart = StartCallsOf(site);
    CheckAfterFailure(site, outcome, atStart != 0);
    if (atStart != 0 && RunCallsToo(site)) {
      SCOPED_TRACE("in the run, after the start's " + std::to_string(atStart) + " calls");
      CheckAfterFailure(site, RunFailing(site, atStart + 1));
    }
  }
  std::printf("failed %d places\n", reached);
}

}  // namespace
