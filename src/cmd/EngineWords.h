// The engine's fixed words in line reports and audit findings
// (engine/ReportWords.h) as the console shows them: in the console's
// language. Anything else (values, paths, the operation log's own words in a
// detail) is shown as it is; the CSV always has the engine's words.
#pragma once

#include <string>

#include "audit/Audit.h"
#include "cmd/Messages.h"
#include "engine/LineReport.h"

namespace cmd {

// A line's current or new value: "(restart)", "(missing)".
std::string ShownValue(Language language, const std::string& value);
// An undo line's detail: why it was (would be) put back or left.
std::string ShownUndoDetail(Language language, const LineReport& report);

// An audit finding's place (the core database), its location (a registry
// key's default value, a shortcut's property, a line of httpd.conf) and the
// value of a place that could not be read.
std::string ShownPlace(Language language, const AuditFinding& finding);
std::string ShownLocation(Language language, const AuditFinding& finding);
std::string ShownAuditValue(Language language, const AuditFinding& finding);

}  // namespace cmd
