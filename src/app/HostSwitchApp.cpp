/*
 * InitInstance does the program's work and returns FALSE on both paths. The dialog's end code goes
 * to m_exitCode, the dialog itself sets m_restartAtExit on theApp, and ExitInstance reads both.
 */
#include "app/HostSwitchApp.h"

#include "app/HostSwitchDlg.h"
#include "app/Resource.h"
#include "os/Sys.h"
#include "support/CommonFolder.h"
#include "support/LibrarySearch.h"
#include "support/SystemQueries.h"

const char kAppCaption[] = "KORVANI Pro Ver.12 サーバ名称変更ツール";

CHostSwitchApp theApp;

BOOL CHostSwitchApp::InitInstance() {
  // No library is looked for in the program's or the current folder.
  if (RestrictLibrarySearch() != 0 || !AddCommonFolderToPath()) {
    os::sys.MessageBoxA(nullptr, LoadText(IDS_DLL_UNAVAILABLE).c_str(), kAppCaption, MB_OK | MB_ICONERROR);
    m_exitCode = kExitPreparationFailed;
    return FALSE;
  }
  CHostSwitchDlg dialog;
  m_exitCode = static_cast<int>(dialog.DoModal());
  m_hMainWnd = nullptr;
  return FALSE;
}

int CHostSwitchApp::ExitInstance() {
  int result = CWinApp::ExitInstance();
  // A nonzero code from the base class wins over m_exitCode.
  if (result == 0) result = m_exitCode;
  if (m_restartAtExit) RestartComputer();
  return result;
}

// Without the leading :: the member would call itself without end.
BOOL CHostSwitchApp::AddCommonFolderToPath() { return ::AddCommonFolderToPath(); }

void CHostSwitchApp::RestartComputer() { RequestRestart(); }
