// The process frame: puts the suite's Common folder on the search path, runs
// the main window, and restarts the computer at exit when a run asked for it.
#pragma once

#include "support/Framework.h"

// Caption of every message box of HostSwitch.
extern const char kAppCaption[];

class CHostSwitchApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

  BOOL AddCommonFolderToPath();
  void RestartComputer();

  int m_exitCode = 0;
  BOOL m_restartAtExit = FALSE;
};

extern CHostSwitchApp theApp;

// Exit code when the process cannot prepare itself or cannot write its log.
constexpr int kExitPreparationFailed = 10;
// Exit code of an invalid command line.
constexpr int kExitBadCommandLine = 11;
