// What one configuration line did in a run, or would do in a plan: the rows
// of HostSwitchCmd's table and CSV. The log, the console table and the CSV
// are three views of the same list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class LineOutcome {
  kChange,   // the target is (would be) rewritten
  kNone,     // nothing to change
  kFail,     // the line fails (would fail)
  kRestart,  // a service that is (would be) restarted
  kOther,    // neither
  kConflict, // undo: changed since the run, left alone
};

// "change", "none", "fail", "restart", "other", "conflict".
const char* LineOutcomeName(LineOutcome outcome);

struct LineReport {
  int line = 0;          // line number in the configuration file, from 1
  std::string kind;      // field 0: INI, INI_KCN, CONF, REG, SHORTCUT, DB, ...
  std::string target;    // file, key and value; application id and key path; service name
  std::string current;   // the value now (UTF-7 entries decoded)
  std::string next;      // the value the run writes (would write)
  LineOutcome outcome = LineOutcome::kOther;
  std::string detail;    // why for none and fail; the code a run logs
  DWORD code = 0;        // the line's result code
};

// Receives each line's report as the run or plan finishes it.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  virtual void OnLine(const LineReport& report) = 0;
};

// Collects the reports in order.
class LineCollector : public LineObserver {
 public:
  void OnLine(const LineReport& report) override { reports.push_back(report); }
  std::vector<LineReport> reports;
};
