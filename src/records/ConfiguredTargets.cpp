/*
 * Collects the files, registry values, database entries and services that a configuration names,
 * and answers whether a given target is among them. The text is parsed in memory, and the kind in
 * a line's first field picks the set that takes its target. Names are folded or normalised on the
 * way in, and the lookups must treat theirs the same way, or a named target would not be found.
 */
#include "records/ConfiguredTargets.h"

#include "engine/Command.h"
#include "engine/MemIniFile.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/TarnLog.h"

namespace {

constexpr DWORD kEveryRole = kRoleServer | kRoleSecondServer | kRoleClient;
constexpr char kKeySeparator = '\n';

// Which set a line of each kind names its target in.
enum class TargetKind { kFile, kRegistry, kDatabase, kService };
struct KindTarget {
  const char* kind;
  TargetKind target;
};
const KindTarget kKindTargets[] = {
    {"INI", TargetKind::kFile},          {"INI_KCN", TargetKind::kFile},     {"INI_KVP", TargetKind::kFile},
    {"CONF", TargetKind::kFile},         {"SHORTCUT", TargetKind::kFile},    {"REG", TargetKind::kRegistry},
    {"DB", TargetKind::kDatabase},       {"DB_UTF7", TargetKind::kDatabase}, {"DB_UTF7_ZUR", TargetKind::kDatabase},
    {"RESTARTSVC", TargetKind::kService},
};

// Field 1 names the file, the key below the suite's registry root, the
// application or the service; field 2 the value or the key path.
constexpr std::size_t kTargetField = 1;
constexpr std::size_t kNameField = 2;

std::string Pair(const std::string& first, const std::string& second) { return first + kKeySeparator + second; }

// A line without a target field adds nothing. In the registry and database sets, a line without a
// name field is kept under the empty name.
void Add(ConfiguredTargets& targets, TargetKind kind, const CStringArray& fields) {
  if (fields.size() <= kTargetField) return;
  const std::string& target = fields[kTargetField];
  const std::string name = fields.size() > kNameField ? fields[kNameField] : std::string();
  switch (kind) {
    case TargetKind::kFile: targets.files.insert(ComparablePath(target)); break;
    case TargetKind::kRegistry: targets.registry.insert(mbcs::ToLower(Pair(kRegistryRoot + target, name))); break;
    // Going through an integer drops leading zeros ("07" is kept as "7"), while NamesDatabaseEntry
    // compares `appId` as given and so needs the plain decimal form.
    case TargetKind::kDatabase: targets.database.insert(Pair(std::to_string(mbcs::ToInt(target)), name)); break;
    case TargetKind::kService: targets.services.insert(mbcs::ToLower(target)); break;
  }
}

}  // namespace

bool ConfiguredTargets::NamesFile(const std::string& path) const {
  const std::string comparable = ComparablePath(path);
  return !comparable.empty() && files.count(comparable) != 0;
}

bool ConfiguredTargets::NamesRegistryValue(const std::string& key, const std::string& name) const {
  return registry.count(mbcs::ToLower(Pair(key, name))) != 0;
}

bool ConfiguredTargets::NamesDatabaseEntry(const std::string& appId, const std::string& keyPath) const {
  return database.count(Pair(appId, keyPath)) != 0;
}

bool ConfiguredTargets::NamesService(const std::string& name) const { return services.count(mbcs::ToLower(name)) != 0; }

ConfiguredTargets TargetsNamedBy(const std::string& configText) {
  tarnlog::HoldBack nothingLogged(nullptr, nullptr);
  CMemIniFile config;
  config.LoadFromMemory(configText.data(), configText.size());
  InstallDirs dirs;
  dirs.Resolve();
  ConfiguredTargets targets;
  CStringArray fields;
  for (const CString& line : SectionLines(kEveryRole, config, dirs)) {
    rule::SplitString(line, fields, ",");
    for (const KindTarget& kt : kKindTargets) {
      if (!fields.empty() && fields[0] == kt.kind) Add(targets, kt.target, fields);
    }
  }
  // Paths that could not be made full all end up as "", which names no file.
  targets.files.erase(std::string());
  return targets;
}

std::string ComparablePath(const std::string& path) {
  std::string slashes = path;
  // Steps by whole characters, so the second byte of a double-byte character is not tested as a
  // slash.
  for (std::size_t i = 0; i < slashes.size(); i += mbcs::CharLength(slashes, i)) {
    if (slashes[i] == '/') slashes[i] = '\\';
  }
  char full[MAX_PATH + 1] = {};
  const DWORD length = os::sys.GetFullPathNameA(slashes.c_str(), sizeof full, full, nullptr);
  // On success the length leaves out the terminator: 260 characters still fit the 261 bytes, a
  // longer path gives "".
  if (length == 0 || length >= sizeof full) return std::string();
  return mbcs::ToLower(full);
}
