// The views of a roll-out's results: the counts per state, the console table,
// the CSV records and the verdict that becomes the exit code.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cmd/Csv.h"
#include "cmd/FleetRecords.h"

namespace fleet {

// The states in the order the guide names them, which the counts follow.
inline constexpr State kCountOrder[kStateCount] = {State::kSwitched, State::kAlready, State::kFailed,
                                                   State::kRunning,  State::kUndone,  State::kWaiting};

// How many PCs are in each state, indexed by State.
using StateCounts = std::array<int, kStateCount>;
StateCounts CountStates(const std::vector<PcResult>& results);

// "PCs: 5 (switched 2, already 1, failed 1, running 0, undone 0, waiting 1)"
std::string CountsLine(const StateCounts& counts, Language language);

// The table's lines, ready to print.
std::vector<std::string> ResultTable(const std::vector<PcResult>& results, Language language);

// The CSV records, the header first; the meaning in Japanese.
std::vector<csv::Record> ResultRecords(const std::vector<PcResult>& results);

// True when there is at least one PC and every expected PC (every PC when
// `expected` is empty) switched or used the new name already.
bool EveryPcSwitched(const std::vector<PcResult>& results, const std::vector<std::string>& expected);

}  // namespace fleet
