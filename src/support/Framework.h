// A small application framework in the style HostSwitch is written against:
// one global application object with a start hook and an end hook, a modal
// dialog built from a dialog resource with data exchange between members and
// controls, and the command-line record.
#pragma once

#include <windows.h>

#include "support/AfxTypes.h"
#include "support/NoCopy.h"

class CCommandLineInfo;

class CWinApp : NoCopy {
 public:
  CWinApp();
  virtual ~CWinApp();

  // Start hook. Returning FALSE ends the process through ExitInstance without
  // a message loop of the framework's own.
  virtual BOOL InitInstance() { return FALSE; }

  // End hook. The base returns the parameter of the message that ended the
  // last modal message loop (0 when none did).
  virtual int ExitInstance() { return static_cast<int>(m_lastLoopParam); }

  // Called by modal loops with the parameter of the message that ended them.
  void SetLastLoopParam(WPARAM param) { m_lastLoopParam = param; }

  // Walks the process's parameters after the program name (split and quoted
  // by the C run-time's rules), removes one leading "-" or "/" from each and
  // hands it to the record.
  void ParseCommandLine(CCommandLineInfo& info);

  HINSTANCE m_hInstance = nullptr;
  const char* m_lpCmdLine = "";
  HWND m_hMainWnd = nullptr;

 private:
  WPARAM m_lastLoopParam = 0;
};

CWinApp* AfxGetApp();

// The record the command-line parser fills, one call per parameter.
class CCommandLineInfo {
 public:
  virtual ~CCommandLineInfo() = default;
  virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast) {}
};

// Transfers between dialog members and controls.
class CDataExchange {
 public:
  CDataExchange(HWND dialog, BOOL saveAndValidate) : m_hDlg(dialog), m_bSaveAndValidate(saveAndValidate) {}
  HWND m_hDlg;
  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  int m_idLastControl = 0;  // the control exchanged last
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
// Limits the control's input (members to controls) and cuts a longer member.
void DDV_MaxChars(CDataExchange* dx, CString& value, int maxChars);

// A modal dialog from a dialog resource of the executable.
class CDialog : NoCopy {
 public:
  explicit CDialog(UINT templateId) : m_templateId(templateId) {}
  virtual ~CDialog() = default;

  // Runs the dialog until EndDialog; returns its end code (-1 when it could
  // not be created).
  INT_PTR DoModal();
  void EndDialog(int code);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

 protected:
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx) {}
  // Every message before the default handling; return TRUE when handled and
  // set `result` for the dialog procedure.
  virtual BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { return FALSE; }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  HWND m_hWnd = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  UINT m_templateId;
};

// Runs the application object: start hook, then end hook; returns the exit code.
int AfxWinMain(HINSTANCE instance, const char* commandLine);

// Runs before anything else in the process when set. Test builds use it to
// install their stand-ins into the platform seam.
extern void (*g_beforeStartHook)();

// Loads a string of the executable's string table ("" when missing).
const char* AfxLoadString(UINT id, char* buffer, int size);
// The same as a text of its own (at most kLongestResourceText - 1 bytes).
constexpr int kLongestResourceText = 1024;
CString LoadText(UINT id);
