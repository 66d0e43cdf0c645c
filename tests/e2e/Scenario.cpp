/*
 * Runs the program as a child process that is steered through environment variables and reports
 * back through files in a scratch folder. Run does it all in one blocking call; Start, MainWindow
 * and Finish split it up for tests that need the window, sharing the process handle and id. Both
 * ways end in Collect, which turns the files and the exit code into a RunResult.
 */
#include "e2e/Scenario.h"

#include <sstream>

#include "Testbed.h"
#include "e2e/ConsoleRun.h"
#include "support/TestSupport.h"

namespace hstest {

namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Reads one box per line as flags|caption|text, so 16|Title|One\nTwo gives flags 16 and a text of
// two lines. Only the first two bars separate, so the text may hold more; a line with fewer is
// passed over.
std::vector<MessageBoxRecord> ParseMessages(const std::string& text) {
  std::vector<MessageBoxRecord> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t a = line.find('|');
    std::size_t b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    MessageBoxRecord r;
    r.flags = static_cast<UINT>(std::stoul(line.substr(0, a)));
    r.caption = Unescape(line.substr(a + 1, b - a - 1));
    r.text = Unescape(line.substr(b + 1));
    out.push_back(r);
  }
  return out;
}

}  // namespace

Scenario::Scenario(const std::string& name) : dir_(MakeScratchDir("e2e-" + name)) {
  env_["HS_TEST_DIR"] = dir_;
}

std::string Scenario::ExePath() const { return BinDir() + "\\testbin\\HostSwitch.exe"; }

// The variables are set in the test's own process because the child inherits a copy at its start.
// Clearing them right afterwards keeps them out of later scenarios.
void Scenario::SetEnvironment(bool set) {
  for (const auto& kv : env_) SetEnvironmentVariableA(kv.first.c_str(), set ? kv.second.c_str() : nullptr);
}

RunResult Scenario::Run(const std::string& arguments) {
  // Files left by an earlier run in this folder would otherwise be counted as this run's results.
  DeleteFileA((dir_ + "\\messages.txt").c_str());
  DeleteFileA((dir_ + "\\restart.txt").c_str());
  SetEnvironment(true);
  // Without an exit code the result has ended = false and exitCode 0, so check ended before
  // trusting a 0.
  auto code = testbed::RunAndWait("\"" + ExePath() + "\" " + arguments, 120000, dir_);
  SetEnvironment(false);
  return Collect(code.has_value(), code.value_or(0));
}

bool Scenario::Start(const std::string& arguments) {
  DeleteFileA((dir_ + "\\messages.txt").c_str());
  DeleteFileA((dir_ + "\\restart.txt").c_str());
  SetEnvironment(true);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  const bool started = StartProcess("\"" + ExePath() + "\" " + arguments, dir_, si, false, process_, processId_);
  SetEnvironment(false);
  return started;
}

RunResult Scenario::Finish(DWORD timeoutMs) {
  DWORD code = 0;
  bool ended = process_ != nullptr && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process_, &code);
  if (process_ != nullptr) {
    // A program that outlives the timeout is killed, and its run counts as not ended; what it had
    // written by then is still collected.
    if (!ended) TerminateProcess(process_, 1);
    CloseHandle(process_);
    process_ = nullptr;
  }
  return Collect(ended, code);
}

namespace {
struct FindData {
  DWORD pid;
  HWND found;
};
// Returning FALSE stops the enumeration at the first match. Asking for control 1001 passes over
// other top-level windows of the same process that lack it.
BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM param) {
  auto* data = reinterpret_cast<FindData*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Visible once its opening sequence is over.
  if (pid == data->pid && GetDlgItem(hwnd, 1001) != nullptr && IsWindowVisible(hwnd)) {
    data->found = hwnd;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// Looks every 50 ms: a timeout of 100 allows two looks, and 0 returns null without looking.
HWND Scenario::MainWindow(DWORD timeoutMs) const {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    FindData data = {processId_, nullptr};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
    if (data.found != nullptr) {
      // Answered only once the window's thread is back in its message loop,
      // that is after the opening sequence.
      SendMessageA(data.found, WM_NULL, 0, 0);
      return data.found;
    }
    Sleep(50);
  }
  return nullptr;
}

std::string Scenario::LogText() const {
  return testbed::ReadFileBytes(dir_ + "\\HostSwitchログ.TXT").value_or("");
}

RunResult Scenario::Collect(bool ended, DWORD exitCode) {
  RunResult result;
  result.ended = ended;
  result.exitCode = exitCode;
  result.messages = ParseMessages(testbed::ReadFileBytes(dir_ + "\\messages.txt").value_or(""));
  std::string restarts = testbed::ReadFileBytes(dir_ + "\\restart.txt").value_or("");
  for (char c : restarts) result.restarts += c == '\n' ? 1 : 0;
  return result;
}

}  // namespace hstest
