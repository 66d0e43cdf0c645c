/*
 * Runs an application object and its modal dialogs directly on the Windows API. Constructing a
 * CWinApp registers it in g_app, where AfxWinMain finds it, so the object must exist by then.
 * DoModal hands the dialog's pointer to DialogProc, which routes messages to that object, and
 * UpdateData moves text between controls and values through DoDataExchange.
 */
#include "support/Framework.h"

#include <algorithm>
#include <cstdlib>

namespace {
CWinApp* g_app = nullptr;
}

void (*g_beforeStartHook)() = nullptr;

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  // A CWinApp constructed later has replaced this one in g_app, and its registration must survive
  // this destructor.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(HINSTANCE instance, const char* commandLine) {
  if (g_beforeStartHook != nullptr) g_beforeStartHook();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->m_hInstance = instance;
  app->m_lpCmdLine = commandLine != nullptr ? commandLine : "";
  // When InitInstance returns false the message loop is skipped, but ExitInstance still runs and
  // supplies the return value.
  if (app->InitInstance()) {
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop
    // on both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    app->SetLastLoopParam(msg.wParam);
  }
  return app->ExitInstance();
}

const char* AfxLoadString(UINT id, char* buffer, int size) {
  HINSTANCE instance = AfxGetApp() != nullptr ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  if (LoadStringA(instance, id, buffer, size) <= 0 && size > 0) buffer[0] = '\0';
  return buffer;
}

CString LoadText(UINT id) {
  char buffer[kLongestResourceText];
  return AfxLoadString(id, buffer, sizeof buffer);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  for (int i = 1; i < __argc; ++i) {
    const char* param = __argv[i];
    BOOL isFlag = FALSE;
    // One leading mark is removed: "/x" arrives as "x" with isFlag set, while "--x" arrives as
    // "-x".
    if (param[0] == '-' || param[0] == '/') {
      isFlag = TRUE;
      ++param;
    }
    info.ParseParam(param, isFlag, i + 1 == __argc);
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  // Set even when the control turns out to be missing, because DDV_MaxChars limits whichever
  // control was exchanged last; it has to follow the DDX_Text of its own field.
  dx->m_idLastControl = id;
  HWND control = ::GetDlgItem(dx->m_hDlg, id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    int length = GetWindowTextLengthA(control);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(control, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    value = text;
  } else {
    // Only a different text is set: setting an edit control's text notifies
    // its owner, which may read the controls back in the middle of this.
    int length = GetWindowTextLengthA(control);
    std::string current(static_cast<size_t>(length) + 1, '\0');
    current.resize(static_cast<size_t>(std::max(0, GetWindowTextA(control, &current[0], length + 1))));
    if (current != value) SetWindowTextA(control, value.c_str());
  }
}

void DDV_MaxChars(CDataExchange* dx, CString& value, int maxChars) {
  if (dx->m_bSaveAndValidate) {
    // An overlong value is cut, not rejected: with a limit of 10, a 12-byte text keeps its first
    // 10 bytes.
    if (value.size() > static_cast<size_t>(maxChars)) value.resize(static_cast<size_t>(maxChars));
    return;
  }
  HWND control = ::GetDlgItem(dx->m_hDlg, dx->m_idLastControl);
  if (control != nullptr) SendMessageA(control, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
}

INT_PTR CDialog::DoModal() {
  HINSTANCE instance = AfxGetApp() != nullptr ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(m_templateId), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int code) { ::EndDialog(m_hWnd, code); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(m_hWnd, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no stored pointer and fall to the null test below.
  // From here on, DWLP_USER links the window to its object.
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->m_hWnd = hwnd;
    if (AfxGetApp() != nullptr) AfxGetApp()->m_hMainWnd = hwnd;
    return self->OnInitDialog();
  }
  if (self == nullptr) return FALSE;
  LRESULT result = 0;
  if (self->OnMessage(message, wParam, lParam, result)) {
    // A few messages take their result as the procedure's own return value.
    if (message == WM_QUERYDRAGICON || message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC ||
        message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN) {
      return static_cast<INT_PTR>(result);
    }
    // For other messages the return value only says whether the message was handled, so the result
    // itself travels in DWLP_MSGRESULT.
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  // Reached only if OnMessage declined the command. Esc arrives as IDCANCEL too, so it also ends
  // in OnCancel.
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    self->OnCancel();
    return TRUE;
  }
  return FALSE;
}
