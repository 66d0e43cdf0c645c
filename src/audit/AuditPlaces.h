// The parts of the audit (audit/Audit.h): what the configuration names, the
// list of findings, and one reader per kind of place.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audit/Audit.h"

namespace audit {

// The places that the configuration's lines name, in the target texts of
// their line reports:
//   INI, INI_KCN, INI_KVP  "<file> [<section>] <key>"
//   CONF                   "<file> <directive>"
//   REG                    "HKLM\SOFTWARE\KORVANI\<key> <value>"
//   SHORTCUT               "<file>"
//   DB, DB_UTF7...         "<application id> <key path>"
// Texts are compared without regard to letter case.
class ConfiguredPlaces {
 public:
  explicit ConfiguredPlaces(const std::vector<LineReport>& lines);

  bool NamesIniKey(const std::string& file, const std::string& section, const std::string& key) const;
  bool NamesRegistryValue(const std::string& key, const std::string& value) const;
  bool NamesShortcut(const std::string& file) const;
  // The directives of `file` that CONF lines name.
  std::vector<std::string> ConfDirectives(const std::string& file) const;

  struct File {
    std::string path;
    std::string kind;  // INI, CONF or SHORTCUT
  };
  const std::vector<File>& Files() const { return m_files; }

  struct DbEntry {
    int appId = 0;
    std::string keyPath;
    bool utf7 = false;
  };
  const std::vector<DbEntry>& DbEntries() const { return m_dbEntries; }

 private:
  bool Names(const std::string& group, const std::string& target) const;

  std::set<std::pair<std::string, std::string>> m_targets;  // kind group, folded target
  std::vector<File> m_files;
  std::vector<std::pair<std::string, std::string>> m_directives;  // folded file, directive
  std::vector<DbEntry> m_dbEntries;
};

// The findings of one audit for one name.
class Findings {
 public:
  explicit Findings(const std::string& name) : m_name(name) {}

  // Adds the place when `value` holds the name; true when it does.
  bool Check(const std::string& place, const std::string& kind, const std::string& location, const std::string& value,
             bool covered);
  // Adds a place that could not be read, with the error of the failing call
  // or the reason.
  void Fail(const std::string& place, const std::string& kind, const std::string& location, DWORD error);
  void Fail(const std::string& place, const std::string& kind, const std::string& location,
            const std::string& reason);

  const std::string& Name() const { return m_name; }
  std::vector<AuditFinding>& Items() { return m_items; }

 private:
  std::string m_name;
  std::vector<AuditFinding> m_items;
};

// The two suite keys, every value, with the folders that the product registry
// names for the file readers.
void AuditRegistry(const ConfiguredPlaces& configured, Findings& findings);
std::vector<std::string> SuiteFolders();

// INI files, shortcuts and httpd.conf below `folders`, on the desktops and in
// the start menus, and the files that the configuration names.
void AuditFiles(const std::vector<std::string>& folders, const ConfiguredPlaces& configured, Findings& findings);

// The core-database entries that the configuration names.
void AuditDatabase(const ConfiguredPlaces& configured, Findings& findings);

}  // namespace audit
