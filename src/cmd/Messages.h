// Every text HostSwitchCmd shows a person, in English and in Japanese.
//
// A message is one id of `Msg`, its meaning said once, beside the id. Each
// language has one table (Messages.cpp) that gives every id its text; both
// tables are keyed by the id. A placeholder is a name in braces ("{name}"),
// and both texts of a message hold the same placeholders, in whatever order
// the language wants them. Texts are code page 932 (the build compiles the
// UTF-8 source to it); lines inside a text end with CR LF.
//
// To add a message: an id below with its meaning (and the placeholders it
// takes), one entry in each table of Messages.cpp, and a call
// Text(language, Msg::kNewId, {{"placeholder", value}}). The table test
// (CmdMessages) finds an id missing in a table and placeholders that differ.
//
// What programs read never comes from here: the CSV's header and cells, the
// exit codes and the operation log's lines are the same in every language.
// Needs nothing from windows.h.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cmd {

enum class Language { kEnglish, kJapanese };

enum class Msg {
  // The usage (--help), every line of it.
  kUsage,
  // After a bad command line: where the usage is.
  kSeeUsage,

  // What is wrong with a command line. {option} is an option's word
  // ("--csv"), {argument} an argument as typed, {command} a command's word.
  kOptionNeedsFile,          // {option} was given without its file
  kOptionGivenTwice,         // {option} was given twice
  kUnknownOption,            // {argument} looks like an option and is none
  kUnknownCommand,           // {argument} is no command
  kUnexpectedArgument,       // {argument} is one argument too many
  kVersionTakesNoCommand,    // --version with a command
  kNoCommand,                // options but no command
  kOptionOnlyWith,           // {option} belongs to the command {command} only
  kListTakesNoName,          // list with a name
  kCsvNotWithList,           // list with --csv
  kConfigNotWith,            // --config with {command} (undo, list)
  kNeedsNewName,             // {command} (plan, run) without the new server name
  kNeedsNameToFind,          // {command} (audit) without the name to look for
  kReportNeedsFolder,        // report without the folder of a roll-out's records
  kLanguageUnknown,          // --lang with {argument}, which is neither ja nor en
  // What is wrong with a server name.
  kNameEmpty,                // the name is empty
  kNameRefusedChar,          // the character at {position} (from 1) cannot be used; {allowed}: the signs
                             // allowed besides letters and digits
  kNameTooLong,              // the name has {length} characters, more than {max}

  // Errors of a command, after "HostSwitchCmd: ". {code} is an error code in hexadecimal ("0x5").
  kNeedsAdministrator,       // {command} (run, undo) was started without administrator rights
  kCommonFolderNotOnPath,    // the suite's Common folder could not be put on the search path
  kLogNowhere,               // the operation log could be opened in none of its folders
  kRunDidNotStart,           // the change run did not start; {code}
  kRunEndedBeforeFirstLine,  // the run ended before its first configuration line; {code}
  kRunEndedWithFailure,      // the run ended with a failed line; {code}
  kLogEntriesLost,           // entries of the operation log were written nowhere
  kConfigLinesUnknown,       // audit: the configuration's plan was refused for {reason} ({code}), so no
                             // place counts as covered
  kKilledRunNotRepaired,     // undo: a killed run could not be put right first; {code}
  kLastJournalUnreadable,    // undo: the journal of the most recent run cannot be read; {code}
  kJournalUnreadable,        // undo: the journal of the run {run} cannot be read; {code}
  kUndoDidNotStart,          // undo: nothing was put back, the undo could not start; {code}
  kRestartFailed,            // the computer could not be restarted; {code}
  kChangeRefused,            // a change to {name} would be refused before its first line, for {reason} ({code})
  kConfigUnreadable,         // the configuration (the current folder's or the program's) cannot be read; {code}
  kConfigFileUnreadable,     // the configuration file {path} cannot be read; {code}
  kCsvUnwritable,            // the CSV file {path} cannot be written; {code}
  kLibrarySearchUnrestricted,  // the search for libraries could not be kept to the system folder; {code}
  kChangeInProgress,         // run, undo: another change holds the machine's lock ({holder}: its note's start
                             // record, or kHolderUnknown); nothing was changed
  kChangeLockFailed,         // run, undo: the machine's lock of a change cannot be taken; {code}
  kHolderUnknown,            // the {holder} above when the running change's note cannot be read
  kRecordsFolderRefused,     // HostSwitch's own folder {path} is not used, for {reason} (a kTrust... text);
                             // what the administrator must do
  kJournalNotUsed,           // undo: the journal {path} lies outside HostSwitch's own folder, or fails its
                             // check, and is never undone
  // Why a file or folder of HostSwitch's own is refused: the {reason} above.
  kTrustLink,                // it is a link
  kTrustForeignOwner,        // its owner {account} (a SID) is no administrator
  kTrustOpenToOthers,        // an entry lets {account} (a SID) change it
  kTrustUnreadable,          // its permissions cannot be read; {code}

  // What a command says besides its table.
  kNameAlreadyInUse,         // plan, run: the suite already uses {name}, so nothing changes
  kChangeGoingOn,            // plan: a change holds the machine's lock ({holder}): the plan shows the state
                             // before it ends
  // plan, run, audit: the first line, which configuration the command uses.
  kConfigurationGiven,       // the file {path} given with --config
  kConfigurationHere,        // HostSwitch.ini in the current folder
  kConfigurationCarried,     // the default the program carries
  kNoJournal,                // list: no run has a journal
  kNothingToUndo,            // undo: no run has a journal
  kNoJournalOfRun,           // undo: the run {run} has no journal
  kUndoneAlready,            // undo: the run {run} ({old} to {new}) was undone before
  kRestarting,               // run --restart: the computer restarts now
  kOperationLog,             // the line naming the operation log's file {path}
  kJournals,                 // list: the line naming the folder {path} of the journals
  kJournalsInEarlierPlace,   // list: journals an earlier version left in {path}, beside the log: not used

  // The console table of a plan, run or undo. The words of its block
  // header are also the labels of the block's lines.
  kHeadLine,                 // column: the configuration line's number
  kHeadKind,                 // column: the kind (INI, REG...) of a line, or of a place in an audit
  kHeadOutcome,              // column: what the line does (did)
  kWordTarget,               // block: what the line changes
  kWordCurrent,              // block: the value now
  kWordNew,                  // block: the value written (to be written, put back)
  kWordDetail,               // block: why a line changed nothing or failed
  // The outcome words of the console table (the CSV keeps change, none...).
  kOutcomeChange,            // the target is (would be) rewritten, or put back
  kOutcomeNone,              // nothing to change
  kOutcomeFail,              // the line fails (would fail)
  kOutcomeRestart,           // a service restarted (to restart)
  kOutcomeOther,             // none of these
  kOutcomeConflict,          // undo: changed since the run, left alone

  // The console table of an audit.
  kHeadCovered,              // column: whether the configuration rewrites the place
  kWordPlace,                // block: the file, key or database
  kWordLocation,             // block: where inside the place
  kWordValue,                // block: the text that holds the name
  kCoveredYes,               // a configuration line rewrites the place
  kCoveredNo,                // none does
  kCoveredFail,              // the place could not be read

  // The summaries under the tables. Counts are numbers; {other} is
  // kOtherCount or nothing.
  kPlanSummary,              // {name}: {change} to change, {none} unchanged, {fail} would fail, {restart}
                             // services to restart{other}
  kRunSummary,               // {name}: the same for a run, and the {seconds} it took ("1.6")
  kOtherCount,               // the {count} lines of another outcome, appended to a summary
  kUndoTitle,                // the line above an undo's table: the run {run}, from {old} to {new}
  kUndoSummary,              // {run}: {restored} put back, {unchanged} unchanged, {conflicts} left alone,
                             // {failed} failed
  kUndoPlanSummary,          // the same for undo --plan: to put back, would fail
  kAuditSummary,             // {count} places hold {name}: {covered} covered, {uncovered} not covered,
                             // {failed} unreadable

  // list: the columns and the states of a run.
  kListRun,                  // column: the run's folder, named by its start time
  kListOldName,              // column: the name before the run
  kListNewName,              // column: the name the run gave
  kListLines,                // column: how many lines the run changed
  kListState,                // column: the run's state
  kRunFinished,              // the run came to its end
  kRunKilled,                // the run was cut off
  kRunInEarlierPlace,        // list: the state of a run whose journal lies in an earlier place: not used
  kRunUndone,                // appended to the state: the run was undone since
  kRunUnreadable,            // the journal cannot be read; {code}

  // The engine's fixed words in a report, shown in place of its English
  // (engine/ReportWords.h).
  kValueRestart,             // the "new" value of a service to restart
  kValueMissing,             // undo: the "current" value of a registry value that is gone
  kUndoRestored,             // undo detail: put back
  kUndoToRestore,            // undo --plan detail: would be put back
  kUndoAlreadyOld,           // undo detail: holds what it held before the run
  kUndoConflictLeft,         // undo detail: changed since the run, left alone
  kUndoConflictForced,       // undo --force detail: changed since the run, put back all the same
  kUndoConflictToForce,      // undo --plan --force detail: changed since the run, would be put back
  kUndoUnreadable,           // undo detail: the target cannot be read; {code}
  kUndoUnwritable,           // undo detail: the target cannot be written; {code}
  kUndoRefused,              // undo detail: the run's configuration does not name the target, so it is not touched
  kPlaceCoreDatabase,        // audit: the place of the core-database entries
  kLocationDefaultValue,     // audit: a registry key's default (unnamed) value
  kLocationConfLine,         // audit: the httpd.conf line number {number}
  kLocationLinkTarget,       // audit: a shortcut's target
  kLocationLinkDescription,  // audit: a shortcut's description
  kLocationLinkArguments,    // audit: a shortcut's arguments
  kLocationLinkWorkingFolder,// audit: a shortcut's working folder
  kLocationLinkIcon,         // audit: a shortcut's icon file
  kValueUnreadableCode,      // audit: the place cannot be read; {code}
  kValueUnreadableReason,    // audit: the place cannot be read; the client library's {reason}

  // The fleet report (report FOLDER): its states, the meaning of each code,
  // its headings and labels, its errors. The page and the CSV's meaning
  // column are Japanese whatever the console speaks.
  kFleetSwitched,          // state: the PC switched to the new name
  kFleetAlready,           // state: the PC used the new name already
  kFleetFailed,            // state: the run or undo failed
  kFleetRunning,           // state: begun, not ended (still running, or killed)
  kFleetUndone,            // state: the roll-out was undone on the PC
  kFleetWaiting,           // state: an expected PC without a record
  kFleetRunChanged,        // meaning of exit code 0 of a run
  kFleetRunNothingToChange, // meaning of exit code 3 of a run
  kFleetUndoPutBack,       // meaning of exit code 0 of an undo
  kFleetUndoNothingToPutBack, // meaning of exit code 3 of an undo
  kFleetSomethingFailed,   // meaning of exit code 1
  kFleetBadCommandLine,    // meaning of exit code 2
  kFleetConflictsLeft,     // meaning of exit code 4 of an undo
  kFleetNoAdministratorRights, // meaning of exit code 1322
  kFleetUnexpectedCode,    // meaning of any other exit code
  kFleetBegunNotEnded,     // meaning of a record without its end
  kFleetNoRecord,          // meaning of an expected PC without a record
  kFleetRecordUnreadable,  // meaning of a record that cannot be read
  kFleetComputer,          // heading: the PC's name
  kFleetState,             // heading: the PC's state
  kFleetCode,              // heading: the exit code
  kFleetMeaning,           // heading: what the code means
  kFleetTime,              // heading: when the record was last written
  kFleetChangedLines,      // label: the lines the run changed
  kFleetFailedLines,       // label: the lines that failed
  kFleetLog,               // heading: the copy of the PC's operation log
  kFleetPcs,               // the counts line's first word: the number of PCs
  kFleetCountsSeparator,   // between the counts of two states
  kFleetTitle,             // the page's title
  kFleetRecordsFolder,     // page: the folder of the records
  kFleetMadeAt,            // page: when the page was made
  kFleetNoPc,              // page: an empty report
  kFleetFolderUnreadable,  // error: the folder {path} of the records cannot be read; {code}
  kFleetTooManyFiles,      // error: the folder {path} holds more files than a roll-out makes; {code}
  kFleetExpectUnreadable,  // error: the --expect list {path} cannot be read; {code}
  kFleetFileUnwritable,    // error: the --html page {path} cannot be written; {code}

  kCount  // not a message: the number of messages
};

// One placeholder's value.
struct Arg {
  const char* name;  // without the braces
  std::string value;
};
using Args = std::vector<Arg>;

// A message not yet put into words, for a text made before the language is known.
struct Message {
  Msg id = Msg::kCount;
  Args args;
};

// The text of `id` in `language`, each placeholder replaced by its value (a
// value is not searched for placeholders again); a placeholder without a
// value stays as it is.
std::string Text(Language language, Msg id, const Args& args = {});
std::string Text(Language language, const Message& message);

// The names of the placeholders in `text`.
std::set<std::string> Placeholders(const std::string& text);

// The text of `id` in `language`'s table before its placeholders are filled,
// nullptr when the table lacks it; and how many entries the table has.
const char* MessageTemplate(Language language, Msg id);
std::size_t TableSize(Language language);

// The language a --lang word names ("ja", "en"); nothing for another word.
std::optional<Language> LanguageNamed(const std::string& word);

}  // namespace cmd
