#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "support/SystemQueries.h"
#include "support/TestSupport.h"

namespace {

// Runs the probe with Wine reporting the given Windows version to it.
int ProbeUnder(const char* wineVersion) {
  // The setting applies to this one program name. It has to be in the registry before the process
  // starts, and it is removed afterwards so that the next version begins without it.
  auto key = testbed::ParseRegPath("HKCU\\Software\\Wine\\AppDefaults\\hs_version_probe.exe");
  EXPECT_EQ(ERROR_SUCCESS, testbed::SetRegString(key, "Version", wineVersion));
  auto code = testbed::RunAndWait("\"" + hstest::BinDir() + "\\testbin\\hs_version_probe.exe\"");
  testbed::DeleteRegTree(key);
  EXPECT_TRUE(code.has_value());
  // No expected mask is negative, so -1 for a probe that did not run fails the comparison as well.
  return code ? static_cast<int>(*code) : -1;
}

// Bits of the probe's exit code. For win2003 the sum is 1 + 4 + 16 = 21.
enum { kNT = 1, kVistaOrLater = 2, kVersion52 = 4, kWin2000Server = 8, kServer = 16 };

TEST(SystemQueries, VersionPredicatesFollowTheReportedWindows) {
  struct Case {
    const char* version;
    int expected;
  } cases[] = {
      // Wine's own product type per version: server for win2003 and (oddly)
      // for win7 and win2008, and its ntdll is there even when it pretends to
      // be Windows 98. Wine has no Windows 2000 Server.
      {"win98", kServer},
      {"nt40", kNT},
      {"win2k", kNT},
      {"winxp", kNT},
      {"win2003", kNT | kVersion52 | kServer},
      {"vista", kNT | kVistaOrLater},
      {"win7", kNT | kVistaOrLater | kServer},
      {"win10", kNT | kVistaOrLater},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ProbeUnder(c.version)) << c.version;
}

TEST(SystemQueries, TheBenchRunsInCodePage932) { EXPECT_EQ(932u, GetACP()); }

TEST(SystemQueries, ClassNumberOfTheRunningWindows) {
  COSVersion version;
  EXPECT_EQ(kOsNTLater, version.OsClassNumber());
  EXPECT_TRUE(version.IsVistaOrLater());
}

std::wstring g_probedPath, g_probedProperty;
BOOL g_probeAnswer = FALSE;
BOOL WINAPI RecordProbe(const wchar_t* path, const wchar_t* property) {
  g_probedPath = path;
  g_probedProperty = property;
  return g_probeAnswer;
}

BOOL WINAPI ComputerName(LPSTR buffer, LPDWORD size) {
  // On success the size is the length without the terminating null, 9 for "localhost", as the
  // Windows function reports it.
  lstrcpyA(buffer, "localhost");
  *size = 9;
  return TRUE;
}

BOOL WINAPI NoComputerName(LPSTR, LPDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(SystemQueries, DomainControllerProbeAsksTheRootEntryOfThisComputer) {
  os::sys.GetComputerNameA = ComputerName;
  // No directory answers on this machine (the bind goes to loopback only).
  EXPECT_FALSE(IsDomainController());

  os::sys.DirectoryProbe = RecordProbe;
  g_probeAnswer = TRUE;
  EXPECT_TRUE(IsDomainController());
  EXPECT_EQ(L"LDAP://localhost/RootDSE", g_probedPath);
  EXPECT_EQ(L"defaultNamingContext", g_probedProperty);
  g_probeAnswer = FALSE;
  EXPECT_FALSE(IsDomainController());

  // Emptied so that the last check can tell that the probe was not called when the computer name
  // is unavailable.
  g_probedPath.clear();
  os::sys.GetComputerNameA = NoComputerName;
  g_probeAnswer = TRUE;
  EXPECT_FALSE(IsDomainController());
  EXPECT_TRUE(g_probedPath.empty());
}

TEST(SystemQueries, AdministratorChecksAndPrivilege) {
  EXPECT_TRUE(IsAdministrator());
  EXPECT_TRUE(CanOpenServiceManager());
  EXPECT_TRUE(EnablePrivilege(TRUE, "SeShutdownPrivilege"));
  EXPECT_TRUE(EnablePrivilege(FALSE, "SeShutdownPrivilege"));
}

TEST(SystemQueries, DenyOnlyAdministratorsGroupStillCounts) {
  HANDLE process = nullptr, restricted = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                       0, 0, 0, 0, 0, &admins));
  SID_AND_ATTRIBUTES disable = {admins, 0};
  BOOL made = CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
  FreeSid(admins);
  CloseHandle(process);
  if (!made) GTEST_SKIP() << "this Wine cannot make restricted tokens (" << GetLastError() << ")";
  HANDLE impersonation = nullptr;
  // A thread can take on only an impersonation token, and restricting the process's primary token
  // gives another primary token, hence the duplicate.
  ASSERT_TRUE(DuplicateToken(restricted, SecurityImpersonation, &impersonation));
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation));
  BOOL result = IsAdministrator();
  // The thread gets its own identity back before the result is checked, so a failed expectation
  // cannot leave later tests running under the restricted token.
  RevertToSelf();
  CloseHandle(impersonation);
  CloseHandle(restricted);
  EXPECT_TRUE(result);
}

}  // namespace
