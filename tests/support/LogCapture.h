// Starts the operation log on a fresh file for one test and reads it back.
#pragma once

#include <string>
#include <vector>

namespace hstest {

struct LogEntry {
  std::string marker;   // "..", "!!", "==", ...
  std::string file;     // source file column
  std::string message;  // code page 932
};

class LogCapture {
 public:
  // Forgets the process's log settings and starts the log in a scratch folder.
  explicit LogCapture(const std::string& name);
  const std::string& Path() const { return path_; }
  std::string Raw() const;
  std::vector<LogEntry> Entries() const;
  // Messages of the entries, optionally only those with one marker.
  std::vector<std::string> Messages(const std::string& marker = "") const;
  // True when `message` is the message of some entry with that marker.
  bool Has(const std::string& marker, const std::string& message) const;

 private:
  std::string path_;
};

// Splits a log file's text into entries (empty lines are skipped).
std::vector<LogEntry> ParseLog(const std::string& text);

}  // namespace hstest
