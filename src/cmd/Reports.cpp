/*
 * Turns the engine's results into what the console and the CSV file show. Tables are built for
 * reading: words come from the message texts in the chosen language, values pass through the Shown
 * helpers, and each row has a few short columns with a labelled block for the long values. CSV
 * records carry the plain field values under fixed headers, so they do not depend on the language.
 * Summaries and titles are single messages filled with counts and wrapped to the console. Nothing
 * here prints or writes a file; the functions return text, lines or records to the caller.
 */
#include "cmd/Reports.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "cmd/EngineWords.h"
#include "support/Mbcs.h"

namespace cmd {

namespace {

// The widths that the data of a column needs, whatever the language.
constexpr int kLineNumberWidth = 4;  // line numbers up to 9999
constexpr int kKindWidth = 11;       // the longest kind word, "DB_UTF7_ZUR"
constexpr int kPlaceKindWidth = 8;   // the longest kind of place, "SHORTCUT"
constexpr char kLabelEnd[] = ": ";
constexpr char kHeaderJoint[] = " / ";

// The outcomes a change (plan or run) has, and those an undo has.
const std::vector<LineOutcome> kChangeOutcomes = {LineOutcome::kChange, LineOutcome::kNone, LineOutcome::kFail,
                                                  LineOutcome::kRestart, LineOutcome::kOther};
// These lists serve to size the outcome column, so their order has no effect. An outcome left out
// of its list could still be shown, but its word might be wider than the column.
const std::vector<LineOutcome> kUndoOutcomes = {LineOutcome::kChange, LineOutcome::kNone, LineOutcome::kFail,
                                                LineOutcome::kConflict};
const Coverage kCoverages[] = {Coverage::kYes, Coverage::kNo, Coverage::kFail};

// The order must match the fields that LineRecords pushes. The names stay the same in each
// language, so a script can look a column up by name.
const csv::Record kLineHeader = {"line", "kind", "target", "current", "new", "outcome", "detail"};
// Matches the order of fields in AuditRecords.
const csv::Record kAuditHeader = {"place", "kind", "location", "value", "covered"};

constexpr unsigned long kMillisecondsPerSecond = 1000;
constexpr unsigned long kTenthsPerSecond = 10;

std::string Number(int n) { return std::to_string(n); }

// A column as wide as its header, each word that may stand in it, and `width`.
table::Column WordColumn(const std::string& header, int width, const std::vector<std::string>& words = {},
                         bool alignRight = false) {
  // The widest of the three wins: a minimum of 0, a header 7 columns wide and words of 6 and 9
  // give 9. Widths are display columns, not bytes or characters.
  width = std::max(width, table::DisplayWidth(header));
  for (const std::string& word : words) width = std::max(width, table::DisplayWidth(word));
  return {header, width, alignRight};
}

// "current: ", "new:     ": each label followed by ": " and padded to the longest.
std::vector<std::string> Labels(const std::vector<std::string>& words) {
  int width = 0;
  for (const std::string& word : words) width = std::max(width, table::DisplayWidth(word));
  std::vector<std::string> labels;
  for (const std::string& word : words) {
    // The padding is never negative, as width is the maximum over the same words. For "current"
    // (7) and "new" (3) the second label gets 4 extra spaces after its ": ".
    labels.push_back(word + kLabelEnd + std::string(static_cast<std::size_t>(width - table::DisplayWidth(word)), ' '));
  }
  return labels;
}

// "target / current / new / detail"
std::string BlockHeader(const std::vector<std::string>& words) {
  std::string header;
  // The joint goes in front of each word but the first, which finds the header still empty.
  for (const std::string& word : words) header += (header.empty() ? "" : kHeaderJoint) + word;
  return header;
}

std::string OutcomeWord(Language language, LineOutcome outcome) {
  // A value without a case of its own is shown with the word for other outcomes.
  switch (outcome) {
    case LineOutcome::kChange: return Text(language, Msg::kOutcomeChange);
    case LineOutcome::kNone: return Text(language, Msg::kOutcomeNone);
    case LineOutcome::kFail: return Text(language, Msg::kOutcomeFail);
    case LineOutcome::kRestart: return Text(language, Msg::kOutcomeRestart);
    case LineOutcome::kConflict: return Text(language, Msg::kOutcomeConflict);
    default: return Text(language, Msg::kOutcomeOther);
  }
}

std::string CoverageWord(Language language, Coverage coverage) {
  switch (coverage) {
    case Coverage::kYes: return Text(language, Msg::kCoveredYes);
    case Coverage::kNo: return Text(language, Msg::kCoveredNo);
    default: return Text(language, Msg::kCoveredFail);
  }
}

// The table of a plan, run or undo; `undo` shows the undo's outcomes and details.
std::vector<std::string> ReportTable(Language language, const std::vector<LineReport>& reports, bool undo) {
  // Gathers the words of the outcomes this kind of table can have, so the column is equally wide
  // whether or not each of them occurs in the reports.
  std::vector<std::string> outcomeWords;
  for (LineOutcome outcome : undo ? kUndoOutcomes : kChangeOutcomes) {
    outcomeWords.push_back(OutcomeWord(language, outcome));
  }
  const std::vector<table::Column> columns = {WordColumn(Text(language, Msg::kHeadLine), kLineNumberWidth, {}, true),
                                              WordColumn(Text(language, Msg::kHeadKind), kKindWidth),
                                              WordColumn(Text(language, Msg::kHeadOutcome), 0, outcomeWords)};
  const std::vector<std::string> words = {Text(language, Msg::kWordTarget), Text(language, Msg::kWordCurrent),
                                          Text(language, Msg::kWordNew), Text(language, Msg::kWordDetail)};
  // The target, words[0], gets no label because it opens the block; labels[0] to labels[2]
  // therefore belong to current, new and detail.
  const std::vector<std::string> labels = Labels({words[1], words[2], words[3]});
  std::vector<table::Row> rows;
  for (const LineReport& r : reports) {
    const std::string detail = undo ? ShownUndoDetail(language, r) : r.detail;
    // The first list fills the columns in the order set above: line, kind, outcome. The second is
    // the block below them, in the order that the block's header announces.
    rows.push_back({{Number(r.line), r.kind, OutcomeWord(language, r.outcome)},
                    {{"", r.target},
                     {labels[0], ShownValue(language, r.current)},
                     {labels[1], ShownValue(language, r.next)},
                     {labels[2], detail}}});
  }
  return table::Format(columns, BlockHeader(words), rows);
}

// A summary's count of lines of another outcome: "" when there are none.
std::string Other(Language language, const OutcomeCounts& c) {
  return c.other != 0 ? Text(language, Msg::kOtherCount, {{"count", Number(c.other)}}) : std::string();
}

Args CountArgs(const std::string& name, const OutcomeCounts& c, Language language) {
  // Shared by the plan and run summaries, so both messages can use the same placeholders;
  // RunSummary adds the seconds.
  return {{"name", name},
          {"change", Number(c.change)},
          {"none", Number(c.none)},
          {"fail", Number(c.fail)},
          {"restart", Number(c.restart)},
          {"other", Other(language, c)}};
}

}  // namespace

std::string FitToConsole(const std::string& text) {
  std::string lines;
  // The text is made visible before it is wrapped, so the widths are measured on what the console
  // will show.
  for (const std::string& line : table::Wrap(mbcs::Visible(text), table::kLineWidth, INT_MAX)) {
    // Line ends go between the lines and not after the last one; the caller adds the final CR LF.
    if (!lines.empty()) lines += "\r\n";
    lines += line;
  }
  return lines;
}

std::vector<std::string> LineTable(Language language, const std::vector<LineReport>& reports) {
  return ReportTable(language, reports, false);
}

std::vector<std::string> UndoTable(Language language, const std::vector<LineReport>& reports) {
  return ReportTable(language, reports, true);
}

// Has the same shape as the table of a change, but a finding is a place rather than a
// configuration line, so there is no line number and no outcome, just the kind and the coverage.
std::vector<std::string> AuditTable(Language language, const std::vector<AuditFinding>& findings) {
  std::vector<std::string> coverageWords;
  for (Coverage coverage : kCoverages) coverageWords.push_back(CoverageWord(language, coverage));
  const std::vector<table::Column> columns = {WordColumn(Text(language, Msg::kHeadKind), kPlaceKindWidth),
                                              WordColumn(Text(language, Msg::kHeadCovered), 0, coverageWords)};
  const std::vector<std::string> words = {Text(language, Msg::kWordPlace), Text(language, Msg::kWordLocation),
                                          Text(language, Msg::kWordValue)};
  // The place opens the block without a label, so labels[0] is the location and labels[1] the
  // value.
  const std::vector<std::string> labels = Labels({words[1], words[2]});
  std::vector<table::Row> rows;
  for (const AuditFinding& f : findings) {
    rows.push_back({{f.kind, CoverageWord(language, f.covered)},
                    {{"", ShownPlace(language, f)},
                     {labels[0], ShownLocation(language, f)},
                     {labels[1], ShownAuditValue(language, f)}}});
  }
  return table::Format(columns, BlockHeader(words), rows);
}

std::vector<csv::Record> LineRecords(const std::vector<LineReport>& reports) {
  // The header is there even without reports. Commands that find nothing to do rely on this to
  // write a CSV file with its heading and no lines.
  std::vector<csv::Record> records = {kLineHeader};
  for (const LineReport& r : reports) {
    // Takes the values as they are, not through ShownValue as the table does, and LineOutcomeName
    // needs no language.
    records.push_back({Number(r.line), r.kind, r.target, r.current, r.next, LineOutcomeName(r.outcome), r.detail});
  }
  return records;
}

std::vector<csv::Record> AuditRecords(const std::vector<AuditFinding>& findings) {
  std::vector<csv::Record> records = {kAuditHeader};
  for (const AuditFinding& f : findings) records.push_back({f.place, f.kind, f.location, f.value, CoverageName(f.covered)});
  return records;
}

// Puts each report in exactly one count, so the five counts add up to the number of reports. A
// conflict falls under other here; an undo brings its own counts instead of using this function.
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

std::string PlanSummary(Language language, const std::string& name, const OutcomeCounts& c) {
  return FitToConsole(Text(language, Msg::kPlanSummary, CountArgs(name, c, language)));
}

std::string RunSummary(Language language, const std::string& name, const OutcomeCounts& c, unsigned long milliseconds) {
  char seconds[32];
  // Cuts to tenths without rounding: 12345 ms gives 12 and 345 / 100 = 3, so "12.3", while 1990 ms
  // gives "1.9" and 59 ms gives "0.0".
  std::snprintf(seconds, sizeof seconds, "%lu.%lu", milliseconds / kMillisecondsPerSecond,
                milliseconds % kMillisecondsPerSecond / (kMillisecondsPerSecond / kTenthsPerSecond));
  Args args = CountArgs(name, c, language);
  args.push_back({"seconds", seconds});
  return FitToConsole(Text(language, Msg::kRunSummary, args));
}

std::string UndoTitle(Language language, const std::string& run, const std::string& oldName,
                      const std::string& newName) {
  return FitToConsole(Text(language, Msg::kUndoTitle, {{"run", run}, {"old", oldName}, {"new", newName}}));
}

std::string UndoSummary(Language language, const std::string& run, int restored, int unchanged, int conflicts,
                        int failed, bool plan) {
  // Both messages receive the same arguments; the plan's one words them as what would happen.
  return FitToConsole(Text(language, plan ? Msg::kUndoPlanSummary : Msg::kUndoSummary,
                           {{"run", run},
                            {"restored", Number(restored)},
                            {"unchanged", Number(unchanged)},
                            {"conflicts", Number(conflicts)},
                            {"failed", Number(failed)}}));
}

namespace {

// Padded by bytes, which in code page 932 are the columns a text takes.
std::string RunListRow(const std::string& run, const std::string& oldName, const std::string& newName,
                       const std::string& lines, const std::string& state) {
  // snprintf stops at the end of this buffer and still terminates the text, so a very long row is
  // cut instead of overrunning it.
  char text[512];
  // The widths are minimums: a name longer than 16 bytes is not shortened but pushes the rest of
  // its row to the right. With no overlong value the state starts after 62 columns.
  std::snprintf(text, sizeof text, "%-20s %-16s %-16s %5s  %s", mbcs::Visible(run).c_str(),
                mbcs::Visible(oldName).c_str(), mbcs::Visible(newName).c_str(), lines.c_str(), state.c_str());
  return text;
}

}  // namespace

std::string RunListHeader(Language language) {
  // Goes through the same row function as the runs, which keeps headings and values aligned. That
  // is why the line count is passed as text: here its place is taken by a word.
  return RunListRow(Text(language, Msg::kListRun), Text(language, Msg::kListOldName),
                    Text(language, Msg::kListNewName), Text(language, Msg::kListLines),
                    Text(language, Msg::kListState));
}

std::string RunListLine(const std::string& run, const std::string& oldName, const std::string& newName, int lines,
                        const std::string& state) {
  return RunListRow(run, oldName, newName, Number(lines), state);
}

std::string AuditSummary(Language language, const std::string& name, const std::vector<AuditFinding>& findings) {
  // Sorts the findings into three counts, with each coverage other than yes and no going to
  // failed.
  int covered = 0, uncovered = 0, failed = 0;
  for (const AuditFinding& f : findings) {
    (f.covered == Coverage::kYes ? covered : f.covered == Coverage::kNo ? uncovered : failed) += 1;
  }
  // The count given in the message leaves the failed ones out: 3 covered, 2 uncovered and 1 failed
  // are reported as 5 with 1 failed, although there are 6 findings.
  return FitToConsole(Text(language, Msg::kAuditSummary,
                           {{"name", name},
                            {"count", Number(covered + uncovered)},
                            {"covered", Number(covered)},
                            {"uncovered", Number(uncovered)},
                            {"failed", Number(failed)}}));
}

}  // namespace cmd
