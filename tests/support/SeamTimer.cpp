/*
 * Measures platform calls by swapping the entries of os::sys for generated wrappers. Each wrapper
 * forwards to the entry saved in the shared state, then AddTime files the duration under the
 * current label and call site, along with the gap since the previous timed call. One mutex guards
 * the results, the label and the swapping, but is not held while the platform call runs. Remove
 * puts the entries back and leaves the results readable.
 */
#include "support/SeamTimer.h"

#include <windows.h>

#include <mutex>
#include <type_traits>

#include "os/Sys.h"

namespace timer {
namespace {

constexpr double kLongGapSeconds = 0.001;

struct State {
  std::mutex lock;
  os::Syscalls wrapped;  // the entries as they were at Install()
  bool installed = false;
  std::string label;  // of the calls timed now
  LONGLONG lastCallEnd = 0;  // of the last call timed
  fault::Site lastCall;
  std::vector<Gap> longGaps;
  std::map<std::string, std::map<fault::Site, SiteTime>> times;
};

State& S() {
  static State state;
  return state;
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double SecondsOf(LONGLONG ticks) {
  static const double kTicksPerSecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
  }();
  return static_cast<double>(ticks) / kTicksPerSecond;
}

// One timed call: its own time, and the time since the timed call before it
// ended (what the code did on its way to this call).
void AddTime(const fault::Site& site, LONGLONG start, LONGLONG end) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  SiteTime& time = s.times[s.label][site];
  ++time.calls;
  time.seconds += SecondsOf(end - start);
  // With calls overlapping on several threads, a start can lie before the last recorded end; that
  // is no gap. If one call ends at 5.000 s and the next starts at 5.002 s, 0.002 s is added to the
  // later site and, being at least 0.001 s, also kept as a long gap.
  if (s.lastCallEnd != 0 && start > s.lastCallEnd) {
    const double gap = SecondsOf(start - s.lastCallEnd);
    time.secondsBefore += gap;
    if (gap >= kLongGapSeconds) s.longGaps.push_back(Gap{s.lastCall, site, gap, s.label});
  }
  s.lastCallEnd = end;
  s.lastCall = site;
}

template <typename Fn>
struct Wrapper;

template <typename R, typename... A>
struct Wrapper<R(WINAPI*)(A...)> {
  template <auto Member, fault::Entry Id>
  static R WINAPI Call(A... args) {
    if constexpr (std::is_void_v<R>) {
      (S().wrapped.*Member)(args...);
    } else {
      // The return address must be taken in the wrapper itself; inside a helper it would point
      // back into the wrapper and every caller would look the same.
      const fault::Site site{Id, __builtin_return_address(0)};
      const LONGLONG start = Now();
      const R result = (S().wrapped.*Member)(args...);
      AddTime(site, start, Now());
      return result;
    }
  }
};

}  // namespace

// The calls that cannot fail (the clock, Sleep, the keyboard) are not timed.
void Install() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.installed) return;
  s.wrapped = os::sys;
  // Zero means no earlier call, so the time spent between Remove() and a new Install() isn't
  // counted as a gap.
  s.lastCallEnd = 0;
// Entries that cannot fail stay unwrapped, so time spent in Sleep shows up in the gap before the
// next timed call.
#define HS_TIME_ENTRY(name, fails)             \
  if (os::Fails::fails != os::Fails::kNever) \
    os::sys.name = &Wrapper<decltype(&::name)>::template Call<&os::Syscalls::name, fault::k##name>;
  HS_SYSCALLS(HS_TIME_ENTRY)
#undef HS_TIME_ENTRY
  s.installed = true;
}

void Remove() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The whole table is restored, which also undoes replacements made after Install(). The saved
  // copy is kept, so a call still inside a wrapper can finish through it.
  if (s.installed) os::sys = s.wrapped;
  s.installed = false;
}

void TimeUnder(const std::string& label) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.label = label;
}

std::map<fault::Site, SiteTime> Times() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::map<fault::Site, SiteTime> all;
  for (const auto& labelled : s.times) {
    for (const auto& place : labelled.second) {
      all[place.first].calls += place.second.calls;
      all[place.first].seconds += place.second.seconds;
      all[place.first].secondsBefore += place.second.secondsBefore;
    }
  }
  return all;
}

std::map<fault::Site, SiteTime> Times(const std::string& label) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  const auto labelled = s.times.find(label);
  return labelled != s.times.end() ? labelled->second : std::map<fault::Site, SiteTime>();
}

std::vector<Gap> LongGaps() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.longGaps;
}

}  // namespace timer
