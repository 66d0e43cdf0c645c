// HostSwitchCmd: the console companion of HostSwitch. It shares the change
// engine with the window and adds what an administrator needs around a
// change: a plan of every line before it happens, an unattended run, and an
// audit of every place that still holds a name.
//
// Exit codes, the same for every command:
//   0     done: a plan with changes and no failure; a run in which every line
//         succeeded or had nothing to change; an audit that found the name nowhere
//   1     something failed or would fail; an audit that found the name
//   2     bad command line, bad name, or a configuration or CSV file that
//         cannot be used (the error stream says which)
//   3     nothing to do: no line has anything to change (plan, run), no
//         target to put back or a run undone already (undo), no journal
//   4     undo: targets changed since the run were left alone (conflicts)
//   1322  run without administrator rights
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cmd/Console.h"
#include "cmd/Messages.h"
#include "support/SystemQueries.h"

namespace cmd {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadUsage = 2;
constexpr int kExitNothingToDo = 3;
constexpr int kExitConflicts = 4;
constexpr int kExitNotAdministrator = kNoAdministratorRightsExit;

// The usage text in `language`, CR LF line ends.
std::string UsageText(Language language);

// An error as the error stream shows it: "HostSwitchCmd: " and the message,
// then CR LF.
std::string ErrorLine(Language language, Msg id, const Args& args = {});

// Runs the command line `args` (without the program's name) in the language
// that --lang names, else the user's display language; `module` carries the
// default configuration. Returns the exit code.
int RunProgram(const std::vector<std::string>& args, Output& output, HMODULE module);

}  // namespace cmd
