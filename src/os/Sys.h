// The seam over the platform.
//
// Every platform call whose failure HostSwitch has to handle goes through the
// table `os::sys`. Each entry starts out as the real Win32 function, so code
// reads like the API it calls:
//
//     os::sys.SetEnvironmentVariableA("Path", value);
//
// A test may replace an entry (and put it back with os::ResetSyscalls()) to
// make exactly one call fail with a chosen last-error code, to stand in for the
// clock, or to catch the restart request. The list below also says how each
// call reports a failure, so that a test can make any call fail in its own way
// (tests/support/FaultInjection.h).
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shfolder.h>

// Binds to a directory object and reads one string property of it (through
// ADSI); TRUE when both steps succeeded, FALSE otherwise. HostSwitch's own
// call, in the table below like the platform's.
extern "C" BOOL WINAPI DirectoryProbe(const wchar_t* path, const wchar_t* property);

namespace os {

// How a call reports that it failed.
enum class Fails {
  kZero,      // returns 0, FALSE or a null pointer; the reason is the last-error code
  kAllOnes,   // returns INVALID_HANDLE_VALUE, INVALID_FILE_SIZE, WAIT_FAILED, SOCKET_ERROR...
  kCode,      // returns the error code itself (registry, WSAStartup)
  kHresult,   // returns a failing HRESULT
  kNever,     // cannot fail (the clock, Sleep, the keyboard) or is not a failure HostSwitch handles
};

// X(name, how it fails) for every entry of the table.
#define HS_SYSCALLS(X)                        \
  /* process and environment */               \
  X(GetEnvironmentVariableA, kZero)           \
  X(SetEnvironmentVariableA, kZero)           \
  X(GetModuleFileNameA, kZero)                \
  X(LoadLibraryA, kZero)                      \
  X(LoadLibraryExA, kZero)                    \
  X(SetDllDirectoryA, kZero)                  \
  X(GetProcAddress, kZero)                    \
  X(GetComputerNameA, kZero)                  \
  X(CreateProcessA, kZero)                    \
  X(WaitForSingleObject, kAllOnes)            \
  /* files and folders */                     \
  X(CreateFileA, kAllOnes)                    \
  X(WriteFile, kZero)                         \
  X(ReadFile, kZero)                          \
  X(GetFileSize, kAllOnes)                    \
  X(FlushFileBuffers, kZero)                  \
  X(MoveFileExA, kZero)                       \
  X(DeleteFileA, kZero)                       \
  X(GetTempPathA, kZero)                      \
  X(FindFirstFileA, kAllOnes)                 \
  X(FindNextFileA, kZero)                     \
  X(FindClose, kZero)                         \
  X(GetFileAttributesA, kAllOnes)             \
  X(GetFileAttributesExA, kZero)              \
  X(GetFileTime, kZero)                       \
  X(SetFileAttributesA, kZero)                \
  X(GetFileInformationByHandle, kZero)        \
  X(SetFilePointer, kAllOnes)                 \
  X(GetTempFileNameA, kZero)                  \
  X(ReplaceFileA, kZero)                      \
  X(GetShortPathNameA, kZero)                 \
  X(GetWindowsDirectoryA, kZero)              \
  X(GetSystemDirectoryA, kZero)               \
  X(CopyFileA, kZero)                         \
  X(CreateDirectoryA, kZero)                  \
  X(RemoveDirectoryA, kZero)                  \
  X(GetFullPathNameA, kZero)                  \
  /* security of files and folders */         \
  X(GetSecurityInfo, kCode)                   \
  X(ConvertStringSecurityDescriptorToSecurityDescriptorA, kZero) \
  /* synchronisation, time and input */       \
  X(CreateMutexA, kZero)                      \
  X(ReleaseMutex, kZero)                      \
  X(Sleep, kNever)                            \
  X(GetTickCount, kNever)                     \
  X(GetLocalTime, kNever)                     \
  X(FileTimeToLocalFileTime, kZero)           \
  X(FileTimeToSystemTime, kZero)              \
  X(GetKeyState, kNever)                      \
  /* private-profile (INI) files */           \
  X(GetPrivateProfileStringA, kZero)          \
  X(WritePrivateProfileStringA, kZero)        \
  X(GetPrivateProfileIntA, kZero)             \
  X(GetPrivateProfileSectionA, kZero)         \
  X(WritePrivateProfileSectionA, kZero)       \
  /* resources of the executable */           \
  X(FindResourceA, kZero)                     \
  X(LoadResource, kZero)                      \
  X(SizeofResource, kZero)                    \
  X(LockResource, kZero)                      \
  /* service control manager */               \
  X(OpenSCManagerA, kZero)                    \
  X(OpenServiceA, kZero)                      \
  X(QueryServiceStatus, kZero)                \
  X(ControlService, kZero)                    \
  X(StartServiceA, kZero)                     \
  X(OpenProcess, kZero)                       \
  /* registry */                              \
  X(RegOpenKeyExA, kCode)                     \
  X(RegQueryValueExA, kCode)                  \
  X(RegSetValueExA, kCode)                    \
  X(RegQueryInfoKeyA, kCode)                  \
  X(RegEnumKeyExA, kCode)                     \
  X(RegEnumValueA, kCode)                     \
  /* COM and the shell-link object */         \
  X(CoInitialize, kHresult)                   \
  X(CoCreateInstance, kHresult)               \
  X(SHGetFolderPathA, kHresult)               \
  /* code pages */                            \
  X(MultiByteToWideChar, kZero)               \
  X(WideCharToMultiByte, kZero)               \
  /* Windows Sockets */                       \
  X(WSAStartup, kCode)                        \
  X(WSACleanup, kAllOnes)                     \
  X(WSAGetLastError, kNever)                  \
  /* version, token and privileges */         \
  X(GetVersionExA, kZero)                     \
  X(OpenProcessToken, kZero)                  \
  X(OpenThreadToken, kZero)                   \
  X(GetTokenInformation, kZero)               \
  X(AllocateAndInitializeSid, kZero)          \
  /* user interface, console and shutdown */  \
  X(MessageBoxA, kNever)                      \
  X(GetStdHandle, kAllOnes)                   \
  X(GetConsoleOutputCP, kZero)                \
  X(GetUserDefaultUILanguage, kNever)         \
  X(ExitWindowsEx, kZero)                     \
  /* the directory (the domain-controller probe) */ \
  X(DirectoryProbe, kZero)

#define HS_SYSCALL_MEMBER(name, fails) decltype(&::name) name = &::name;

struct Syscalls {
  HS_SYSCALLS(HS_SYSCALL_MEMBER)
};

#undef HS_SYSCALL_MEMBER

extern Syscalls sys;

// Puts every entry back to the real function.
void ResetSyscalls();

}  // namespace os
