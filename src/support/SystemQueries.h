// Questions to the system: Windows version, domain-controller role,
// administrator rights, and the privilege needed for the final restart.
// None of them keeps state between calls and none of them logs; every failure
// maps to a fixed answer.
#pragma once

#include <windows.h>

// Operating-system classes as COSVersion tells them apart.
enum OsClass : int {
  kOsUnknown = -1,
  kOsWin32s = 0,
  kOsWin95 = 1,
  kOsWin98 = 2,
  kOsWinMe = 3,
  kOsNT3 = 10,
  kOsNT4 = 11,
  kOsWin2000 = 12,
  kOsWinXP = 13,
  kOsWin2003 = 14,
  kOsNTLater = 20,  // every NT version after 5.2
};

class COSVersion {
 public:
  COSVersion();
  virtual ~COSVersion() = default;
  int OsClassNumber() const { return m_class; }
  BOOL IsVistaOrLater() const { return m_class == kOsNTLater; }

 private:
  int m_class;
};

BOOL IsVistaOrLater();
BOOL IsWindowsNT();
BOOL IsServerProduct();
BOOL IsWindows2000Server();
BOOL IsWindowsVersion52();
BOOL IsDomainController();
BOOL CanOpenServiceManager();
BOOL IsAdministrator();
BOOL EnablePrivilege(BOOL enable, const char* privilegeName);

// The administrator check of both front ends: on NT versions after 5.2 that
// the service manager opens with full access, before them membership of the
// Administrators group.
BOOL HasAdministratorRights();
// The exit code of both front ends when the check says no.
constexpr int kNoAdministratorRightsExit = 1322;

// Asks Windows to restart the computer (on NT after enabling the shutdown
// privilege); true when the request was accepted.
BOOL RequestRestart();
