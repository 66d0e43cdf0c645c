// The remote-update agent around a change run: may a change proceed now?
// (CCommand::StopRemoteUpdate / ResumeRemoteUpdate pause and resume it.)
#pragma once

#include <windows.h>

constexpr DWORD kRemoteUpdateBusy = 170;  // ERROR_BUSY
constexpr DWORD kLauncherTimeLimitMs = 300000;
// What waiting for the launcher gives when the wait itself failed.
constexpr DWORD kLauncherWaitFailed = 0xFFFFFFFF;

// 0 when a change may proceed, 170 when the remote-update client reports a
// state in which it may not. Every failure on the way lets the change proceed.
DWORD CheckRemoteUpdateCondition();

// Signature of the library's "ZEPHGetCondition" export.
using ZephGetConditionFn = int(__cdecl*)(BYTE* state, DWORD* detail1, DWORD* detail2);
