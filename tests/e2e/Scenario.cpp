#include "e2e/Scenario.h"

#include <sstream>

#include "Testbed.h"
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

RunResult Scenario::Run(const std::string& arguments) {
  DeleteFileA((dir_ + "\\messages.txt").c_str());
  DeleteFileA((dir_ + "\\restart.txt").c_str());
  for (const auto& kv : env_) SetEnvironmentVariableA(kv.first.c_str(), kv.second.c_str());
  auto code = testbed::RunAndWait("\"" + ExePath() + "\" " + arguments, 120000, dir_);
  for (const auto& kv : env_) SetEnvironmentVariableA(kv.first.c_str(), nullptr);

  RunResult result;
  result.ended = code.has_value();
  result.exitCode = code.value_or(0);
  result.messages = ParseMessages(testbed::ReadFileBytes(dir_ + "\\messages.txt").value_or(""));
  std::string restarts = testbed::ReadFileBytes(dir_ + "\\restart.txt").value_or("");
  for (char c : restarts) result.restarts += c == '\n' ? 1 : 0;
  return result;
}

}  // namespace hstest
