#include "cmd/Program.h"

#include <cstdio>

#include "HsVersion.h"
#include "cmd/CommandLine.h"
#include "cmd/FleetPage.h"
#include "cmd/FleetReport.h"
#include "cmd/Reports.h"
#include "engine/Audit.h"
#include "engine/ChangeRequest.h"
#include "engine/RunMarker.h"
#include "engine/Undo.h"
#include "os/Sys.h"
#include "support/CommonFolder.h"
#include "support/OutputFile.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

namespace cmd {

namespace {

constexpr char kNewLine[] = "\r\n";
constexpr char kProgram[] = "HostSwitchCmd";

const char* const kUsageLines[] = {
    "Usage: HostSwitchCmd.exe COMMAND NAME [OPTIONS]",
    "",
    "Commands:",
    "  plan NEWNAME     show what a change to NEWNAME would do, line by line;",
    "                   nothing is written",
    "  run NEWNAME      change the server name to NEWNAME without asking",
    "  audit NAME       list every place on this computer that holds NAME",
    "  list             list the runs whose journals are kept (the ten most recent)",
    "  undo [RUN]       put back what the most recent run (or RUN from list)",
    "                   changed; targets changed since are left alone",
    "  report FOLDER    show the results of a roll-out, one line per PC, from the",
    "                   folder of its records",
    "",
    "Options (before or after NAME):",
    "  --config FILE    the configuration to use (default: HostSwitch.ini in the",
    "                   current folder, else the one the program carries)",
    "  --csv FILE       also write the table to FILE (CSV, UTF-8)",
    "  --restart        run: restart the computer after a successful run",
    "  --plan           undo: show what would be put back; nothing is written",
    "  --force          undo: also put back targets changed since the run",
    "  --expect FILE    report: the PCs that should have a record, one a line",
    "  --html FILE      report: also write the results as a page (HTML)",
    "  --help, -h, /?   show this text",
    "  --version        show the version",
    "",
    "Exit codes: 0 done, 1 failed or would fail (audit: NAME found; report: a PC",
    "that has not switched), 2 bad command line, name or file, 3 nothing to do,",
    "4 undo left conflicts alone, 1322 run or undo without administrator rights.",
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kNewLine;
  return text;
}

// The table's lines and an empty line after them; nothing for a table without rows.
std::string TableText(const std::vector<std::string>& lines, bool hasRows) {
  return hasRows ? Lines(lines) + kNewLine : std::string();
}

// "Operation log: PATH", never wrapped: the roll-out scripts read the path
// from this line.
std::string LogLine(const std::string& logPath) {
  return "Operation log: " + tarnlog::CurrentMainLogPath(logPath) + kNewLine;
}

std::string Hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(code));
  return text;
}

// What one command works with.
class Command {
 public:
  Command(const Invocation& invocation, Output& output, HMODULE module)
      : m_invocation(invocation), m_out(output), m_module(module) {}

  int Execute() {
    if (m_invocation.verb == Verb::kReport) return Report();
    // A command is one run: the suite's client library is held from its first use to the end.
    ZephClientRun zephClient;
    const Verb verb = m_invocation.verb;
    if (verb == Verb::kList) return List();
    if (verb != Verb::kUndo && !ReadConfiguration()) return kExitBadUsage;
    // Without rights a run leaves nothing behind, not even its CSV file.
    const bool writes = verb == Verb::kRun || (verb == Verb::kUndo && !m_invocation.planOnly);
    if (writes && !HasAdministratorRights()) {
      m_out.Err(std::string(kProgram) + ": " + VerbName(verb) +
                " needs administrator rights; start it from an elevated command prompt" + kNewLine);
      return kExitNotAdministrator;
    }
    if (!OpenCsv()) return kExitBadUsage;
    if (!AddCommonFolderToPath()) return Fail("the suite's Common folder cannot be put on the search path");
    switch (verb) {
      case Verb::kPlan: return Plan();
      case Verb::kRun: return Run();
      case Verb::kUndo: return Undo();
      default: return Audit();
    }
  }

 private:
  int Plan() {
    if (NameAlreadyInUse()) return NothingToChange();
    const ChangePlan plan = PlanChange(m_invocation.name, m_configText);
    if (plan.refusal != 0) return Refused(plan);
    const OutcomeCounts counts = CountOutcomes(plan.lines);
    m_out.Out(TableText(LineTable(plan.lines), !plan.lines.empty()) + PlanSummary(m_invocation.name, counts) + kNewLine);
    if (!WriteCsv(LineRecords(plan.lines))) return kExitFailed;
    return ExitCodeOf(counts);
  }

  int Run() {
    if (NameAlreadyInUse()) return NothingToChange();
    std::string logPath;
    if (!StartOperationLog(logPath)) return Fail("the operation log cannot be written in any of its folders");
    LOG_INFO("コマンドラインモード起動");
    LOG_INFO("引数から処理開始:%s", m_invocation.name.c_str());

    LineCollector collector;
    const DWORD started = os::sys.GetTickCount();
    const ChangeRequestOutcome outcome =
        ExecuteChangeRequest(m_invocation.name, logPath, m_module, &collector, m_invocation.configPath);
    const DWORD elapsed = os::sys.GetTickCount() - started;
    const std::string logLine = LogLine(logPath);
    if (!outcome.prepared) return Fail("the run could not start (" + Hex(outcome.result) + ")", logLine);

    const OutcomeCounts counts = CountOutcomes(collector.reports);
    m_out.Out(TableText(LineTable(collector.reports), !collector.reports.empty()) +
              RunSummary(m_invocation.name, counts, elapsed) + kNewLine + logLine);
    if (!WriteCsv(LineRecords(collector.reports))) return kExitFailed;
    if (outcome.result != 0) {
      const char* when = collector.reports.empty() ? "before its first line" : "with a failure";
      return Fail(std::string("the run ended ") + when + " (" + Hex(outcome.result) + "); see the operation log");
    }
    // A run whose record is incomplete must not look clean, nor restart the computer.
    if (tarnlog::LostEntryCount() != 0) return Fail("some entries of the operation log could be written nowhere");
    const int exitCode = ExitCodeOf(counts);
    if (exitCode == kExitDone && m_invocation.restart) return Restart();
    return exitCode;
  }

  // The suite already uses the new name, letter case included (a run may
  // correct the case): a run would write nothing, so a plan shows nothing.
  bool NameAlreadyInUse() const { return ReadCurrentServerName() == m_invocation.name; }

  int NothingToChange() {
    m_out.Out("The server name is already " + m_invocation.name + ": nothing to change." + kNewLine);
    return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
  }

  int Audit() {
    const ChangePlan plan = PlanChange(m_invocation.name, m_configText);
    if (plan.refusal != 0) {
      m_out.Err(std::string(kProgram) + ": the configuration's lines are not known (" + plan.refusalReason + ", " +
                Hex(plan.refusal) + "): no place counts as covered, and the core database is not read" + kNewLine);
    }
    const std::vector<AuditFinding> findings = AuditName(m_invocation.name, plan.lines);
    m_out.Out(TableText(AuditTable(findings), !findings.empty()) + AuditSummary(m_invocation.name, findings) + kNewLine);
    if (!WriteCsv(AuditRecords(findings))) return kExitFailed;
    return findings.empty() ? kExitDone : kExitFailed;
  }

  int List() {
    const std::string root = FindJournalRoot();
    const std::vector<std::string> folders = root.empty() ? std::vector<std::string>() : journal::RunFolders(root);
    if (folders.empty()) {
      m_out.Out(std::string("No run has a journal.") + kNewLine);
      return kExitNothingToDo;
    }
    std::string text = RunListHeader() + kNewLine;
    for (const std::string& folder : folders) {
      JournalRun run;
      const DWORD rc = ReadJournal(root + folder + "\\", run);
      const std::string state = rc != 0 ? "unreadable (" + Hex(rc) + ")"
                                        : std::string(run.finished ? "finished" : "killed") + (run.undone ? ", undone" : "");
      text += RunListLine(folder, run.oldName, run.newName, run.LinesChanged(), state) + kNewLine;
    }
    m_out.Out(text + FitToConsole("Journals: " + root) + kNewLine);
    return kExitDone;
  }

  int Report() {
    const fleet::Language language = fleet::DisplayLanguage();
    std::vector<std::string> expected;
    const std::string& list = m_invocation.expectPath;
    if (!list.empty()) {
      if (DWORD error = fleet::ReadComputerList(list, expected)) {
        return ReportProblem(fleet::Text::kExpectUnreadable, list, error, language);
      }
    }
    if (!OpenCsv()) return kExitBadUsage;
    const std::string& page = m_invocation.htmlPath;
    if (!page.empty()) {
      if (DWORD error = m_html.Create(page)) return ReportProblem(fleet::Text::kFileUnwritable, page, error, language);
    }
    std::vector<fleet::PcResult> results;
    fleet::Text problem = fleet::Text::kFolderUnreadable;
    if (DWORD error = fleet::ReadFleet(m_invocation.name, expected, results, problem)) {
      return ReportProblem(problem, m_invocation.name, error, language);
    }
    m_out.Out(fleet::CountsLine(fleet::CountStates(results), language) + kNewLine + kNewLine +
              TableText(fleet::ResultTable(results, language), !results.empty()));
    if (!WriteCsv(fleet::ResultRecords(results))) return kExitFailed;
    if (!page.empty() && !WritePage(results, language)) return kExitFailed;
    return fleet::EveryPcSwitched(results, expected) ? kExitDone : kExitFailed;
  }

  bool WritePage(const std::vector<fleet::PcResult>& results, fleet::Language language) {
    const std::string& path = m_invocation.htmlPath;
    fleet::PageContext context;
    context.folder = m_invocation.name;
    SYSTEMTIME now;
    os::sys.GetLocalTime(&now);
    context.madeAt = fleet::TimeText(now);
    std::string page;
    DWORD error = fleet::LogLinkBase(m_invocation.name, path, context.logBase);
    if (error == 0) error = fleet::FleetPage(results, context, page) ? m_html.Write(page) : GetLastError();
    if (error == 0) return true;
    ReportProblem(fleet::Text::kFileUnwritable, path, error, language);
    return false;
  }

  int ReportProblem(fleet::Text problem, const std::string& path, DWORD error, fleet::Language language) {
    m_out.Err(std::string(kProgram) + ": " + fleet::Say(problem, language) + ": " + path + " (" + Hex(error) + ")" +
              kNewLine);
    return kExitBadUsage;
  }

  int Undo() {
    std::string logPath, logLine;
    if (!m_invocation.planOnly) {
      if (!StartOperationLog(logPath)) return Fail("the operation log cannot be written in any of its folders");
      LOG_INFO("コマンドラインモード起動");
      logLine = LogLine(logPath);
      // A killed run is put right first, as before any run.
      if (DWORD rc = RecoverUnfinishedRun(RunMarker::PathBesideLog(logPath))) {
        return Fail("a killed run could not be put right (" + Hex(rc) + ")", logLine);
      }
    }
    JournalRun run;
    const std::string& which = m_invocation.name;
    const DWORD found = FindRun(FindJournalRoot(), which, run);
    if (found == ERROR_FILE_NOT_FOUND) {
      m_out.Out((which.empty() ? std::string("No run has a journal") : "No journal of a run " + which) +
                ": nothing to undo." + kNewLine);
      return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
    }
    if (found != 0) {
      return Fail("the journal of " + (which.empty() ? std::string("the last run") : which) + " cannot be read (" +
                  Hex(found) + ")");
    }
    if (run.undone) {
      m_out.Out(FitToConsole("The run " + run.name + " (" + run.oldName + " -> " + run.newName +
                             ") was undone already: nothing to do.") + kNewLine);
      return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
    }
    if (m_invocation.planOnly) return ShowUndo(run, PlanUndo(run, m_invocation.force), true, logLine);
    const UndoOutcome outcome = ExecuteUndo(run, m_invocation.force, logPath);
    if (outcome.error != 0 && outcome.lines.empty()) {
      return Fail("the undo could not start (" + Hex(outcome.error) + ")", logLine);
    }
    return ShowUndo(run, outcome, false, logLine);
  }

  int ShowUndo(const JournalRun& run, const UndoOutcome& outcome, bool plan, const std::string& logLine) {
    m_out.Out(UndoTitle(run.name, run.oldName, run.newName) + kNewLine + kNewLine +
              TableText(UndoTable(outcome.lines), !outcome.lines.empty()) +
              UndoSummary(run.name, outcome.restored, outcome.unchanged, outcome.conflicts, outcome.failed, plan) +
              kNewLine + logLine);
    if (!WriteCsv(LineRecords(outcome.lines))) return kExitFailed;
    if (outcome.failed != 0 || outcome.error != 0) return kExitFailed;
    if (outcome.conflicts != 0) return kExitConflicts;
    return outcome.restored != 0 ? kExitDone : kExitNothingToDo;
  }

  int Restart() {
    if (!RequestRestart()) return Fail("the computer could not be restarted (" + Hex(GetLastError()) + ")");
    m_out.Out(std::string("Restarting the computer.") + kNewLine);
    return kExitDone;
  }

  int Refused(const ChangePlan& plan) {
    WriteCsv(LineRecords({}));
    return Fail("a change to " + m_invocation.name + " would not start: " + plan.refusalReason + " (" +
                Hex(plan.refusal) + ")");
  }

  // Any failure: 1, with the reason on the error stream.
  int Fail(const std::string& reason, const std::string& more = std::string()) {
    m_out.Err(std::string(kProgram) + ": " + reason + kNewLine + more);
    return kExitFailed;
  }

  static int ExitCodeOf(const OutcomeCounts& counts) {
    if (counts.fail != 0) return kExitFailed;
    return counts.change != 0 ? kExitDone : kExitNothingToDo;
  }

  bool ReadConfiguration() {
    const std::string& path = m_invocation.configPath;
    const DWORD error = path.empty() ? ReadConfigText(m_module, m_configText, m_configOrigin)
                                     : ReadWholeFile(path, m_configText);
    if (error == 0) return true;
    const std::string which = path.empty() ? "the configuration" : "the configuration file " + path;
    m_out.Err(std::string(kProgram) + ": " + which + " cannot be read (" + Hex(error) + ")" + kNewLine);
    return false;
  }

  bool OpenCsv() {
    if (m_invocation.csvPath.empty()) return true;
    const DWORD error = m_csv.Create(m_invocation.csvPath);
    if (error == 0) return true;
    m_out.Err(std::string(kProgram) + ": the CSV file " + m_invocation.csvPath + " cannot be written (" + Hex(error) +
              ")" + kNewLine);
    return false;
  }

  bool WriteCsv(const std::vector<csv::Record>& records) {
    if (m_invocation.csvPath.empty()) return true;
    std::string bytes;
    const DWORD error = csv::Document(records, bytes) ? m_csv.Write(bytes) : GetLastError();
    if (error == 0) return true;
    Fail("the CSV file " + m_invocation.csvPath + " cannot be written (" + Hex(error) + ")");
    return false;
  }

  const Invocation& m_invocation;
  Output& m_out;
  HMODULE m_module;
  std::string m_configText;
  std::string m_configOrigin;
  OutputFile m_csv;
  OutputFile m_html;
};

}  // namespace

std::string UsageText() {
  return Lines(std::vector<std::string>(std::begin(kUsageLines), std::end(kUsageLines)));
}

int RunProgram(const std::vector<std::string>& args, Output& output, HMODULE module) {
  const Invocation invocation = ParseCommandLine(args);
  switch (invocation.action) {
    case Invocation::kUsage:
      output.Err(UsageText());
      return kExitBadUsage;
    case Invocation::kHelp:
      output.Out(UsageText());
      return kExitDone;
    case Invocation::kVersion:
      output.Out(std::string(HS_PRODUCT_NAME " " HS_VERSION_STRING) + kNewLine);
      return kExitDone;
    case Invocation::kBad:
      output.Err(std::string(kProgram) + ": " + invocation.problem + kNewLine + "Type \"" + kProgram +
                 ".exe --help\" for the usage." + kNewLine);
      return kExitBadUsage;
    default:
      return Command(invocation, output, module).Execute();
  }
}

}  // namespace cmd
