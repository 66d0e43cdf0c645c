// Makes any platform call of the seam fail, in the way that call reports a
// failure, with a chosen error code: the Nth call of any kind, the Nth call of
// one kind, or the Nth call made from one place in the code. It can also
// record every call, so that a test can find the places a run calls from.
//
//   fault::Install();                       // counts from here
//   fault::FailNth(120, ERROR_IO_DEVICE);   // the 120th call that can fail
//   ... run ...
//   EXPECT_TRUE(fault::Fired());
//   fault::Remove();
//
// Install() wraps the entries as they are, so stand-ins a test put into the
// seam before it keep working behind the counter.
#pragma once

#include <windows.h>

#include "os/Sys.h"

#include <functional>
#include <string>
#include <vector>

namespace fault {

// One entry of the seam (its position in the list of calls).
using Entry = int;
constexpr Entry kAnyEntry = -1;
enum : Entry {
#define HS_ENTRY_ID(name, fails) k##name,
  HS_SYSCALLS(HS_ENTRY_ID)
#undef HS_ENTRY_ID
      kEntryCount
};

// A place in the code that calls the platform: the seam entry and the
// address the call returns to.
struct Site {
  Entry entry = kAnyEntry;
  const void* caller = nullptr;
  bool operator==(const Site& other) const { return entry == other.entry && caller == other.caller; }
  bool operator<(const Site& other) const {
    return entry != other.entry ? entry < other.entry : caller < other.caller;
  }
};

void Install();
void Remove();  // puts the wrapped entries back and forgets every plan

// The next failure (at most one per plan; the call fails once).
void FailNth(unsigned long n, DWORD error, Entry entry = kAnyEntry);
void FailAtSite(const Site& site, unsigned long occurrence, DWORD error);
// Runs `action` in place of the Nth call (the call then goes on, unless the
// action never returns, as when it ends the process).
void OnNth(unsigned long n, std::function<void()> action);

bool Fired();                 // the planned failure happened
Site FiredSite();             // where it happened
unsigned long CallCount();    // calls that can fail since Install()

void Record(bool on);         // keeps every call in order
const std::vector<Site>& Recorded();

// The first call from each site of a recorded run, in the order of the run.
std::vector<Site> DistinctSites(const std::vector<Site>& calls);

const char* EntryName(Entry entry);
Entry EntryByName(const std::string& name);  // kAnyEntry when unknown
// The function that makes the call, from the calling module's symbol table
// ("CTarnLog::Write"), or "?".
std::string CallerFunction(const Site& site);
// "CreateFileA in CTarnLog::Write".
std::string Describe(const Site& site);

}  // namespace fault
