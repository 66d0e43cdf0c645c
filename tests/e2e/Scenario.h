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

  // Runs HostSwitch.exe with the given command-line arguments.
  RunResult Run(const std::string& arguments = "");

  const std::string& Dir() const { return dir_; }
  std::string ExePath() const;

 private:
  std::string dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace hstest
