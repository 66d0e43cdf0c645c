// The three views of a command's result: console table rows, CSV records and
// the summary, from the line reports of a plan or run and from the findings
// of an audit. The table and the summary are in the console's language; the
// CSV is for programs and the same in every language.
#pragma once

#include <string>
#include <vector>

#include "audit/Audit.h"
#include "cmd/Csv.h"
#include "cmd/Messages.h"
#include "cmd/Table.h"
#include "engine/LineReport.h"

namespace cmd {

// The lines of the table, ready to print, in `language`.
std::vector<std::string> LineTable(Language language, const std::vector<LineReport>& reports);
// The same for an undo, its outcome column wide enough for "conflict".
std::vector<std::string> UndoTable(Language language, const std::vector<LineReport>& reports);
std::vector<std::string> AuditTable(Language language, const std::vector<AuditFinding>& findings);

// The CSV records, the header first: the same in every language.
std::vector<csv::Record> LineRecords(const std::vector<LineReport>& reports);
std::vector<csv::Record> AuditRecords(const std::vector<AuditFinding>& findings);

struct OutcomeCounts {
  int change = 0, none = 0, fail = 0, restart = 0, other = 0;
};
OutcomeCounts CountOutcomes(const std::vector<LineReport>& reports);

// `text` wrapped to the console's width, lines joined by CR LF.
std::string FitToConsole(const std::string& text);

// The one-line summaries under the tables ("other" only when there are
// such lines), wrapped only when a long name would take them beyond the
// console's width; in English:
// "NAME: 34 to change, 2 unchanged, 0 would fail, 8 services to restart"
std::string PlanSummary(Language language, const std::string& name, const OutcomeCounts& counts);
// "NAME: 34 changed, 2 unchanged, 0 failed, 8 services restarted, 12.4 s"
std::string RunSummary(Language language, const std::string& name, const OutcomeCounts& counts,
                       unsigned long milliseconds);
// "Undo of the run RUN (OLD -> NEW)", the line above an undo's table.
std::string UndoTitle(Language language, const std::string& run, const std::string& oldName,
                      const std::string& newName);
// "RUN: 34 restored, 2 unchanged, 0 conflicts, 0 failed" (a plan: "34 to
// restore", "0 would fail")
std::string UndoSummary(Language language, const std::string& run, int restored, int unchanged, int conflicts,
                        int failed, bool plan);
// One line of `list` per run, after a header; `state` in the language already.
std::string RunListHeader(Language language);
std::string RunListLine(const std::string& run, const std::string& oldName, const std::string& newName, int lines,
                        const std::string& state);
// "3 places hold NAME: 2 covered, 1 not covered, 0 unreadable"
std::string AuditSummary(Language language, const std::string& name, const std::vector<AuditFinding>& findings);

}  // namespace cmd
