// A file another process holds for a moment.
//
// The web server reading its configuration, a virus scanner or an editor may
// hold a file just when a whole-file replace moves, replaces or removes it. A
// step that fails for that reason is tried again after a pause, up to
// kHeldFileAttempts times in all. Each such episode of tries is logged: one
// line when it starts (the file, the call and the code that held it up) and
// one when it ends (the code of the last try, 0 when it went through, and the
// number of tries). A step that goes through at once, or fails for another
// reason, logs nothing here.
#pragma once

#include <windows.h>

#include <string>

#include "support/LastError.h"

// Tries of one step, the first one included.
constexpr int kHeldFileAttempts = 10;
// The pause before each further try.
constexpr DWORD kHeldFilePauseMs = 100;

// True when `error` says that another process holds the file.
bool IsHeldElsewhere(DWORD error);

// The log lines of one episode of tries of `call` on `path`.
class HeldFileEpisode {
 public:
  HeldFileEpisode(const char* call, const std::string& path) : m_call(call), m_path(path) {}
  // Before each further try: the first one logs the start; then the pause.
  void Pause(DWORD error);
  // Logs the end of an episode that started; returns `error`.
  DWORD End(DWORD error);

 private:
  const char* m_call;
  const std::string& m_path;
  int m_pauses = 0;
};

// Runs `step` (a platform call on `path` that returns nonzero on success and
// leaves its code as the thread's last error) until it succeeds, fails for
// another reason than a held file, or has been tried kHeldFileAttempts times.
// 0, or the last try's error code (ERROR_WRITE_FAULT when it left none).
// `call` names the platform call in the log.
template <typename Step>
DWORD RetryWhileHeld(const char* call, const std::string& path, Step step) {
  HeldFileEpisode episode(call, path);
  for (int attempt = 1;; ++attempt) {
    if (step()) return episode.End(ERROR_SUCCESS);
    const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
    if (!IsHeldElsewhere(error) || attempt == kHeldFileAttempts) return episode.End(error);
    episode.Pause(error);
  }
}
