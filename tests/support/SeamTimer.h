// Times every call through the seam, for the benchmarks: calls and seconds per
// place (a seam entry and the address the call returns to, as the fault
// injector names places), filed under a label, and the long stretches between
// two calls.
//
//   timer::Install();                 // times from here
//   timer::TimeUnder("INI");
//   ... run ...
//   timer::Remove();
//   for (const auto& place : timer::Times("INI")) ...
//
// Install() wraps the entries as they are, so stand-ins a benchmark put into
// the seam before it are timed too; the times add up until the process ends.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/FaultInjection.h"

namespace timer {

struct SiteTime {
  unsigned long calls = 0;
  double seconds = 0;
  double secondsBefore = 0;  // since the timed call before each ended
};

// A stretch of a millisecond or more between two timed calls.
struct Gap {
  fault::Site after, before;
  double seconds = 0;
  std::string label;  // under which it was timed
};

void Install();
void Remove();  // puts the wrapped entries back
// Files the calls timed from now on under `label` ("" at first).
void TimeUnder(const std::string& label);
std::map<fault::Site, SiteTime> Times();                          // under every label
std::map<fault::Site, SiteTime> Times(const std::string& label);  // under one
std::vector<Gap> LongGaps();

}  // namespace timer
