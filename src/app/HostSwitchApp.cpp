#include "app/HostSwitchApp.h"

#include <string>
#include <vector>

#include "app/HostSwitchDlg.h"
#include "app/Resource.h"
#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"

const char kAppCaption[] = "KORVANI Pro Ver.12 サーバ名称変更ツール";

CHostSwitchApp theApp;

BOOL CHostSwitchApp::InitInstance() {
  if (!AddCommonFolderToPath()) {
    char text[512];
    os::sys.MessageBoxA(nullptr, AfxLoadString(IDS_DLL_UNAVAILABLE, text, sizeof text), kAppCaption,
                        MB_OK | MB_ICONERROR);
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
  if (result == 0) result = m_exitCode;
  if (m_restartAtExit) RestartComputer();
  return result;
}

BOOL CHostSwitchApp::AddCommonFolderToPath() {
  // An unset "Path" is taken as an empty one: the Common folder then becomes
  // the whole search path addition.
  DWORD length = os::sys.GetEnvironmentVariableA("Path", nullptr, 0);
  if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) return FALSE;
  std::vector<char> buffer;
  try {
    buffer.assign(length + 1, '\0');
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (length != 0) {
    DWORD read = os::sys.GetEnvironmentVariableA("Path", buffer.data(), length);
    if (read == 0 || read >= length) return FALSE;
  }
  const std::string path(buffer.data());

  std::string folder = CKorvaniRegStrR("Common", "InstallPath").Value();
  if (folder.empty()) folder = CKorvaniRegStrR6_7("Common", "InstallPath").Value();

  if (mbcs::Find(mbcs::ToLower(path), mbcs::ToLower(folder)) != std::string::npos) return TRUE;
  const std::string changed = path + ";" + folder;
  return os::sys.SetEnvironmentVariableA("Path", changed.c_str());
}

void CHostSwitchApp::RestartComputer() {
  if (IsWindowsNT()) {
    if (EnablePrivilege(TRUE, "SeShutdownPrivilege")) os::sys.ExitWindowsEx(EWX_REBOOT, 0);
  } else {
    os::sys.ExitWindowsEx(EWX_REBOOT, 0);
  }
}
