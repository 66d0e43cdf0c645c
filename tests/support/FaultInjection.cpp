/*
 * Makes a chosen system call fail, or runs an action just before it, by wrapping the entries of
 * os::sys. Install() saves the table and puts in the wrappers; each wrapped call asks Decide(),
 * which counts it and compares it with the single current plan, and then gets a made-up failure or
 * goes on to the saved entry. Install() also forgets the plan, so a plan is set after it. Recorded
 * call sites can be fed to FailAtSite(). The second half turns a site's return address into a
 * function name by reading the symbol table in the module's file.
 */
#include "support/FaultInjection.h"

#include <cxxabi.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <mutex>
#include <type_traits>

#include "os/Sys.h"

namespace fault {
namespace {

// EntryName() indexes this array by Entry, so the names must stand in the order of the entry
// numbers.
const char* const kEntryNames[] = {
#define HS_ENTRY_NAME(name, fails) #name,
    HS_SYSCALLS(HS_ENTRY_NAME)
#undef HS_ENTRY_NAME
};

struct Plan {
  enum Kind { kNone, kNth, kAtSite, kAction } kind = kNone;
  unsigned long n = 0;  // the Nth call (of `site.entry`, or of any) or the Nth at the site
  Site site;
  DWORD error = 0;
  std::function<void()> action;
};

// The counters run from the last Install() or Remove(); setting a new plan does not reset them.
struct State {
  std::recursive_mutex lock;
  os::Syscalls wrapped;  // the entries as they were at Install()
  bool installed = false;
  Plan plan;
  bool fired = false;
  Site firedSite;
  unsigned long calls = 0;
  unsigned long entryCalls[kEntryCount] = {};
  std::map<Site, unsigned long> siteCalls;
  bool recording = false;
  std::vector<Site> recorded;
};

State& S() {
  static State state;
  return state;
}

// Counts one call; returns the error the call is to fail with, or 0.
DWORD Decide(Entry entry, const void* caller) {
  State& s = S();
  // The action is copied out and run after the lock is released, so it may make wrapped calls or
  // set a new plan without destroying the function that is running.
  std::function<void()> action;
  DWORD error = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const Site site{entry, caller};
    ++s.calls;
    const unsigned long ofEntry = ++s.entryCalls[entry];
    unsigned long atSite = 0;
    // A site is counted only while the plan names it.
    if (s.plan.kind == Plan::kAtSite && s.plan.site == site) atSite = ++s.siteCalls[site];
    if (s.recording) s.recorded.push_back(site);
    // A plan fires once: with FailNth(3, ...) the third call fails and the fourth goes through,
    // though it is still counted and recorded.
    if (s.fired) return 0;
    const Plan& p = s.plan;
    bool hit = false;
    switch (p.kind) {
      case Plan::kNone: break;
      // The entry must be compared too, because ofEntry belongs to the current call: a plan for
      // the third CreateFileA would otherwise also hit the third call of another entry.
      case Plan::kNth: hit = (p.site.entry == kAnyEntry ? s.calls : ofEntry) == p.n && (p.site.entry == kAnyEntry || p.site.entry == entry); break;
      case Plan::kAtSite: hit = atSite == p.n; break;
      case Plan::kAction: hit = s.calls == p.n; break;
    }
    if (!hit) return 0;
    s.fired = true;
    s.firedSite = site;
    if (p.kind == Plan::kAction) {
      action = p.action;
    } else {
      error = p.error;
    }
  }
  // The error stays 0 here, so the real call follows the action. Since fired is already set,
  // wrapped calls made by the action do not start it again.
  if (action) action();
  return error;
}

// Builds the value by which a function of this kind reports failure. The pointer branches let the
// template compile for each return type.
template <typename R>
R FailureValue(os::Fails how, DWORD error) {
  SetLastError(error);
  switch (how) {
    case os::Fails::kAllOnes:
      if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<intptr_t>(-1));
      } else {
        return static_cast<R>(-1);
      }
    case os::Fails::kCode:
      if constexpr (std::is_pointer_v<R>) {
        return nullptr;
      } else {
        return static_cast<R>(error);
      }
    case os::Fails::kHresult:
      if constexpr (std::is_pointer_v<R>) {
        return nullptr;
      } else {
        // Error 5, for example, becomes 0x80070005.
        return static_cast<R>(HRESULT_FROM_WIN32(error));
      }
    default:
      return R{};
  }
}

template <typename Fn>
struct Wrapper;

template <typename R, typename... A>
struct Wrapper<R(WINAPI*)(A...)> {
  // One static function is made per entry, so its address has exactly the entry's type and fits
  // the table.
  template <auto Member, Entry Id, os::Fails How>
  static R WINAPI Call(A... args) {
    // The return address has to be read here, where it lies in the code that made the call; inside
    // Decide() it would lie in this wrapper.
    if (const DWORD error = Decide(Id, __builtin_return_address(0))) {
      if constexpr (Id == kGetPrivateProfileStringA) {
        // The profile reader gives its default back when it fails.
        const auto call = std::tuple<A...>(args...);
        const char* fallback = std::get<2>(call);
        auto buffer = std::get<3>(call);
        const auto size = std::get<4>(call);
        if (buffer != nullptr && size > 0) {
          // Copies at most size - 1 characters and a NUL: the default "abcdef" with size 4 gives
          // "abc" and the result 3. A null buffer or zero size takes the general failure below.
          lstrcpynA(buffer, fallback != nullptr ? fallback : "", static_cast<int>(size));
          SetLastError(error);
          return static_cast<R>(lstrlenA(buffer));
        }
      }
      return FailureValue<R>(How, error);
    }
    return (S().wrapped.*Member)(args...);
  }
};

// The caller holds the lock. The recording flag is left as it is, but the list of recorded calls
// is emptied.
void ForgetPlan() {
  State& s = S();
  s.plan = Plan{};
  s.fired = false;
  s.firedSite = Site{};
  s.calls = 0;
  for (auto& n : s.entryCalls) n = 0;
  s.siteCalls.clear();
  s.recorded.clear();
}

}  // namespace

void Install() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // A second Install() only resets the plan and counters. Saving the table again would save the
  // wrappers, which would then call themselves.
  if (!s.installed) {
    s.wrapped = os::sys;
#define HS_WRAP_ENTRY(name, fails)                                                        \
  if (os::Fails::fails != os::Fails::kNever)                                             \
    os::sys.name = &Wrapper<decltype(&::name)>::template Call<&os::Syscalls::name, k##name, \
                                                              os::Fails::fails>;
    // Entries marked kNever keep their function, so their calls are neither counted nor recorded.
    HS_SYSCALLS(HS_WRAP_ENTRY)
#undef HS_WRAP_ENTRY
    s.installed = true;
  }
  ForgetPlan();
}

void Remove() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.installed) {
    // The whole table goes back, undoing changes others made to it after Install(), so
    // replacements must be removed in reverse order.
    os::sys = s.wrapped;
    s.installed = false;
  }
  s.recording = false;
  ForgetPlan();
}

// n counts from Install(), not from this call: after five calls, FailNth(6, ...) hits the next
// one.
void FailNth(unsigned long n, DWORD error, Entry entry) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.plan = Plan{};
  s.plan.kind = Plan::kNth;
  s.plan.n = n;
  s.plan.site.entry = entry;
  s.plan.error = error;
  s.fired = false;
}

void FailAtSite(const Site& site, unsigned long occurrence, DWORD error) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.plan = Plan{};
  s.plan.kind = Plan::kAtSite;
  s.plan.n = occurrence;
  s.plan.site = site;
  s.plan.error = error;
  s.fired = false;
}

void OnNth(unsigned long n, std::function<void()> action) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.plan = Plan{};
  s.plan.kind = Plan::kAction;
  s.plan.n = n;
  s.plan.action = std::move(action);
  s.fired = false;
}

bool Fired() { return S().fired; }
Site FiredSite() { return S().firedSite; }
unsigned long CallCount() { return S().calls; }

void Record(bool on) {
  std::lock_guard<std::recursive_mutex> guard(S().lock);
  S().recording = on;
}

// This refers to the live list, which later calls extend and Install() or Remove() empties; copy
// it to keep it.
const std::vector<Site>& Recorded() { return S().recorded; }

// Keeps the first occurrence of each site, in call order; the map only tells whether a site is
// new.
std::vector<Site> DistinctSites(const std::vector<Site>& calls) {
  std::vector<Site> sites;
  std::map<Site, bool> seen;
  for (const Site& site : calls) {
    if (seen.emplace(site, true).second) sites.push_back(site);
  }
  return sites;
}

const char* EntryName(Entry entry) {
  return entry >= 0 && entry < kEntryCount ? kEntryNames[entry] : "any call";
}

// An unknown name gives kAnyEntry, which FailNth() takes as a plan for any entry.
Entry EntryByName(const std::string& name) {
  for (Entry e = 0; e < kEntryCount; ++e) {
    if (name == kEntryNames[e]) return e;
  }
  return kAnyEntry;
}

namespace {

// The function symbols of one module, from its COFF symbol table: start
// address (relative to the module) and demangled name, sorted.
using SymbolTable = std::vector<std::pair<uintptr_t, std::string>>;

// A read past the end gives 0, so a short or unreadable file ends in an empty symbol table.
template <typename T>
T ReadAt(const std::string& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string Demangle(const std::string& name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (plain == nullptr) return name;
  std::string text = plain;
  std::free(plain);
  return text;
}

SymbolTable ReadSymbols(const std::string& path) {
  SymbolTable table;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto peOffset = ReadAt<uint32_t>(bytes, 0x3c);
  // The 32-bit value at 0x3c leads to the 4-byte PE signature, and the file header follows it.
  const std::size_t fileHeader = peOffset + 4;
  const auto sectionCount = ReadAt<uint16_t>(bytes, fileHeader + 2);
  const auto symbolTable = ReadAt<uint32_t>(bytes, fileHeader + 8);
  const auto symbolCount = ReadAt<uint32_t>(bytes, fileHeader + 12);
  const auto optionalSize = ReadAt<uint16_t>(bytes, fileHeader + 16);
  const std::size_t sections = fileHeader + 20 + optionalSize;
  constexpr std::size_t kSectionHeaderSize = 40, kSymbolSize = 18;
  constexpr uint16_t kFunctionType = 0x20;
  if (symbolTable == 0) return table;
  // The string table follows the last symbol directly, and long names are offsets from its start.
  const std::size_t strings = symbolTable + symbolCount * kSymbolSize;
  for (uint32_t i = 0; i < symbolCount; ++i) {
    const std::size_t at = symbolTable + i * kSymbolSize;
    const auto section = ReadAt<int16_t>(bytes, at + 12);
    const auto type = ReadAt<uint16_t>(bytes, at + 14);
    const auto auxCount = ReadAt<uint8_t>(bytes, at + 17);
    // Section numbers count from 1; zero and negative ones mark symbols that lie in no section.
    if (type == kFunctionType && section > 0 && section <= sectionCount) {
      std::string name;
      if (ReadAt<uint32_t>(bytes, at) == 0) {
        const std::size_t offset = strings + ReadAt<uint32_t>(bytes, at + 4);
        if (offset < bytes.size()) name = bytes.c_str() + offset;
      } else {
        // A short name fills up to 8 bytes in place and has no NUL when it uses all of them.
        name.assign(bytes.data() + at, strnlen(bytes.data() + at, 8));
      }
      // Symbol values are relative to their section: a section at 0x1000 and a value of 0x2f0 give
      // 0x12f0.
      const auto sectionRva = ReadAt<uint32_t>(bytes, sections + (section - 1) * kSectionHeaderSize + 12);
      table.emplace_back(sectionRva + ReadAt<uint32_t>(bytes, at + 8), Demangle(name));
    }
    // Auxiliary records are included in the symbol count and would be misread as symbols if not
    // skipped.
    i += auxCount;
  }
  std::sort(table.begin(), table.end());
  return table;
}

// The name of the function that holds `offset`, without its parameters.
std::string FunctionAt(const std::string& modulePath, uintptr_t offset) {
  static std::map<std::string, SymbolTable> tables;
  auto found = tables.find(modulePath);
  if (found == tables.end()) found = tables.emplace(modulePath, ReadSymbols(modulePath)).first;
  const SymbolTable& table = found->second;
  // Finds the first function that starts after the offset; the one before it holds it. With starts
  // 0x1000 and 0x1200, offset 0x1100 gives the one at 0x1000.
  auto it = std::upper_bound(table.begin(), table.end(), std::make_pair(offset, std::string()),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  if (it == table.begin()) return "?";
  std::string name = std::prev(it)->second;
  const std::string anonymous = "(anonymous namespace)::";
  // This must run before the cut at the first parenthesis, because the removed text contains one
  // itself.
  for (std::size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
  const std::size_t paren = name.find('(');
  if (paren != std::string::npos) name.erase(paren);
  const std::size_t tag = name.find("[abi:");  // the return type's ABI tag
  if (tag != std::string::npos) name.erase(tag);
  return name;
}

}  // namespace

std::string CallerFunction(const Site& site) {
  HMODULE module = nullptr;
  // The flags look the module up by address and leave its reference count alone, so there is
  // nothing to release.
  char path[MAX_PATH] = {};
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(site.caller), &module);
  if (module == nullptr || GetModuleFileNameA(module, path, sizeof path) == 0) return "?";
  // The return address follows the call: step back into it.
  const auto offset = static_cast<uintptr_t>(static_cast<const char*>(site.caller) -
                                             reinterpret_cast<const char*>(module)) - 1;
  return FunctionAt(path, offset);
}

std::string Describe(const Site& site) {
  return std::string(EntryName(site.entry)) + " in " + CallerFunction(site);
}

}  // namespace fault
