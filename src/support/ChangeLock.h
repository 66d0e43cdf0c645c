// One change at a time on a machine. A run, an undo and the recovery of a
// killed run hold this lock for their whole length: a mutex named in the
// global namespace, so that a start-up script's run as SYSTEM and an
// administrator's session see the same one. A process that ends without
// letting it go (killed) leaves it abandoned, and the next taker gets it.
// Only administrators and SYSTEM may open it.
#pragma once

#include <windows.h>

#include "support/NoCopy.h"

constexpr char kChangeLockName[] = "Global\\HostSwitch.Change";
// How long a second start waits for the change in progress before it gives up.
constexpr DWORD kChangeLockWaitMs = 500;
// The code of a start that found another change in progress.
constexpr DWORD kChangeInProgress = ERROR_LOCK_VIOLATION;

class ChangeLock : NoCopy {
 public:
  ChangeLock() = default;
  ~ChangeLock();

  // Takes the lock, waiting at most `waitMs` for another holder to let it
  // go (a thread that holds it already takes it again). 0,
  // kChangeInProgress, or the platform's code when the lock cannot be made
  // or waited for.
  DWORD Take(DWORD waitMs);

 private:
  HANDLE m_mutex = nullptr;
  bool m_held = false;
};

// True when another process holds the lock now; nothing is waited for, and
// a lock this process cannot open counts as free.
bool ChangeInProgress();
