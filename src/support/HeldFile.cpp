/*
 * Counts the pauses of one episode, so that both log lines appear only when a step was really
 * retried.
 */
#include "support/HeldFile.h"

#include "os/Sys.h"
#include "support/TarnLog.h"

bool IsHeldElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

void HeldFileEpisode::Pause(DWORD error) {
  if (m_pauses++ == 0) {
    LOG_INFO("ファイル使用中のため再試行開始。%s(%s) -> 0x%X", m_call, m_path.c_str(), error);
  }
  os::sys.Sleep(kHeldFilePauseMs);
}

DWORD HeldFileEpisode::End(DWORD error) {
  if (m_pauses != 0) {
    // Nine pauses mean ten tries, since the first try has no pause before it.
    LOG_INFO("ファイル使用中の再試行終了。%s(%s) -> 0x%X 試行回数:%d", m_call, m_path.c_str(), error, m_pauses + 1);
  }
  return error;
}
