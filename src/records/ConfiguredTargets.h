// What a configuration names: the only targets that a run of it may write,
// the only services it may restart, and so the only ones that the recovery of
// a killed run and an undo may touch on the strength of the run's records.
#pragma once

#include <windows.h>

#include <set>
#include <string>

// A configuration larger than this is no configuration of a run.
constexpr DWORD kMaxConfigBytes = 16 << 20;

struct ConfiguredTargets {
  std::set<std::string> files;     // canonical paths (ComparablePath)
  std::set<std::string> registry;  // "key below HKLM" LF "value name", letters folded
  std::set<std::string> database;  // "application id" LF "key path"
  std::set<std::string> services;  // letters folded

  bool NamesFile(const std::string& path) const;
  bool NamesRegistryValue(const std::string& key, const std::string& name) const;
  bool NamesDatabaseEntry(const std::string& appId, const std::string& keyPath) const;
  bool NamesService(const std::string& name) const;
};

// The targets of every role's lines of `configText`, placeholders resolved
// on this computer; nothing is logged.
ConfiguredTargets TargetsNamedBy(const std::string& configText);

// A path as two names of one file compare: made full and plain (no "." or
// ".." steps, one kind of separator), letters folded; "" when the platform
// cannot make it full.
std::string ComparablePath(const std::string& path);
