// HostSwitchCmd's command line:
//
//   HostSwitchCmd.exe plan NEWNAME [--config FILE] [--csv FILE]
//   HostSwitchCmd.exe run NEWNAME [--restart] [--config FILE] [--csv FILE]
//   HostSwitchCmd.exe audit NAME [--config FILE] [--csv FILE]
//   HostSwitchCmd.exe undo [RUNFOLDER] [--plan] [--force] [--csv FILE]
//   HostSwitchCmd.exe list
//   HostSwitchCmd.exe report FOLDER [--expect FILE] [--csv FILE] [--html FILE]
//   HostSwitchCmd.exe --help | -h | /? | --version
//
// "--lang ja|en" goes with any of them and chooses the language of the texts.
// Options may stand anywhere: before the command, between it and the name,
// after the name. "--config=FILE" is the same as "--config FILE". After "--"
// every argument is taken as it is, so that a name may begin with "-". The
// name is checked by the rule of the main window's input field; undo's run
// folder (a name that `list` shows, or a path) is optional; report's folder
// of records is not checked as a name. Needs nothing
// from windows.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/Messages.h"

namespace cmd {

enum class Verb { kNone, kPlan, kAudit, kRun, kUndo, kList, kReport };

struct Invocation {
  enum Action {
    kUsage,    // no argument at all
    kHelp,     // --help, -h, /?
    kVersion,  // --version
    kCommand,  // a command with a good name
    kBad,      // `problem` says what is wrong
  };
  Action action = kUsage;
  Verb verb = Verb::kNone;
  std::string name;
  std::string configPath;  // empty: HostSwitch.ini in the current folder, else the default
  std::string csvPath;     // empty: no CSV
  std::string expectPath;  // report: the list of PCs expected to have a record
  std::string htmlPath;    // report: empty, no page
  bool restart = false;
  bool planOnly = false;  // undo --plan
  bool force = false;     // undo --force
  std::optional<Language> language;  // --lang; nothing: the user's display language
  Message problem;
};

// `args` are the arguments after the program's name, ANSI.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// The command's word ("plan", "audit", "run", "undo", "list", "report").
const char* VerbName(Verb verb);

// What is wrong with `name`, for the message of a refused name; nothing when
// the name is good.
std::optional<Message> NameProblem(const std::string& name);

}  // namespace cmd
