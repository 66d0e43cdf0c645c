#include "cmd/Reports.h"

#include <climits>
#include <cstdio>

#include "support/Mbcs.h"

namespace cmd {

namespace {

const std::vector<table::Column> kLineColumns = {{"line", 4, true}, {"kind", 11, false}, {"outcome", 7, false}};
// An undo's outcome may be "conflict".
const std::vector<table::Column> kUndoColumns = {{"line", 4, true}, {"kind", 11, false}, {"outcome", 8, false}};
constexpr char kLineBlockHeader[] = "target / current / new / detail";
const csv::Record kLineHeader = {"line", "kind", "target", "current", "new", "outcome", "detail"};

const std::vector<table::Column> kAuditColumns = {{"kind", 8, false}, {"covered", 7, false}};
constexpr char kAuditBlockHeader[] = "place / location / value";
const csv::Record kAuditHeader = {"place", "kind", "location", "value", "covered"};

constexpr unsigned long kMillisecondsPerSecond = 1000;
constexpr unsigned long kTenthsPerSecond = 10;

std::string Count(int n, const char* what) { return std::to_string(n) + " " + what; }

std::string Other(const OutcomeCounts& c) { return c.other != 0 ? ", " + Count(c.other, "other") : std::string(); }

}  // namespace

std::string FitToConsole(const std::string& text) {
  std::string lines;
  for (const std::string& line : table::Wrap(mbcs::Visible(text), table::kLineWidth, INT_MAX)) {
    if (!lines.empty()) lines += "\r\n";
    lines += line;
  }
  return lines;
}

namespace {

std::vector<std::string> ReportTable(const std::vector<table::Column>& columns, const std::vector<LineReport>& reports) {
  std::vector<table::Row> rows;
  for (const LineReport& r : reports) {
    rows.push_back({{std::to_string(r.line), r.kind, LineOutcomeName(r.outcome)},
                    {{"", r.target}, {"current: ", r.current}, {"new:     ", r.next}, {"detail:  ", r.detail}}});
  }
  return table::Format(columns, kLineBlockHeader, rows);
}

}  // namespace

std::vector<std::string> LineTable(const std::vector<LineReport>& reports) { return ReportTable(kLineColumns, reports); }

std::vector<std::string> UndoTable(const std::vector<LineReport>& reports) { return ReportTable(kUndoColumns, reports); }

std::vector<std::string> AuditTable(const std::vector<AuditFinding>& findings) {
  std::vector<table::Row> rows;
  for (const AuditFinding& f : findings) {
    rows.push_back({{f.kind, CoverageName(f.covered)}, {{"", f.place}, {"location: ", f.location}, {"value:    ", f.value}}});
  }
  return table::Format(kAuditColumns, kAuditBlockHeader, rows);
}

std::vector<csv::Record> LineRecords(const std::vector<LineReport>& reports) {
  std::vector<csv::Record> records = {kLineHeader};
  for (const LineReport& r : reports) {
    records.push_back({std::to_string(r.line), r.kind, r.target, r.current, r.next, LineOutcomeName(r.outcome), r.detail});
  }
  return records;
}

std::vector<csv::Record> AuditRecords(const std::vector<AuditFinding>& findings) {
  std::vector<csv::Record> records = {kAuditHeader};
  for (const AuditFinding& f : findings) records.push_back({f.place, f.kind, f.location, f.value, CoverageName(f.covered)});
  return records;
}

OutcomeCounts CountOutcomes(const std::vector<LineReport>& reports) {
  OutcomeCounts counts;
  for (const LineReport& r : reports) {
    switch (r.outcome) {
      case LineOutcome::kChange: ++counts.change; break;
      case LineOutcome::kNone: ++counts.none; break;
      case LineOutcome::kFail: ++counts.fail; break;
      case LineOutcome::kRestart: ++counts.restart; break;
      default: ++counts.other; break;
    }
  }
  return counts;
}

std::string PlanSummary(const std::string& name, const OutcomeCounts& c) {
  return FitToConsole(name + ": " + Count(c.change, "to change") + ", " + Count(c.none, "unchanged") + ", " +
                 Count(c.fail, "would fail") + ", " + Count(c.restart, "services to restart") + Other(c));
}

std::string RunSummary(const std::string& name, const OutcomeCounts& c, unsigned long milliseconds) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%lu.%lu s", milliseconds / kMillisecondsPerSecond,
                milliseconds % kMillisecondsPerSecond / (kMillisecondsPerSecond / kTenthsPerSecond));
  return FitToConsole(name + ": " + Count(c.change, "changed") + ", " + Count(c.none, "unchanged") + ", " +
                 Count(c.fail, "failed") + ", " + Count(c.restart, "services restarted") + Other(c) + ", " + seconds);
}

std::string UndoTitle(const std::string& run, const std::string& oldName, const std::string& newName) {
  return FitToConsole("Undo of the run " + run + " (" + oldName + " -> " + newName + ")");
}

std::string UndoSummary(const std::string& run, int restored, int unchanged, int conflicts, int failed, bool plan) {
  return FitToConsole(run + ": " + Count(restored, plan ? "to restore" : "restored") + ", " +
                      Count(unchanged, "unchanged") + ", " + Count(conflicts, "conflicts") + ", " +
                      Count(failed, plan ? "would fail" : "failed"));
}

namespace {

std::string RunListRow(const std::string& run, const std::string& oldName, const std::string& newName,
                       const std::string& lines, const std::string& state) {
  char text[512];
  std::snprintf(text, sizeof text, "%-20s %-16s %-16s %5s  %s", mbcs::Visible(run).c_str(),
                mbcs::Visible(oldName).c_str(), mbcs::Visible(newName).c_str(), lines.c_str(), state.c_str());
  return text;
}

}  // namespace

std::string RunListHeader() { return RunListRow("run (start time)", "old name", "new name", "lines", "state"); }

std::string RunListLine(const std::string& run, const std::string& oldName, const std::string& newName, int lines,
                        const std::string& state) {
  return RunListRow(run, oldName, newName, std::to_string(lines), state);
}

std::string AuditSummary(const std::string& name, const std::vector<AuditFinding>& findings) {
  int covered = 0, uncovered = 0, failed = 0;
  for (const AuditFinding& f : findings) {
    (f.covered == Coverage::kYes ? covered : f.covered == Coverage::kNo ? uncovered : failed) += 1;
  }
  return FitToConsole(std::to_string(covered + uncovered) + " places hold " + name + ": " + Count(covered, "covered") + ", " +
                 Count(uncovered, "not covered") + ", " + Count(failed, "unreadable"));
}

}  // namespace cmd
