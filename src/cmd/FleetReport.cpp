#include "cmd/FleetReport.h"

#include <algorithm>
#include <set>

#include "cmd/Table.h"
#include "support/Mbcs.h"

namespace fleet {

namespace {

const csv::Record kHeader = {"computer", "state", "code", "meaning", "time", "changed", "failed", "log"};

constexpr int kComputerWidth = 15;
constexpr int kStateWidth = 12;  // the longest Japanese state, six double-byte characters
constexpr int kCodeWidth = 10;   // 4294967295

bool Switched(const PcResult& r) { return r.state == State::kSwitched || r.state == State::kAlready; }

// "34 / 0": the lines the run changed and those that failed, when known.
std::string Lines(const PcResult& r) { return r.changed.empty() ? std::string() : r.changed + " / " + r.failed; }

}  // namespace

StateCounts CountStates(const std::vector<PcResult>& results) {
  StateCounts counts{};
  for (const PcResult& r : results) ++counts[static_cast<std::size_t>(r.state)];
  return counts;
}

std::string CountsLine(const StateCounts& counts, Language language) {
  int total = 0;
  std::string each;
  for (State state : kCountOrder) {
    const int n = counts[static_cast<std::size_t>(state)];
    total += n;
    if (!each.empty()) each += Say(Text::kCountsSeparator, language);
    each += std::string(Say(StateText(state), language)) + " " + std::to_string(n);
  }
  return std::string(Say(Text::kPcs, language)) + ": " + std::to_string(total) + " (" + each + ")";
}

std::vector<std::string> ResultTable(const std::vector<PcResult>& results, Language language) {
  const std::vector<table::Column> columns = {{Say(Text::kComputer, language), kComputerWidth, false},
                                              {Say(Text::kState, language), kStateWidth, false},
                                              {Say(Text::kCode, language), kCodeWidth, true}};
  const std::string timeLabel = std::string(Say(Text::kTime, language)) + ": ";
  const std::string linesLabel =
      std::string(Say(Text::kChangedLines, language)) + " / " + Say(Text::kFailedLines, language) + ": ";
  const std::string logLabel = std::string(Say(Text::kLog, language)) + ": ";
  std::vector<table::Row> rows;
  for (const PcResult& r : results) {
    rows.push_back({{r.computer, Say(StateText(r.state), language), r.code},
                    {{"", Say(r.meaning, language)},
                     {timeLabel, r.time},
                     {linesLabel, Lines(r)},
                     {logLabel, r.log}}});
  }
  const std::string blockHeader = std::string(Say(Text::kMeaning, language)) + " / " + Say(Text::kTime, language) +
                                  " / " + Say(Text::kLog, language);
  return table::Format(columns, blockHeader, rows);
}

std::vector<csv::Record> ResultRecords(const std::vector<PcResult>& results) {
  std::vector<csv::Record> records = {kHeader};
  for (const PcResult& r : results) {
    records.push_back({r.computer, StateWord(r.state), r.code, Say(r.meaning, Language::kJapanese), r.time, r.changed,
                       r.failed, r.log});
  }
  return records;
}

bool EveryPcSwitched(const std::vector<PcResult>& results, const std::vector<std::string>& expected) {
  if (results.empty()) return false;
  if (expected.empty()) return std::all_of(results.begin(), results.end(), Switched);
  std::set<std::string> switched;
  for (const PcResult& r : results) {
    if (Switched(r)) switched.insert(mbcs::ToLower(r.computer));
  }
  return std::all_of(expected.begin(), expected.end(),
                     [&](const std::string& name) { return switched.count(mbcs::ToLower(name)) != 0; });
}

}  // namespace fleet
