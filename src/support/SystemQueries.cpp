/*
 * Answers each question with fresh system calls, so nothing is cached between queries. The version
 * queries fill a structure and compare its numbers; the rights queries look at the service manager
 * or at the groups in a token. Some functions are looked up at run time through SystemLibrary,
 * whose object has to live until the last call through a pointer it found. HasAdministratorRights
 * and RequestRestart combine these parts for the callers.
 */
#include "support/SystemQueries.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "os/Sys.h"
#include "support/NoCopy.h"

namespace {

// The structure is zeroed before the call, so after a failure the callers that ignore the result
// compare zeros. The size field must be set, since GetVersionExA checks it.
bool ReadBasicVersion(OSVERSIONINFOA* info) {
  ZeroMemory(info, sizeof *info);
  info->dwOSVersionInfoSize = sizeof *info;
  return os::sys.GetVersionExA(info) != FALSE;
}

// Major versions up to 3 count as NT 3. Whatever matches no case, such as 5.3 or 6.0, ends as
// kOsNTLater.
int ClassifyNT(DWORD major, DWORD minor) {
  if (major <= 3) return kOsNT3;
  if (major == 4) return kOsNT4;
  if (major == 5 && minor == 0) return kOsWin2000;
  if (major == 5 && minor == 1) return kOsWinXP;
  if (major == 5 && minor == 2) return kOsWin2003;
  return kOsNTLater;
}

// The minor numbers are thresholds: 4.0 is Windows 95, 4.10 is 98 and 4.90 is Me.
int ClassifyWindows(DWORD minor) {
  if (minor < 10) return kOsWin95;
  if (minor < 90) return kOsWin98;
  return kOsWinMe;
}

// Loads a system library by name and frees it when the query is done.
class SystemLibrary : NoCopy {
 public:
  explicit SystemLibrary(const char* name) : m_module(os::sys.LoadLibraryA(name)) {}
  ~SystemLibrary() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  bool Loaded() const { return m_module != nullptr; }
  template <typename Fn>
  Fn Find(const char* name) const {
    // The pointer is valid only while this object keeps the library loaded.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(os::sys.GetProcAddress(m_module, name)));
  }

 private:
  HMODULE m_module;
};

}  // namespace

COSVersion::COSVersion() : m_class(kOsUnknown) {
  OSVERSIONINFOEXA ex = {};
  ex.dwOSVersionInfoSize = sizeof ex;
  OSVERSIONINFOA* info = reinterpret_cast<OSVERSIONINFOA*>(&ex);
  // The extended structure begins with the fields of the basic one, so the second try reuses the
  // same memory with the smaller size. When both calls fail, the class stays kOsUnknown.
  if (!os::sys.GetVersionExA(info)) {
    // Systems before NT 4 SP6 know only the basic structure.
    if (!ReadBasicVersion(info)) return;
  }
  switch (info->dwPlatformId) {
    case VER_PLATFORM_WIN32_NT: m_class = ClassifyNT(info->dwMajorVersion, info->dwMinorVersion); break;
    case VER_PLATFORM_WIN32_WINDOWS: m_class = ClassifyWindows(info->dwMinorVersion); break;
    case VER_PLATFORM_WIN32s: m_class = kOsWin32s; break;
    default: break;
  }
}

BOOL IsVistaOrLater() { return COSVersion().IsVistaOrLater(); }

BOOL IsWindowsNT() {
  OSVERSIONINFOA info;
  ReadBasicVersion(&info);
  // After a failed query the platform is 0, which is VER_PLATFORM_WIN32s, so the answer is FALSE.
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

BOOL IsServerProduct() {
  SystemLibrary ntdll("NTDLL.DLL");
  if (!ntdll.Loaded()) return FALSE;
  using GetProductTypeFn = BOOLEAN(WINAPI*)(DWORD*);
  auto getProductType = ntdll.Find<GetProductTypeFn>("RtlGetNtProductType");
  if (getProductType == nullptr) return FALSE;
  DWORD type = 0;
  getProductType(&type);
  return type != VER_NT_WORKSTATION;
}

BOOL IsWindows2000Server() {
  OSVERSIONINFOA info;
  ReadBasicVersion(&info);
  return info.dwMajorVersion == 5 && info.dwMinorVersion == 0 && IsServerProduct();
}

BOOL IsWindowsVersion52() {
  OSVERSIONINFOA info;
  ReadBasicVersion(&info);
  return info.dwMajorVersion == 5 && info.dwMinorVersion == 2;
}

BOOL IsDomainController() {
  char name[MAX_PATH] = {};
  DWORD size = sizeof name;
  if (!os::sys.GetComputerNameA(name, &size)) return FALSE;
  os::sys.CoInitialize(nullptr);
  // With length -1 the count includes the terminator: "PC1" gives 4, and the host gets 3
  // characters. The second call writes its zero onto the string's own terminator.
  int wide = os::sys.MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  std::wstring host(wide > 0 ? wide - 1 : 0, L'\0');
  if (wide > 1) os::sys.MultiByteToWideChar(CP_ACP, 0, name, -1, &host[0], wide);
  std::wstring path = L"LDAP://" + host + L"/RootDSE";
  // The role is inferred from this computer's own directory: the probe asks its RootDSE for
  // defaultNamingContext.
  BOOL found = os::sys.DirectoryProbe(path.c_str(), L"defaultNamingContext");
  CoUninitialize();
  return found;
}

BOOL CanOpenServiceManager() {
  // Systems before NT have no service manager to refuse access, so the check passes there.
  if (!IsWindowsNT()) return TRUE;
  SystemLibrary advapi("advapi32.dll");
  if (!advapi.Loaded()) return FALSE;
  auto openManager = advapi.Find<decltype(&OpenSCManagerA)>("OpenSCManagerA");
  auto closeHandle = advapi.Find<decltype(&CloseServiceHandle)>("CloseServiceHandle");
  // Both functions must be present before the manager is opened, so that a handle obtained can
  // also be closed.
  if (openManager == nullptr || closeHandle == nullptr) return FALSE;
  // Asking for full access is the actual test; the handle itself is not used for anything else.
  SC_HANDLE manager = openManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return FALSE;
  closeHandle(manager);
  return TRUE;
}

BOOL IsAdministrator() {
  if (!IsWindowsNT()) return TRUE;
  HANDLE token = nullptr;
  // A thread that impersonates has its own token, and that one decides. ERROR_NO_TOKEN means there
  // is none, so the process token is taken; another error ends the check with FALSE.
  if (!os::sys.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN) return FALSE;
    if (!os::sys.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  }
  DWORD needed = 0;
  // This call has no buffer and serves only to learn the size; if that stays 0, the answer is
  // FALSE.
  os::sys.GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  BOOL result = FALSE;
  if (needed != 0) {
    std::vector<BYTE> storage(needed + 1);
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(storage.data());
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // The two sub-authorities build S-1-5-32-544, the built-in Administrators group, which is the
    // same on every computer and in every language.
    if (os::sys.GetTokenInformation(token, TokenGroups, groups, needed, &needed) &&
        os::sys.AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                 DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
      for (DWORD i = 0; i < groups->GroupCount && !result; ++i) {
        result = EqualSid(groups->Groups[i].Sid, admins);
      }
      FreeSid(admins);
    }
  }
  CloseHandle(token);
  return result;
}

BOOL EnablePrivilege(BOOL enable, const char* privilegeName) {
  SystemLibrary advapi("ADVAPI32.DLL");
  if (!advapi.Loaded()) return FALSE;
  auto openToken = advapi.Find<decltype(&OpenProcessToken)>("OpenProcessToken");
  auto lookup = advapi.Find<decltype(&LookupPrivilegeValueA)>("LookupPrivilegeValueA");
  auto adjust = advapi.Find<decltype(&AdjustTokenPrivileges)>("AdjustTokenPrivileges");
  if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return FALSE;
  HANDLE token = nullptr;
  openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  lookup(nullptr, privilegeName, &privileges.Privileges[0].Luid);
  // An attribute value of 0 disables the privilege without removing it from the token.
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  BOOL adjusted = adjust(token, FALSE, &privileges, 0, nullptr, nullptr);
  if (token != nullptr) CloseHandle(token);
  return adjusted;
}

BOOL HasAdministratorRights() { return IsVistaOrLater() ? CanOpenServiceManager() : IsAdministrator(); }

BOOL RequestRestart() {
  // Before NT there are no privileges, so the restart is requested directly.
  if (IsWindowsNT() && !EnablePrivilege(TRUE, "SeShutdownPrivilege")) return FALSE;
  return os::sys.ExitWindowsEx(EWX_REBOOT, 0);
}
