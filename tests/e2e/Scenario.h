// Runs the test build of HostSwitch.exe as its own process in this prefix and
// collects what it showed and asked for.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace hstest {

struct MessageBoxRecord {
  UINT flags = 0;
  std::string caption;  // code page 932
  std::string text;     // code page 932, line breaks as they were shown
};

struct RunResult {
  bool ended = false;
  DWORD exitCode = 0;
  std::vector<MessageBoxRecord> messages;
  int restarts = 0;
};

class Scenario {
 public:
  explicit Scenario(const std::string& name);

  // Seam failures for the run ("Name=code,...") and the answer of every box.
  void FailCalls(const std::string& spec) { env_["HS_TEST_FAIL"] = spec; }
  void AnswerMessageBoxes(int answer) { env_["HS_TEST_ANSWER"] = std::to_string(answer); }
  // Any other variable of the test build (see tests/support/TestHooks.cpp); an
  // empty value removes it.
  void SetVariable(const std::string& name, const std::string& value) {
    if (value.empty()) {
      env_.erase(name);
    } else {
      env_[name] = value;
    }
  }

  // Runs HostSwitch.exe with the given command-line arguments.
  RunResult Run(const std::string& arguments = "");

  // Starts it without waiting (window mode); Finish waits for its end.
  bool Start(const std::string& arguments = "");
  RunResult Finish(DWORD timeoutMs = 60000);
  // The main window of the started program, waiting for it to appear.
  HWND MainWindow(DWORD timeoutMs = 20000) const;

  // The operation log in the scenario folder (where it goes when the suite
  // names no log folder), code page 932.
  std::string LogText() const;

  const std::string& Dir() const { return dir_; }
  std::string ExePath() const;

 private:
  RunResult Collect(bool ended, DWORD exitCode);
  void SetEnvironment(bool set);

  std::string dir_;
  std::map<std::string, std::string> env_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

}  // namespace hstest
