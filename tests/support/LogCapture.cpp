/*
 * Points the process-wide log at a file in a scratch folder and reads it back as entries. The
 * reading methods build on one another: Has searches Messages, which filters Entries, which parses
 * Raw. Nothing is cached, so each of these calls reads the file afresh and sees lines written
 * since the last one.
 */
#include "support/LogCapture.h"

#include <algorithm>

#include "Testbed.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"

namespace hstest {

std::vector<LogEntry> ParseLog(const std::string& text) {
  std::vector<LogEntry> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    if (line.empty()) continue;
    // time, marker, file, line, thread, message
    std::size_t tabs[5];
    std::size_t pos = 0;
    bool ok = true;
    // Only the first five tabs separate columns, so a tab inside the message stays part of it. A
    // line with fewer, such as the second line of a message with a line break, is dropped whole.
    for (std::size_t& t : tabs) {
      t = line.find('\t', pos);
      if (t == std::string::npos) {
        ok = false;
        break;
      }
      pos = t + 1;
    }
    if (!ok) continue;
    LogEntry e;
    e.marker = line.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1);
    e.file = line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1);
    e.message = line.substr(tabs[4] + 1);
    out.push_back(e);
  }
  return out;
}

LogCapture::LogCapture(const std::string& name) {
  path_ = MakeScratchDir("log-" + name) + "\\operation.log";
  tarnlog::ResetForTests();
  TARN_LOG.Start(path_.c_str(), 4096);
}

std::string LogCapture::Raw() const { return testbed::ReadFileBytes(path_).value_or(""); }

std::vector<LogEntry> LogCapture::Entries() const { return ParseLog(Raw()); }

std::vector<std::string> LogCapture::Messages(const std::string& marker) const {
  std::vector<std::string> out;
  for (const LogEntry& e : Entries()) {
    if (marker.empty() || e.marker == marker) out.push_back(e.message);
  }
  return out;
}

bool LogCapture::Has(const std::string& marker, const std::string& message) const {
  auto m = Messages(marker);
  return std::find(m.begin(), m.end(), message) != m.end();
}

}  // namespace hstest
