// Message boxes of the programs that the bench runs: nobody sits at the
// machine to click them, so the bench presses each one's default button and
// keeps what it said.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"

namespace testbed {

// Presses the default button of every message box that the process shows now
// (a visible dialog holding only static texts and buttons); returns one
// "CAPTION: TEXT" (UTF-8, lines of the text joined by " / ") for each.
std::vector<std::string> AnswerMessageBoxes(DWORD processId);

struct AnsweredRun {
  std::optional<DWORD> exitCode;   // nullopt: not started or did not end within the limit
  std::vector<std::string> boxes;  // in the order they were answered
};

// Runs a command line like RunAndWait, answering its message boxes meanwhile.
AnsweredRun RunAnsweringBoxes(const std::string& commandLine,
                              DWORD timeoutMs = kDefaultRunTimeoutMs,
                              const std::string& currentDirectory = "");

}  // namespace testbed
