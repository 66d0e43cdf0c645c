// A small application framework in the style HostSwitch is written against:
// one global application object with a start hook and an end hook.
#pragma once

#include <windows.h>

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start hook. Returning FALSE ends the process through ExitInstance without
  // a message loop of the framework's own.
  virtual BOOL InitInstance() { return FALSE; }

  // End hook. The base returns the parameter of the message that ended the
  // last modal message loop (0 when none did).
  virtual int ExitInstance() { return static_cast<int>(m_lastLoopParam); }

  // Called by modal loops with the parameter of the message that ended them.
  void SetLastLoopParam(WPARAM param) { m_lastLoopParam = param; }

  HINSTANCE m_hInstance = nullptr;
  const char* m_lpCmdLine = "";
  HWND m_hMainWnd = nullptr;

 private:
  WPARAM m_lastLoopParam = 0;
};

CWinApp* AfxGetApp();

// Runs the application object: start hook, then end hook; returns the exit code.
int AfxWinMain(HINSTANCE instance, const char* commandLine);

// Runs before anything else in the process when set. Test builds use it to
// install their stand-ins into the platform seam.
extern void (*g_beforeStartHook)();

// Loads a string of the executable's string table ("" when missing).
const char* AfxLoadString(UINT id, char* buffer, int size);
