/*
 * Carries out one command line of the console program, from parsed arguments to exit code.
 * RunProgram answers usage, help and version requests itself and hands the rest to a short-lived
 * Command, whose Execute checks what the verb needs and then calls the verb's method. Each of
 * those methods gets its result from the engine, prints a table and a summary, writes the optional
 * CSV file and turns the counts into an exit code. The order matters: output files are created
 * before the work starts and filled after it, so a bad path ends the command before anything is
 * changed.
 */
#include "cmd/Program.h"

#include "HsVersion.h"
#include "audit/Audit.h"
#include "cmd/CommandLine.h"
#include "cmd/FleetPage.h"
#include "cmd/FleetReport.h"
#include "cmd/Reports.h"
#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/Recovery.h"
#include "records/RunNote.h"
#include "records/RunRecords.h"
#include "records/Undo.h"
#include "support/ChangeLock.h"
#include "support/CommonFolder.h"
#include "support/ErrorText.h"
#include "support/LibrarySearch.h"
#include "support/OutputFile.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

namespace cmd {

namespace {

constexpr char kNewLine[] = "\r\n";
constexpr char kProgram[] = "HostSwitchCmd";

// Ends each line with CR LF, the last one included, so the result can be followed directly by more
// text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kNewLine;
  return text;
}

// The table's lines and an empty line after them; nothing for a table without rows.
std::string TableText(const std::vector<std::string>& lines, bool hasRows) {
  // The caller passes hasRows from its own data, not from the formatted lines, so a table that
  // would show headings alone is left out together with its empty line.
  return hasRows ? Lines(lines) + kNewLine : std::string();
}

Arg CodeArg(DWORD code) { return {"code", HexCode(code)}; }

// Why a file or folder of HostSwitch's own was refused.
Msg TrustReason(const Trust& trust) {
  // The default case takes in each verdict not named above it, so a verdict added later is
  // reported as unreadable until it gets a message here.
  switch (trust.verdict) {
    case Trust::Verdict::kLink: return Msg::kTrustLink;
    case Trust::Verdict::kForeignOwner: return Msg::kTrustForeignOwner;
    case Trust::Verdict::kOpenToOthers: return Msg::kTrustOpenToOthers;
    default: return Msg::kTrustUnreadable;
  }
}

// What one command works with.
class Command {
 public:
  // The invocation and the output are kept as references, so both must outlive the object;
  // RunProgram keeps the invocation on its own stack for that reason.
  Command(const Invocation& invocation, Language language, Output& output, HMODULE module)
      : m_invocation(invocation), m_lang(language), m_out(output), m_module(module) {}

  // Runs the checks from the cheapest to the most specific, then the verb. Each early return has
  // already printed its reason, so the caller has nothing to add but the exit code.
  int Execute() {
    // A report reads other computers' results: it needs no configuration, no administrator rights
    // and no client library, and it opens its CSV file itself after reading the list of expected
    // computers.
    if (m_invocation.verb == Verb::kReport) return Report();
    // A command is one run: the suite's client library is held from its first use to the end.
    ZephClientRun zephClient;
    const Verb verb = m_invocation.verb;
    if (verb == Verb::kList) return List();
    // An undo works from a run's journal, not from the configuration, so it neither reads one nor
    // prints which one is in use.
    if (verb != Verb::kUndo) {
      if (!ReadConfiguration()) return kExitBadUsage;
      Say(ConfigurationLine(), {{"path", m_invocation.configPath}});
    }
    // Without rights a run leaves nothing behind, not even its CSV file.
    const bool writes = verb == Verb::kRun || (verb == Verb::kUndo && !m_invocation.planOnly);
    // This check stands before OpenCsv because creating the CSV file would already leave a trace.
    // The plan of an undo passes without rights, as do plan and audit.
    if (writes && !HasAdministratorRights()) {
      Error(Msg::kNeedsAdministrator, {{"command", VerbName(verb)}});
      return kExitNotAdministrator;
    }
    if (!OpenCsv()) return kExitBadUsage;
    // The library search is restricted before the common folder is added to the path, and both are
    // done before any verb below calls the engine. A nonzero code stops the command with 1.
    if (DWORD rc = RestrictLibrarySearch()) return Fail(Msg::kLibrarySearchUnrestricted, {CodeArg(rc)});
    if (!AddCommonFolderToPath()) return Fail(Msg::kCommonFolderNotOnPath);
    // List and report have returned by now, so the default case stands for the audit.
    switch (verb) {
      case Verb::kPlan: return Plan();
      case Verb::kRun: return Run();
      case Verb::kUndo: return Undo();
      default: return Audit();
    }
  }

 private:
  // Shows what a run would do, line by line, without taking the change lock or starting the
  // operation log. The exit code comes from the planned outcomes: one line that would fail makes
  // it 1, even if all others would succeed.
  int Plan() {
    // A plan never waits for a change in progress; it says there is one.
    if (ChangeInProgress()) Say(Msg::kChangeGoingOn, {HolderArg(DescribeLiveRun())});
    if (NameAlreadyInUse()) return NothingToChange();
    const ChangePlan plan = PlanChange(m_invocation.name, m_configText);
    if (plan.refusal != 0) return Refused(plan);
    const OutcomeCounts counts = CountOutcomes(plan.lines);
    // The table goes out before the CSV file is written, so a failure to write the file costs the
    // administrator the exit code but not the result on the screen.
    m_out.Out(TableText(LineTable(m_lang, plan.lines), !plan.lines.empty()) +
              PlanSummary(m_lang, m_invocation.name, counts) + kNewLine);
    if (!WriteCsv(LineRecords(plan.lines))) return kExitFailed;
    return ExitCodeOf(counts);
  }

  // Does the change itself through ExecuteChangeRequest, which reports each line to the collector.
  // What follows sorts the outcome: first the cases in which the run never got going, then the
  // table and the CSV file, then failures that ended a started run, and last the restart.
  int Run() {
    // A killed run may have written the new name before it was killed: its
    // note is put right by the run, which then finds what is left to change.
    if (NameAlreadyInUse() && !UnfinishedRunNoted()) return NothingToChange();
    std::string logPath;
    // The log must be running before the first LOG_INFO below, and logPath is handed on to the
    // change request. Without a log the run is not started at all.
    if (!StartOperationLog(logPath)) return Fail(Msg::kLogNowhere);
    LOG_INFO("コマンドラインモード起動");
    LOG_INFO("引数から処理開始:%s", m_invocation.name.c_str());

    LineCollector collector;
    const DWORD started = os::sys.GetTickCount();
    const ChangeRequestOutcome outcome =
        ExecuteChangeRequest(m_invocation.name, logPath, m_module, &collector, m_invocation.configPath);
    // Unsigned subtraction stays right when the tick count wraps to zero during a run: from
    // 0xFFFFFFF0 to 0x00000010 gives 0x20, or 32 milliseconds.
    const DWORD elapsed = os::sys.GetTickCount() - started;
    const std::string logLine = LogLine(logPath);
    // The three refusals are told apart from the most specific to the least: a refused folder,
    // then another change holding the lock, then any other code. Swapping them would hide the
    // first two behind the general message.
    if (!outcome.refusedFolder.empty()) return RefuseFolder(outcome.refusedFolder, outcome.folderTrust, logLine);
    if (!outcome.prepared && outcome.result == kChangeInProgress) return Busy(outcome.liveRun, logLine);
    if (!outcome.prepared) return Fail(Msg::kRunDidNotStart, {CodeArg(outcome.result)}, logLine);

    const OutcomeCounts counts = CountOutcomes(collector.reports);
    m_out.Out(TableText(LineTable(m_lang, collector.reports), !collector.reports.empty()) +
              RunSummary(m_lang, m_invocation.name, counts, elapsed) + kNewLine + logLine);
    if (!WriteCsv(LineRecords(collector.reports))) return kExitFailed;
    // Checked after the table and the CSV file, so the lines that were completed before the run
    // broke off are still shown and recorded. The message tells whether there were any.
    if (outcome.result != 0) {
      return Fail(collector.reports.empty() ? Msg::kRunEndedBeforeFirstLine : Msg::kRunEndedWithFailure,
                  {CodeArg(outcome.result)});
    }
    // A run whose record is incomplete must not look clean, nor restart the computer.
    if (tarnlog::LostEntryCount() != 0) return Fail(Msg::kLogEntriesLost);
    const int exitCode = ExitCodeOf(counts);
    // A restart needs exit code 0, so a run with a failed line, or one with nothing to change,
    // leaves the computer running even when a restart was asked for.
    if (exitCode == kExitDone && m_invocation.restart) return Restart();
    return exitCode;
  }

  // The suite already uses the new name, letter case included (a run may
  // correct the case): a run would write nothing, so a plan shows nothing.
  bool NameAlreadyInUse() const { return ReadCurrentServerName() == m_invocation.name; }

  // Still writes the CSV file, with its header record and no lines, so a script that asked for one
  // finds it. If that fails the exit code is 1 instead of 3.
  int NothingToChange() {
    Say(Msg::kNameAlreadyInUse, {{"name", m_invocation.name}});
    return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
  }

  int Audit() {
    const ChangePlan plan = PlanChange(m_invocation.name, m_configText);
    // Unlike in Plan, a refusal does not end the command: the error is shown and the audit goes on
    // with whatever lines the plan holds.
    if (plan.refusal != 0) Error(Msg::kConfigLinesUnknown, {{"reason", plan.refusalReason}, CodeArg(plan.refusal)});
    // The planned lines are passed along so that each finding can be marked as covered by the
    // configuration or not.
    const std::vector<AuditFinding> findings = AuditName(m_invocation.name, plan.lines);
    m_out.Out(TableText(AuditTable(m_lang, findings), !findings.empty()) +
              AuditSummary(m_lang, m_invocation.name, findings) + kNewLine);
    if (!WriteCsv(AuditRecords(findings))) return kExitFailed;
    // Any finding gives 1, even one that the configuration covers, because the name is still in
    // use somewhere.
    return findings.empty() ? kExitDone : kExitFailed;
  }

  // Lists the runs in the records folder first and those in earlier places after them, then names
  // the folders. Exit code 0 needs at least one run in the records folder; runs found in earlier
  // places alone give 3.
  int List() {
    if (!RecordsFolderUsable(false)) return kExitFailed;
    const std::string root = FindJournalRoot();
    const std::vector<std::string> folders = root.empty() ? std::vector<std::string>() : journal::RunFolders(root);
    const std::vector<std::string> earlier = EarlierJournalRoots();
    if (folders.empty() && earlier.empty()) {
      Say(Msg::kNoJournal);
      return kExitNothingToDo;
    }
    std::string text = RunListHeader(m_lang) + kNewLine;
    for (const std::string& folder : folders) {
      // A fresh object for each folder keeps the names of one run out of the next line when a
      // journal cannot be read. Such a run is still listed, with the error code as its state.
      JournalRun run;
      const DWORD rc = ReadJournal(root + folder + "\\", run);
      text += RunListLine(folder, run.oldName, run.newName, run.LinesChanged(), RunState(run, rc)) + kNewLine;
    }
    // What earlier versions kept beside the log is shown, never read.
    for (const std::string& place : earlier) {
      for (const std::string& folder : journal::RunFolders(place)) {
        text += RunListLine(folder, "", "", 0, Text(m_lang, Msg::kRunInEarlierPlace)) + kNewLine;
      }
    }
    if (!folders.empty()) text += FitToConsole(Text(m_lang, Msg::kJournals, {{"path", root}})) + kNewLine;
    for (const std::string& place : earlier) {
      text += FitToConsole(Text(m_lang, Msg::kJournalsInEarlierPlace, {{"path", place}})) + kNewLine;
    }
    m_out.Out(text);
    return folders.empty() ? kExitNothingToDo : kExitDone;
  }

  // Sums up the results of many computers from the folder given as the command's name argument.
  // Input and output files are opened first, so a wrong path is reported before the folder is
  // read. Exit code 0 requires that EveryPcSwitched agrees, with the expected computers taken into
  // account.
  int Report() {
    std::vector<std::string> expected;
    const std::string& list = m_invocation.expectPath;
    if (!list.empty()) {
      if (DWORD error = fleet::ReadComputerList(list, expected)) {
        return ReportProblem(Msg::kFleetExpectUnreadable, list, error);
      }
    }
    if (!OpenCsv()) return kExitBadUsage;
    const std::string& page = m_invocation.htmlPath;
    if (!page.empty()) {
      if (DWORD error = m_html.Create(page)) return ReportProblem(Msg::kFleetFileUnwritable, page, error);
    }
    std::vector<fleet::PcResult> results;
    Msg problem = Msg::kFleetFolderUnreadable;
    if (DWORD error = fleet::ReadFleet(m_invocation.name, expected, results, problem)) {
      return ReportProblem(problem, m_invocation.name, error);
    }
    m_out.Out(fleet::CountsLine(fleet::CountStates(results), m_lang) + kNewLine + kNewLine +
              TableText(fleet::ResultTable(results, m_lang), !results.empty()));
    if (!WriteCsv(fleet::ResultRecords(results))) return kExitFailed;
    if (!page.empty() && !WritePage(results)) return kExitFailed;
    return fleet::EveryPcSwitched(results, expected) ? kExitDone : kExitFailed;
  }

  // Builds the page in memory and then writes it to the file that Report created. A failure here
  // makes Report end with 1, while a page that could not be created at all ends it with 2.
  bool WritePage(const std::vector<fleet::PcResult>& results) {
    const std::string& path = m_invocation.htmlPath;
    fleet::PageContext context;
    context.folder = m_invocation.name;
    SYSTEMTIME now;
    os::sys.GetLocalTime(&now);
    context.madeAt = fleet::TimeText(now);
    std::string page;
    DWORD error = fleet::LogLinkBase(m_invocation.name, path, context.logBase);
    // The page is tried only if the link base was found. GetLastError has to be read directly
    // after FleetPage fails, before another call can replace the code.
    if (error == 0) error = fleet::FleetPage(results, context, page) ? m_html.Write(page) : GetLastError();
    if (error == 0) return true;
    ReportProblem(Msg::kFleetFileUnwritable, path, error);
    return false;
  }

  // A folder or file of the report that cannot be used: 2, with the reason.
  int ReportProblem(Msg problem, const std::string& path, DWORD error) {
    Error(problem, {{"path", path}, CodeArg(error)});
    return kExitBadUsage;
  }

  // Puts a run back, or shows what that would do. The steps build on each other: log, folder
  // check, lock, repair of a killed run, and only then the search for the journal, since the
  // repair may change what there is to find. With planOnly the log, lock and repair are skipped,
  // and logLine stays empty wherever it is printed.
  int Undo() {
    std::string logPath, logLine;
    if (!m_invocation.planOnly) {
      if (!StartOperationLog(logPath)) return Fail(Msg::kLogNowhere);
      LOG_INFO("コマンドラインモード起動");
      logLine = LogLine(logPath);
    }
    if (!RecordsFolderUsable(!m_invocation.planOnly, logLine)) return kExitFailed;
    // An undo holds the machine's change lock from here to its end; its plan never waits.
    ChangeLock lock;
    if (!m_invocation.planOnly) {
      std::string liveRun;
      if (const DWORD rc = TakeChangeLock(lock, liveRun)) return LockNotTaken(rc, liveRun, logLine);
      // A killed run is put right first, as before any run.
      if (DWORD rc = RecoverUnfinishedRun(logPath)) return Fail(Msg::kKilledRunNotRepaired, {CodeArg(rc)}, logLine);
    }
    JournalRun run;
    const std::string& which = m_invocation.name;
    const std::string root = FindJournalRoot();
    // An empty name asks for the last run. The result is then sorted into refused, not found,
    // unreadable and found, and each but the last ends the command.
    const DWORD found = FindRun(root, which, run);
    if (found == kUntrusted) return RefuseJournal(which.empty() ? root : which, logLine);
    // When the last run is wanted and none is recorded here, a journal in an earlier place is
    // named and refused with 1, instead of reporting that there is nothing to undo.
    if (found == ERROR_FILE_NOT_FOUND && which.empty() && !EarlierJournalRoots().empty()) {
      return RefuseJournal(EarlierJournalRoots().front(), logLine);
    }
    if (found == ERROR_FILE_NOT_FOUND) {
      if (which.empty()) {
        Say(Msg::kNothingToUndo);
      } else {
        Say(Msg::kNoJournalOfRun, {{"run", which}});
      }
      return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
    }
    if (found != 0) {
      if (which.empty()) return Fail(Msg::kLastJournalUnreadable, {CodeArg(found)});
      return Fail(Msg::kJournalUnreadable, {{"run", which}, CodeArg(found)});
    }
    // Stops before any target is compared, so a second undo of the same run changes nothing and
    // gives 3.
    if (run.undone) {
      Say(Msg::kUndoneAlready, {{"run", run.name}, {"old", run.oldName}, {"new", run.newName}});
      return WriteCsv(LineRecords({})) ? kExitNothingToDo : kExitFailed;
    }
    if (m_invocation.planOnly) return ShowUndo(run, PlanUndo(run, m_invocation.force), true, logLine);
    const UndoOutcome outcome = ExecuteUndo(run, m_invocation.force, logPath);
    // An error without lines means nothing was tried. An error with lines goes on to ShowUndo,
    // which prints what was done and still returns 1.
    if (outcome.error != 0 && outcome.lines.empty()) {
      return Fail(Msg::kUndoDidNotStart, {CodeArg(outcome.error)}, logLine);
    }
    return ShowUndo(run, outcome, false, logLine);
  }

  // False, with the reason, when the records folder is there and its check
  // refuses it (logged when the operation log runs).
  bool RecordsFolderUsable(bool logged, const std::string& logLine = std::string()) {
    std::string folder;
    Trust trust;
    const DWORD rc = logged ? OpenRecordsFolder(false, folder, trust) : OpenOwnFolder(false, folder, trust);
    // A missing folder passes, because a computer without a recorded run has none; the callers
    // then find no journal and say so.
    if (rc == 0 || rc == ERROR_FILE_NOT_FOUND) return true;
    RefuseFolder(folder, trust, logLine);
    return false;
  }

  // Both the account and the error code are supplied for each verdict, and the reason's message
  // picks the ones it mentions.
  int RefuseFolder(const std::string& folder, const Trust& trust, const std::string& logLine) {
    return Fail(Msg::kRecordsFolderRefused,
                {{"path", folder}, {"reason", Text(m_lang, TrustReason(trust), {{"account", trust.account}, CodeArg(trust.error)})}},
                logLine);
  }

  Arg HolderArg(const std::string& liveRun) const {
    return {"holder", liveRun.empty() ? Text(m_lang, Msg::kHolderUnknown) : liveRun};
  }

  // Another change holds the machine's lock: 1, naming it.
  // The error stream holds that one line; the log's line goes to the output.
  int Busy(const std::string& liveRun, const std::string& logLine) {
    m_out.Out(logLine);
    return Fail(Msg::kChangeInProgress, {HolderArg(liveRun)});
  }

  int LockNotTaken(DWORD rc, const std::string& liveRun, const std::string& logLine) {
    if (rc == kChangeInProgress) return Busy(liveRun, logLine);
    return Fail(Msg::kChangeLockFailed, {CodeArg(rc)}, logLine);
  }

  // A journal outside the records folder, or one that fails its check, is
  // never replayed.
  int RefuseJournal(const std::string& where, const std::string& logLine) {
    // An undo plan has not started the operation log, so it reports the refusal on the error
    // stream alone.
    if (!m_invocation.planOnly) {
      LOG_ERROR("[取消] HostSwitch の記録フォルダにない、または確認できない変更記録は使用しません(%s)", where.c_str());
    }
    return Fail(Msg::kJournalNotUsed, {{"path", where}}, logLine);
  }

  // Prints a planned and a real undo in the same layout; `plan` selects the wording of the
  // summary.
  int ShowUndo(const JournalRun& run, const UndoOutcome& outcome, bool plan, const std::string& logLine) {
    m_out.Out(UndoTitle(m_lang, run.name, run.oldName, run.newName) + kNewLine + kNewLine +
              TableText(UndoTable(m_lang, outcome.lines), !outcome.lines.empty()) +
              UndoSummary(m_lang, run.name, outcome.restored, outcome.unchanged, outcome.conflicts, outcome.failed,
                          plan) +
              kNewLine + logLine);
    if (!WriteCsv(LineRecords(outcome.lines))) return kExitFailed;
    // Failure outranks conflict, and conflict outranks success: 5 restored, 1 conflict and 0
    // failed gives 4, and the same with 1 failed gives 1.
    if (outcome.failed != 0 || outcome.error != 0) return kExitFailed;
    if (outcome.conflicts != 0) return kExitConflicts;
    return outcome.restored != 0 ? kExitDone : kExitNothingToDo;
  }

  int Restart() {
    if (!RequestRestart()) return Fail(Msg::kRestartFailed, {CodeArg(GetLastError())});
    Say(Msg::kRestarting);
    return kExitDone;
  }

  int Refused(const ChangePlan& plan) {
    // The result is ignored on purpose of the exit code: a refused change ends with 1 whether or
    // not the empty CSV file could be written.
    WriteCsv(LineRecords({}));
    return Fail(Msg::kChangeRefused,
                {{"name", m_invocation.name}, {"reason", plan.refusalReason}, CodeArg(plan.refusal)});
  }

  // A line for the administrator, wrapped to the console.
  void Say(Msg id, const Args& args = {}) { m_out.Out(FitToConsole(Text(m_lang, id, args)) + kNewLine); }

  // An error on the error stream, after the program's name; `more` follows it.
  void Error(Msg id, const Args& args = {}, const std::string& more = std::string()) {
    m_out.Err(ErrorLine(m_lang, id, args) + more);
  }

  // Any failure: 1, with the reason on the error stream.
  int Fail(Msg id, const Args& args = {}, const std::string& more = std::string()) {
    Error(id, args, more);
    return kExitFailed;
  }

  // "Operation log: PATH", with its line end.
  // Never wrapped: the roll-out scripts read the path from this line.
  std::string LogLine(const std::string& logPath) const {
    return Text(m_lang, Msg::kOperationLog, {{"path", tarnlog::CurrentMainLogPath(logPath)}}) + kNewLine;
  }

  // A run's state in `list`: its journal's end, and whether it was undone.
  std::string RunState(const JournalRun& run, DWORD readError) const {
    // A read error decides alone, since the run's other fields cannot be relied on then. Otherwise
    // the undone text is appended directly, with nothing put between the two.
    if (readError != 0) return Text(m_lang, Msg::kRunUnreadable, {CodeArg(readError)});
    return Text(m_lang, run.finished ? Msg::kRunFinished : Msg::kRunKilled) +
           (run.undone ? Text(m_lang, Msg::kRunUndone) : std::string());
  }

  static int ExitCodeOf(const OutcomeCounts& counts) {
    // One failure decides, whatever else succeeded: 4 changes and 1 failure give 1, 4 changes and
    // 2 unchanged lines give 0, and 6 unchanged lines give 3.
    if (counts.fail != 0) return kExitFailed;
    return counts.change != 0 ? kExitDone : kExitNothingToDo;
  }

  // Which configuration the command uses, the first line it prints.
  Msg ConfigurationLine() const {
    // Valid after ReadConfiguration, which fills m_configOrigin when no path was given on the
    // command line.
    if (!m_invocation.configPath.empty()) return Msg::kConfigurationGiven;
    return m_configOrigin == kConfigFileName ? Msg::kConfigurationHere : Msg::kConfigurationCarried;
  }

  // Loads the text that Plan and Audit hand to PlanChange. Run passes the path on instead, so for
  // a run this is an early check that the configuration can be read.
  bool ReadConfiguration() {
    const std::string& path = m_invocation.configPath;
    const DWORD error = path.empty() ? ReadConfigText(m_module, m_configText, m_configOrigin)
                                     : ReadWholeFile(path, m_configText);
    if (error == 0) return true;
    if (path.empty()) {
      Error(Msg::kConfigUnreadable, {CodeArg(error)});
    } else {
      Error(Msg::kConfigFileUnreadable, {{"path", path}, CodeArg(error)});
    }
    return false;
  }

  bool OpenCsv() {
    if (m_invocation.csvPath.empty()) return true;
    // Created before the work and written by WriteCsv at the end: a path that cannot be used gives
    // 2 with nothing changed, while a later write error gives 1.
    const DWORD error = m_csv.Create(m_invocation.csvPath);
    if (error == 0) return true;
    Error(Msg::kCsvUnwritable, {{"path", m_invocation.csvPath}, CodeArg(error)});
    return false;
  }

  bool WriteCsv(const std::vector<csv::Record>& records) {
    if (m_invocation.csvPath.empty()) return true;
    std::string bytes;
    // The records are first turned into one block of bytes. If that conversion fails, nothing is
    // written and its error code is read at once.
    const DWORD error = csv::Document(records, bytes) ? m_csv.Write(bytes) : GetLastError();
    if (error == 0) return true;
    Fail(Msg::kCsvUnwritable, {{"path", m_invocation.csvPath}, CodeArg(error)});
    return false;
  }

  const Invocation& m_invocation;
  const Language m_lang;
  Output& m_out;
  HMODULE m_module;
  // Filled by ReadConfiguration; stays empty for undo, list and report.
  std::string m_configText;
  std::string m_configOrigin;
  OutputFile m_csv;
  OutputFile m_html;
};

}  // namespace

std::string UsageText(Language language) { return Text(language, Msg::kUsage) + kNewLine; }

std::string ErrorLine(Language language, Msg id, const Args& args) {
  return std::string(kProgram) + ": " + Text(language, id, args) + kNewLine;
}

int RunProgram(const std::vector<std::string>& args, Output& output, HMODULE module) {
  const Invocation invocation = ParseCommandLine(args);
  // Settled before the switch, so even a faulty command line is answered in the language it asked
  // for, if that part was understood.
  const Language language = invocation.language.value_or(UserLanguage());
  switch (invocation.action) {
    case Invocation::kUsage:
      // The same text as for help, but on the error stream and with 2, so that a script can tell a
      // missing command from a request for help.
      output.Err(UsageText(language));
      return kExitBadUsage;
    case Invocation::kHelp:
      output.Out(UsageText(language));
      return kExitDone;
    case Invocation::kVersion:
      output.Out(std::string(HS_PRODUCT_NAME " " HS_VERSION_STRING) + kNewLine);
      return kExitDone;
    case Invocation::kBad:
      output.Err(ErrorLine(language, invocation.problem.id, invocation.problem.args) +
                 Text(language, Msg::kSeeUsage) + kNewLine);
      return kExitBadUsage;
    default:
      return Command(invocation, language, output, module).Execute();
  }
}

}  // namespace cmd
