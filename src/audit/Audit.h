// Where this machine keeps a server name: every place of the suite that holds
// it, whether the configuration rewrites it or not. Run after a change run
// with the old name, it shows what the configuration missed.
//
// Places looked at:
//   - every string value (REG_SZ, REG_EXPAND_SZ, each item of a REG_MULTI_SZ)
//     below HKLM\SOFTWARE\Tandor Product\KORVANI and HKLM\SOFTWARE\KORVANI,
//     32-bit view;
//   - every key of every INI file below the suite's install folders (the
//     "InstallPath" of each component and the folders of "TandorInst" that
//     the product registry names) and the folders of the files that the
//     configuration names;
//   - every text property of every shortcut in those folders, on the common
//     and the current user's desktop, and below both start menus;
//   - every line of every httpd.conf in those folders and of the web-server
//     configuration files that the configuration names;
//   - the core-database entries that the configuration names, also decoded
//     from UTF-7.
// A place holds the name when ContainsHostName finds it there. Reading writes
// nothing anywhere.
#pragma once

#include <string>
#include <vector>

#include "engine/LineReport.h"

enum class Coverage {
  kYes,   // a configuration line that applies here names this place
  kNo,    // none does
  kFail,  // the place could not be read; `value` says why
};

// "yes", "no", "fail".
const char* CoverageName(Coverage coverage);

struct AuditFinding {
  std::string place;     // a file, a registry key, or the core database
  std::string kind;      // INI, REG, SHORTCUT, CONF, DB, DB_UTF7 (the configuration's kind words)
  std::string location;  // inside the place: "[section] key", value name, property, "line N", "appid key path"
  std::string value;     // the whole text that holds the name
  Coverage covered = Coverage::kNo;
};

// Every place that holds `name` (a checked server name). `configured` are the
// configuration's lines as a plan reports them; their kinds and targets tell
// which places the configuration rewrites, and name the core-database entries
// and the extra files to read.
std::vector<AuditFinding> AuditName(const std::string& name, const std::vector<LineReport>& configured);
