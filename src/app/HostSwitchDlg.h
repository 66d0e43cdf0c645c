// The main window: shows the current server name, takes the new one (typed,
// or from the command line "C <name>"), runs the change and presents the
// result.
#pragma once

#include <windows.h>

#include "support/AfxTypes.h"
#include "support/Framework.h"

// The command-line record: every parameter, in order, each without its first
// "-" or "/".
class CInstCopyCmdLine : public CCommandLineInfo {
 public:
  void ParseParam(const char* param, BOOL isFlag, BOOL isLast) override;
  CStringArray m_params;
};

class CHostSwitchDlg : public CDialog {
 public:
  CHostSwitchDlg();

  // Window messages (public so tests can drive them).
  void OnChangeButton();
  void OnServerNameUpdate();
  void OnCommandLineStart();

  void ShowCurrentServerName(const char* name);
  void CheckCommandLine();

  // Run preparation.
  BOOL PrepareLogFile();
  DWORD ExecuteChange();

  CString m_logFilePath;
  CString m_lastValidServerName;
  CString m_serverName;
  CString m_labelText;
  BOOL m_commandLineMode = FALSE;
  LONG m_reportedLostEntries = 0;
  HICON m_hIcon = nullptr;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // Shows the run's result; returns the end code of the request.
  DWORD PresentResult(DWORD result);
  // Follows the operation log to the folder it moved to, and says so when
  // entries of it were lost since the last time; true when it did.
  bool ReportLostLogEntries();
  // Another change holds the machine: says so, naming it when known.
  void ReportChangeInProgress(const std::string& liveRun);
  // Message 107 with `caption`, then the end with code 11.
  void RefuseCommandLine(const char* caption);
  void OnPaint();
};

constexpr UINT WM_COMMANDLINE_START = WM_APP + 1;
