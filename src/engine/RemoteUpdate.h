// The remote-update agent around a change run: where is its client, and may
// a change proceed now? (CCommand::StopRemoteUpdate / ResumeRemoteUpdate
// pause and resume it.)
#pragma once

#include <windows.h>

#include <string>

constexpr DWORD kRemoteUpdateBusy = ERROR_BUSY;  // 170
constexpr DWORD kLauncherTimeLimitMs = 300000;
// What waiting for the launcher gives when the wait itself failed.
constexpr DWORD kLauncherWaitFailed = WAIT_FAILED;

// The remote-update client's install folder, asked of its library (each
// asking logged); "" when there is none or the library cannot tell.
std::string ReadRemoteUpdateFolder();

// 0 when a change may proceed, kRemoteUpdateBusy when the remote-update
// client reports a state in which it may not. Asks for the client's folder
// itself; every failure on the way lets the change proceed.
DWORD CheckRemoteUpdateCondition();

// Signature of the library's "ZEPHGetCondition" export.
using ZephGetConditionFn = int(__cdecl*)(BYTE* state, DWORD* detail1, DWORD* detail2);
