/*
 * Drives a change of the server name from a modal dialog, started by hand or by the command line.
 * OnInitDialog checks the preconditions and reads the command line; then the button or a posted
 * WM_COMMANDLINE_START calls ExecuteChange, which passes a prepared run's result to PresentResult.
 * m_serverName carries the name in both cases, and m_commandLineMode decides whether PresentResult
 * asks about the restart. The code given to EndDialog reaches theApp.m_exitCode through DoModal.
 */
#include "app/HostSwitchDlg.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/HostSwitchApp.h"
#include "app/Resource.h"
#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/Recovery.h"
#include "records/RunNote.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/ProductRegistry.h"
#include "support/ServerNameRule.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"

namespace {

// The caption of the box for a two-parameter command line not starting with C.
constexpr char kBadFirstParamCaption[] = "KORVANI Pro Ver.12サーバ名称変更ツール";

// The rule of the input field, applied to a name from the command line: only
// allowed characters and at most 255 of them. Logs why a name is refused.
// An empty name is left to the change run, which refuses it.
bool IsAcceptedCommandLineName(const CString& name) {
  const ServerNameCheck check = CheckServerName(name);
  if (check.verdict == ServerNameCheck::kRefusedChar) {
    LOG_ERROR("コマンドライン不正。サーバ名の先頭から%u文字目に使用できない文字があります",
              static_cast<unsigned>(check.position));
    return false;
  }
  if (check.verdict == ServerNameCheck::kTooLong) {
    LOG_ERROR("コマンドライン不正。サーバ名が長すぎます(%u文字 上限:%d文字)", static_cast<unsigned>(check.length),
              static_cast<int>(kMaxServerNameChars));
    return false;
  }
  return true;
}

}  // namespace

// The flag mark is ignored and the base class is not called, so "/C SRV01" and "C SRV01" both give
// the two entries "C" and "SRV01".
void CInstCopyCmdLine::ParseParam(const char* param, BOOL isFlag, BOOL isLast) { m_params.push_back(param); }

CHostSwitchDlg::CHostSwitchDlg() : CDialog(IDD_HOSTSWITCH_DIALOG) {
  HINSTANCE instance = AfxGetApp() != nullptr ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  m_hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// Both texts travel in every UpdateData call: refreshing the label also rewrites the input field
// from m_serverName, so typed text must be read in first or it is lost.
void CHostSwitchDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SERVERNAME, m_serverName);
  DDV_MaxChars(dx, m_serverName, static_cast<int>(kMaxServerNameChars));
  DDX_Text(dx, IDC_LABEL, m_labelText);
}

BOOL CHostSwitchDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  char title[64];
  wsprintfA(title, "KORVANI Ver.%s サーバ名称変更", "12");
  SetWindowTextA(m_hWnd, title);

  // The order of these steps matters: the log is started only with administrator rights, and the
  // recovery needs the m_logFilePath that PrepareLogFile sets. The label is read after the
  // recovery, so it shows the name as the recovery left it.
  if (!HasAdministratorRights()) {
    os::sys.MessageBoxA(m_hWnd, LoadText(IDS_NO_ADMINISTRATOR).c_str(), kAppCaption, MB_OK | MB_ICONERROR);
    EndDialog(kNoAdministratorRightsExit);
    return FALSE;
  }
  if (!PrepareLogFile()) {
    os::sys.MessageBoxA(m_hWnd, LoadText(IDS_LOG_UNAVAILABLE).c_str(), kAppCaption, MB_OK | MB_ICONERROR);
    EndDialog(kExitPreparationFailed);
    return FALSE;
  }
  RecoverUnfinishedRun(m_logFilePath);
  ShowCurrentServerName(nullptr);
  CheckCommandLine();
  return TRUE;
}

// No parameters leave the window to the user. "C SRV01" or "c SRV01" starts a run; one or three
// parameters, or another first word, end the dialog with code 11.
void CHostSwitchDlg::CheckCommandLine() {
  CInstCopyCmdLine commandLine;
  AfxGetApp()->ParseCommandLine(commandLine);
  const CStringArray& params = commandLine.m_params;
  if (params.empty()) return;
  if (params.size() != 2) return RefuseCommandLine(kAppCaption);
  if (mbcs::ToUpper(params[0]) != "C") return RefuseCommandLine(kBadFirstParamCaption);
  // A name the input field would not take is refused before anything is
  // written, with the program's usual caption: the form itself is right.
  if (!IsAcceptedCommandLineName(params[1])) return RefuseCommandLine(kAppCaption);
  m_commandLineMode = TRUE;
  m_serverName = params[1];
  // Posted, not called, because OnInitDialog is still running; the change starts once the dialog
  // handles its messages. The name and the mode must be set by then.
  PostMessageA(m_hWnd, WM_COMMANDLINE_START, 0, 0);
  LOG_INFO("コマンドラインモード起動");
}

void CHostSwitchDlg::RefuseCommandLine(const char* caption) {
  os::sys.MessageBoxA(m_hWnd, LoadText(IDS_BAD_COMMAND).c_str(), caption, MB_OK | MB_ICONERROR);
  EndDialog(kExitBadCommandLine);
}

void CHostSwitchDlg::ShowCurrentServerName(const char* name) {
  CString current;
  if (name != nullptr && *name != '\0') {
    current.assign(name, strnlen(name, kLongestPath));
  } else {
    const std::optional<std::string> read = ReadCurrentServerName();
    if (!read) return;  // the agent's settings file cannot be named: the label stays
    current = *read;
  }
  // For "SRV01" the label reads "サーバ名 （現在値 ： SRV01）"; an empty name leaves the plain caption.
  m_labelText = current.empty() ? CString("サーバ名") : "サーバ名 （現在値 ： " + current + "）";
  UpdateData(FALSE);
}

// Runs on each EN_UPDATE. The text is kept only if the span of allowed characters covers all of
// it; otherwise the last accepted text comes back, so one refused character in a pasted text
// undoes the whole paste. An empty field passes, as 0 equals 0.
void CHostSwitchDlg::OnServerNameUpdate() {
  UpdateData(TRUE);
  if (SpanOfServerNameChars(m_serverName) == m_serverName.size()) {
    m_lastValidServerName = m_serverName;
  } else {
    m_serverName = m_lastValidServerName;
    UpdateData(FALSE);
    // Typing goes on at the end of the restored text.
    SendMessageA(GetDlgItem(IDC_SERVERNAME), EM_SETSEL, m_serverName.size(), m_serverName.size());
  }
}

void CHostSwitchDlg::OnChangeButton() {
  UpdateData(TRUE);
  if (m_serverName.empty()) return;
  LOG_INFO("エディットボックス入力から処理開始:%s", m_serverName.c_str());
  ExecuteChange();
  ShowCurrentServerName(m_serverName.c_str());
}

// There is no UpdateData(TRUE) here: the command-line name was never put into the input field, and
// reading the field would overwrite it.
void CHostSwitchDlg::OnCommandLineStart() {
  ShowWindow(m_hWnd, SW_HIDE);
  LOG_INFO("引数から処理開始:%s", m_serverName.c_str());
  DWORD result = ExecuteChange();
  EndDialog(static_cast<int>(result));
}

DWORD CHostSwitchDlg::PresentResult(DWORD result) {
  // Must come first, since it may change m_logFilePath, which the message below quotes.
  const bool logLost = ReportLostLogEntries();
  if (result != 0) {
    const CString text = LoadText(IDS_CHANGE_INCOMPLETE) + "\n処理の結果は\n\n<" + m_logFilePath + ">\n\nに出力されています。";
    os::sys.MessageBoxA(m_hWnd, text.c_str(), kAppCaption, MB_OK | MB_ICONWARNING);
    return result;
  }
  // Nobody is asked here. With lost entries the caller, OnCommandLineStart, ends the dialog with
  // code 10; otherwise the flag set here makes ExitInstance request the restart.
  if (m_commandLineMode) {
    // A run whose record is incomplete must not look clean: no restart.
    if (logLost) return kExitPreparationFailed;
    theApp.m_restartAtExit = TRUE;
    EndDialog(0);
    return 0;
  }
  // "No" is the default button, so a stray Enter does not restart the computer. After "No" the
  // window stays open for another change.
  if (os::sys.MessageBoxA(m_hWnd, LoadText(IDS_RESTART_QUESTION).c_str(), kAppCaption,
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
    theApp.m_restartAtExit = TRUE;
    EndDialog(0);
  }
  return 0;
}

bool CHostSwitchDlg::ReportLostLogEntries() {
  m_logFilePath = tarnlog::CurrentMainLogPath(m_logFilePath);
  const LONG lost = tarnlog::LostEntryCount();
  // The count is compared with the one last reported, so each loss is told once: 0 then 3 shows
  // the box, and a later call that still finds 3 returns false.
  if (lost == m_reportedLostEntries) return false;
  m_reportedLostEntries = lost;
  const CString text = LoadText(IDS_LOG_LOST) + "\n出力できた記録は\n\n<" + m_logFilePath + ">\n\nにあります。";
  os::sys.MessageBoxA(m_hWnd, text.c_str(), kAppCaption, MB_OK | MB_ICONERROR);
  return true;
}

void CHostSwitchDlg::ReportChangeInProgress(const std::string& liveRun) {
  CString text = LoadText(IDS_CHANGE_IN_PROGRESS);
  if (!liveRun.empty()) text += "\n\n<" + liveRun + ">";
  os::sys.MessageBoxA(m_hWnd, text.c_str(), kAppCaption, MB_OK | MB_ICONWARNING);
}

void CHostSwitchDlg::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // Centres the icon; the + 1 rounds an odd remainder up, so 4 spare pixels give an offset of 2
  // and 5 give 3.
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(m_hWnd, &paint);
}

// TRUE marks a message as handled. WM_PAINT is taken over only while the window is minimized, when
// OnPaint draws the icon itself.
BOOL CHostSwitchDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_CHANGE && HIWORD(wParam) == BN_CLICKED) {
        OnChangeButton();
        return TRUE;
      }
      if (LOWORD(wParam) == IDC_SERVERNAME && HIWORD(wParam) == EN_UPDATE) {
        OnServerNameUpdate();
        return TRUE;
      }
      return FALSE;
    case WM_COMMANDLINE_START:
      OnCommandLineStart();
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(m_hWnd)) return FALSE;
      OnPaint();
      return TRUE;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<LRESULT>(m_hIcon);
      return TRUE;
    default:
      return FALSE;
  }
}
