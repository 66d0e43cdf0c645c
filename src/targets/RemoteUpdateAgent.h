// The remote-update agent around a change run: where is its client, may a
// change proceed now, and its pause and resume through its launcher. The
// change run (CCommand::StopRemoteUpdate / ResumeRemoteUpdate), the recovery
// of a killed run and undo all use one RemoteUpdateAgent.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "support/NoCopy.h"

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

// Starts a program with `commandLine` (no window) and waits up to
// `timeoutMs` for it to end: 0 (whatever its exit code), the code of a failed
// start, or kLauncherWaitFailed.
DWORD RunProcessAndWait(const char* commandLine, DWORD timeoutMs);

// Pauses and resumes the agent through its launcher, each step logged; a
// launcher that is certainly missing leaves the agent as it is (0).
class RemoteUpdateAgent : NoCopy {
 public:
  // Told before the pause is tried (an answer other than 0 stops it with
  // that code), and after the agent was resumed.
  using BeforePause = std::function<DWORD()>;
  using AfterResume = std::function<void()>;

  RemoteUpdateAgent() = default;
  RemoteUpdateAgent(BeforePause beforePause, AfterResume afterResume)
      : m_beforePause(std::move(beforePause)), m_afterResume(std::move(afterResume)) {}

  // 0 or the code of what failed. A launcher started but not waited for may
  // have paused the agent: it counts as paused then.
  DWORD Pause();
  // Resumes the agent when this object paused it; 0 or the launcher's code
  // (it then stays paused and is tried again at the next Resume).
  DWORD Resume();
  // Resumes the agent that an earlier run paused and could not resume.
  DWORD ResumePausedEarlier();

 private:
  BeforePause m_beforePause;
  AfterResume m_afterResume;
  bool m_paused = false;
};
