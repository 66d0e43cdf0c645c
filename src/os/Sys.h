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
// clock, or to catch the restart request.
#pragma once

#include <windows.h>

namespace os {

// Binds to a directory object and reads one string property of it; returns
// true when both steps succeeded. The real one goes through ADSI.
using DirectoryProbeFn = BOOL (*)(const wchar_t* path, const wchar_t* property);
BOOL RealDirectoryProbe(const wchar_t* path, const wchar_t* property);

#define HS_SYSCALL(name) decltype(&::name) name = &::name

struct Syscalls {
  // process and environment
  HS_SYSCALL(GetEnvironmentVariableA);
  HS_SYSCALL(SetEnvironmentVariableA);
  HS_SYSCALL(GetModuleFileNameA);
  HS_SYSCALL(LoadLibraryA);
  HS_SYSCALL(LoadLibraryExA);
  HS_SYSCALL(GetProcAddress);
  HS_SYSCALL(GetComputerNameA);
  HS_SYSCALL(CreateProcessA);
  HS_SYSCALL(WaitForSingleObject);

  // files
  HS_SYSCALL(CreateFileA);
  HS_SYSCALL(WriteFile);
  HS_SYSCALL(ReadFile);
  HS_SYSCALL(GetFileSize);
  HS_SYSCALL(FlushFileBuffers);
  HS_SYSCALL(MoveFileExA);
  HS_SYSCALL(DeleteFileA);
  HS_SYSCALL(GetTempPathA);
  HS_SYSCALL(FindFirstFileA);
  HS_SYSCALL(FindClose);

  // synchronisation, time and input
  HS_SYSCALL(CreateMutexA);
  HS_SYSCALL(Sleep);
  HS_SYSCALL(GetTickCount);
  HS_SYSCALL(GetLocalTime);
  HS_SYSCALL(GetKeyState);

  // private-profile (INI) files
  HS_SYSCALL(GetPrivateProfileStringA);
  HS_SYSCALL(WritePrivateProfileStringA);

  // service control manager
  HS_SYSCALL(OpenSCManagerA);
  HS_SYSCALL(OpenServiceA);
  HS_SYSCALL(QueryServiceStatus);
  HS_SYSCALL(ControlService);
  HS_SYSCALL(StartServiceA);
  HS_SYSCALL(OpenProcess);

  // file replacement, registry values, shell links
  HS_SYSCALL(SetFilePointer);
  HS_SYSCALL(GetTempFileNameA);
  HS_SYSCALL(ReplaceFileA);
  HS_SYSCALL(RegOpenKeyExA);
  HS_SYSCALL(RegQueryValueExA);
  HS_SYSCALL(RegSetValueExA);
  HS_SYSCALL(CoInitialize);
  HS_SYSCALL(CoCreateInstance);
  HS_SYSCALL(MultiByteToWideChar);

  // code pages, Windows Sockets
  HS_SYSCALL(WideCharToMultiByte);
  HS_SYSCALL(WSAStartup);
  HS_SYSCALL(WSACleanup);
  HS_SYSCALL(WSAGetLastError);

  // user interface and shutdown
  HS_SYSCALL(MessageBoxA);
  HS_SYSCALL(ExitWindowsEx);

  // the domain-controller probe
  DirectoryProbeFn DirectoryProbe = &RealDirectoryProbe;

  // added for INI/log
  HS_SYSCALL(CopyFileA);
  HS_SYSCALL(GetWindowsDirectoryA);
};

#undef HS_SYSCALL

extern Syscalls sys;

// Puts every entry back to the real function.
void ResetSyscalls();

}  // namespace os
