/*
 * Finds the places that still hold a server name and marks whether the configuration covers them.
 * AuditName turns the plan's lines into ConfiguredPlaces, a lookup that ignores case, and then
 * runs the registry, file and database parts in that order. They share one Findings, which keeps
 * the results in the order they arrive: Check adds a text only when it holds the name, and Fail
 * adds a place that could not be read.
 */
#include "audit/Audit.h"

#include "audit/AuditPlaces.h"
#include "engine/ReportWords.h"
#include "support/HostNameMatch.h"
#include "support/Mbcs.h"

namespace audit {

namespace {

// The kind words that share one target text form, and the group they count as.
struct KindGroup {
  const char* kind;
  const char* group;
};
const KindGroup kKindGroups[] = {
    {"INI", "INI"},   {"INI_KCN", "INI"}, {"INI_KVP", "INI"},      {"CONF", "CONF"},       {"REG", "REG"},
    {"SHORTCUT", "SHORTCUT"}, {"DB", "DB"}, {"DB_UTF7", "DB"}, {"DB_UTF7_ZUR", "DB"},
};

// "DB_UTF7_ZUR" gives "DB"; a kind word missing from the table gives "", and the ConfiguredPlaces
// constructor then skips the line.
std::string GroupOf(const std::string& kind) {
  for (const KindGroup& g : kKindGroups) {
    if (kind == g.kind) return g.group;
  }
  return std::string();
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The file of "<file> [<section>] <key>".
std::string IniFileOf(const std::string& target) {
  // Searching from the end keeps a path that itself contains " [": "C:\a [x]\b.ini [Net] Host"
  // gives "C:\a [x]\b.ini".
  const std::size_t bracket = target.rfind(" [");
  return bracket == std::string::npos ? std::string() : target.substr(0, bracket);
}

// "<file> <directive>": the directive is the last word.
std::pair<std::string, std::string> SplitConfTarget(const std::string& target) {
  // The path may hold blanks, so the last one separates: "C:\Program Files\httpd.conf ServerName"
  // splits before "ServerName".
  const std::size_t blank = target.rfind(' ');
  if (blank == std::string::npos) return {target, std::string()};
  return {target.substr(0, blank), target.substr(blank + 1)};
}

}  // namespace

ConfiguredPlaces::ConfiguredPlaces(const std::vector<LineReport>& lines) {
  for (const LineReport& line : lines) {
    const std::string group = GroupOf(line.kind);
    if (group.empty() || line.target.empty()) continue;
    // Targets are stored in lower case and must be looked up the same way, as Names does. The
    // paths in m_files keep their spelling, because they are used to open the files and to name
    // them in findings.
    m_targets.insert({group, mbcs::ToLower(line.target)});
    if (group == "INI") {
      m_files.push_back({IniFileOf(line.target), group});
    } else if (group == "CONF") {
      const auto [file, directive] = SplitConfTarget(line.target);
      m_files.push_back({file, group});
      m_directives.push_back({mbcs::ToLower(file), directive});
    } else if (group == "SHORTCUT") {
      m_files.push_back({line.target, group});
    } else if (group == "DB") {
      // Here the first blank separates, since the number stands in front: "12 Net\Host" gives 12
      // and "Net\Host". Without a blank there is no entry to query.
      const std::size_t blank = line.target.find(' ');
      if (blank == std::string::npos) continue;
      // The last field is true for "DB_UTF7" and "DB_UTF7_ZUR"; AuditDatabase then checks only the
      // decoded text.
      m_dbEntries.push_back({mbcs::ToInt(line.target.substr(0, blank)), line.target.substr(blank + 1),
                             StartsWith(line.kind, "DB_UTF7")});
    }
  }
}

bool ConfiguredPlaces::Names(const std::string& group, const std::string& target) const {
  return m_targets.count({group, mbcs::ToLower(target)}) != 0;
}

bool ConfiguredPlaces::NamesIniKey(const std::string& file, const std::string& section, const std::string& key) const {
  // Must build exactly the form of a plan's INI target, blanks included; any difference makes a
  // covered key count as not covered.
  return Names("INI", file + " [" + section + "] " + key);
}

bool ConfiguredPlaces::NamesRegistryValue(const std::string& key, const std::string& value) const {
  return Names("REG", key + " " + value);
}

bool ConfiguredPlaces::NamesShortcut(const std::string& file) const { return Names("SHORTCUT", file); }

std::vector<std::string> ConfiguredPlaces::ConfDirectives(const std::string& file) const {
  std::vector<std::string> directives;
  const std::string folded = mbcs::ToLower(file);
  for (const auto& [confFile, directive] : m_directives) {
    if (confFile == folded) directives.push_back(directive);
  }
  return directives;
}

// The result says whether the name was found, not whether it is covered; AuditDatabase relies on
// this to try the decoded text only when the stored one does not match.
bool Findings::Check(const std::string& place, const std::string& kind, const std::string& location,
                     const std::string& value, bool covered) {
  if (!ContainsHostName(value, m_name)) return false;
  m_items.push_back({place, kind, location, value, covered ? Coverage::kYes : Coverage::kNo});
  return true;
}

void Findings::Fail(const std::string& place, const std::string& kind, const std::string& location, DWORD error) {
  Fail(place, kind, location, words::UnreadableValue(error));
}

void Findings::Fail(const std::string& place, const std::string& kind, const std::string& location,
                    const std::string& reason) {
  m_items.push_back({place, kind, location, reason, Coverage::kFail});
}

}  // namespace audit

const char* CoverageName(Coverage coverage) {
  switch (coverage) {
    case Coverage::kYes:
      return "yes";
    case Coverage::kNo:
      return "no";
    default:
      return "fail";
  }
}

// With an empty `configured` the database part returns at once, and no INI key, shortcut text or
// CONF line counts as covered.
std::vector<AuditFinding> AuditName(const std::string& name, const std::vector<LineReport>& configured) {
  const audit::ConfiguredPlaces places(configured);
  audit::Findings findings(name);
  audit::AuditRegistry(places, findings);
  audit::AuditFiles(audit::SuiteFolders(), places, findings);
  audit::AuditDatabase(places, findings);
  return findings.Items();
}
