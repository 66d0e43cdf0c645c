/*
 * Derives the views of a finished result list: counts, console lines, CSV records and a yes-or-no
 * verdict. Each function reads the list without changing it, and the views keep the order in which
 * the PCs come, so the sorting has to be done before. CountsLine is the exception that takes the
 * sums made by CountStates instead of the list. States and counts are linked by the enum's value,
 * used as an array index.
 */
#include "cmd/FleetReport.h"

#include <algorithm>
#include <set>

#include "cmd/Table.h"
#include "support/Mbcs.h"

namespace fleet {

namespace {

// The names stay in English in every language, so a program reading the CSV can rely on them.
// ResultRecords has to list its fields in this order.
const csv::Record kHeader = {"computer", "state", "code", "meaning", "time", "changed", "failed", "log"};

constexpr int kComputerWidth = 15;
constexpr int kStateWidth = 12;  // the longest Japanese state, six double-byte characters
constexpr int kCodeWidth = 10;   // 4294967295

// A PC that used the new name before the run counts as switched too. One that was undone does not.
bool Switched(const PcResult& r) { return r.state == State::kSwitched || r.state == State::kAlready; }

// "34 / 0": the lines the run changed and those that failed, when known.
std::string Lines(const PcResult& r) { return r.changed.empty() ? std::string() : r.changed + " / " + r.failed; }

}  // namespace

StateCounts CountStates(const std::vector<PcResult>& results) {
  // The braces set all counts to zero; without them they would start out undefined.
  StateCounts counts{};
  // The enum's value is the index, so the values must run from 0 to kStateCount - 1. A new state
  // needs a larger kStateCount and a place in kCountOrder.
  for (const PcResult& r : results) ++counts[static_cast<std::size_t>(r.state)];
  return counts;
}

// Adds up the total from the states it prints, so the total always equals the sum of the numbers
// in the brackets. States without a PC are listed with 0.
std::string CountsLine(const StateCounts& counts, Language language) {
  int total = 0;
  std::string each;
  for (State state : kCountOrder) {
    const int n = counts[static_cast<std::size_t>(state)];
    total += n;
    // Only between two states: `each` is still empty at the first.
    if (!each.empty()) each += Text(language, Msg::kFleetCountsSeparator);
    each += std::string(Text(language, StateText(state))) + " " + std::to_string(n);
  }
  return std::string(Text(language, Msg::kFleetPcs)) + ": " + std::to_string(total) + " (" + each + ")";
}

// Only computer, state and code become columns. The longer texts go into labelled lines that
// belong to the PC's row, so they need no column width of their own.
std::vector<std::string> ResultTable(const std::vector<PcResult>& results, Language language) {
  const std::vector<table::Column> columns = {{Text(language, Msg::kFleetComputer), kComputerWidth, false},
                                              {Text(language, Msg::kFleetState), kStateWidth, false},
                                              {Text(language, Msg::kFleetCode), kCodeWidth, true}};
  const std::string timeLabel = std::string(Text(language, Msg::kFleetTime)) + ": ";
  const std::string linesLabel =
      std::string(Text(language, Msg::kFleetChangedLines)) + " / " + Text(language, Msg::kFleetFailedLines) + ": ";
  const std::string logLabel = std::string(Text(language, Msg::kFleetLog)) + ": ";
  std::vector<table::Row> rows;
  for (const PcResult& r : results) {
    // The first list follows the order of `columns`, the second holds pairs of label and text. The
    // meaning has an empty label, as it explains itself.
    rows.push_back({{r.computer, Text(language, StateText(r.state)), r.code},
                    {{"", Text(language, r.meaning)},
                     {timeLabel, r.time},
                     {linesLabel, Lines(r)},
                     {logLabel, r.log}}});
  }
  const std::string blockHeader = std::string(Text(language, Msg::kFleetMeaning)) + " / " + Text(language, Msg::kFleetTime) +
                                  " / " + Text(language, Msg::kFleetLog);
  return table::Format(columns, blockHeader, rows);
}

// With no results the header is still there. The state is the fixed word and not its translation,
// so filters on it work in every language, while the meaning is Japanese whatever the console
// speaks.
std::vector<csv::Record> ResultRecords(const std::vector<PcResult>& results) {
  std::vector<csv::Record> records = {kHeader};
  for (const PcResult& r : results) {
    records.push_back({r.computer, StateWord(r.state), r.code, Text(Language::kJapanese, r.meaning), r.time, r.changed,
                       r.failed, r.log});
  }
  return records;
}

bool EveryPcSwitched(const std::vector<PcResult>& results, const std::vector<std::string>& expected) {
  // Needed because std::all_of is true for an empty range, and a roll-out without any PC must not
  // pass as complete.
  if (results.empty()) return false;
  if (expected.empty()) return std::all_of(results.begin(), results.end(), Switched);
  // With a list, only the PCs on it decide. If A and B are expected, A is switched, B already and
  // an unlisted C failed, the answer is true; without a list C would make it false.
  std::set<std::string> switched;
  for (const PcResult& r : results) {
    if (Switched(r)) switched.insert(mbcs::ToLower(r.computer));
  }
  // Names are compared in lower case on both sides, as the list and the record files may spell a
  // computer differently. A listed PC that has no result makes the answer false.
  return std::all_of(expected.begin(), expected.end(),
                     [&](const std::string& name) { return switched.count(mbcs::ToLower(name)) != 0; });
}

}  // namespace fleet
