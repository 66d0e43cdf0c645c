// Another process's hold on a file, for a moment: the first time a replace
// (ReplaceFileA, or MoveFileExA over an existing file) targets the file, it
// is opened without any sharing and handed to a thread of its own, which
// closes it at the caller's first pause between two tries (os::sys.Sleep).
// The replace itself is the real one.
#pragma once

#include <windows.h>

#include <string>

#include "os/Sys.h"
#include "support/NoCopy.h"

namespace hstest {

class FileHeldForAMoment : NoCopy {
 public:
  explicit FileHeldForAMoment(std::string path) : m_path(std::move(path)) {
    current = this;
    os::sys.ReplaceFileA = Replace;
    os::sys.MoveFileExA = Move;
    os::sys.Sleep = Pause;
  }
  ~FileHeldForAMoment() {
    Release();
    CloseHandle(m_release);
    os::sys.ReplaceFileA = ::ReplaceFileA;
    os::sys.MoveFileExA = ::MoveFileExA;
    os::sys.Sleep = ::Sleep;
    current = nullptr;
  }

  bool held = false;  // the file was held when the replace first targeted it
  int pauses = 0;

 private:
  static inline FileHeldForAMoment* current = nullptr;

  static BOOL WINAPI Replace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                             LPVOID reserved) {
    current->HoldIfTarget(replaced);
    return ::ReplaceFileA(replaced, replacement, backup, flags, exclude, reserved);
  }
  static BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
    current->HoldIfTarget(to);
    return ::MoveFileExA(from, to, flags);
  }
  static void WINAPI Pause(DWORD) {
    if (current->pauses++ == 0) current->Release();
  }
  static DWORD WINAPI Hold(LPVOID param) {
    auto& self = *static_cast<FileHeldForAMoment*>(param);
    WaitForSingleObject(self.m_release, INFINITE);
    CloseHandle(self.m_file);
    return 0;
  }

  void HoldIfTarget(const char* target) {
    if (m_tried || target == nullptr || m_path != target) return;
    m_tried = true;
    m_file = CreateFileA(target, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    held = m_file != INVALID_HANDLE_VALUE;
    if (held) m_thread = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
  }
  void Release() {
    if (m_thread == nullptr) return;
    SetEvent(m_release);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }

  std::string m_path;
  bool m_tried = false;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  HANDLE m_thread = nullptr;
  HANDLE m_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

// The log's two lines of one episode of tries of `call` on `path` that ended
// with success after `tries` tries: the first one's code is whatever the
// platform gave for the hold.
inline std::string HeldFileEpisodeStart(const std::string& call, const std::string& path) {
  return "ファイル使用中のため再試行開始。" + call + "(" + path + ") -> 0x";
}
inline std::string HeldFileEpisodeEnd(const std::string& call, const std::string& path, int tries) {
  return "ファイル使用中の再試行終了。" + call + "(" + path + ") -> 0x0 試行回数:" + std::to_string(tries);
}

}  // namespace hstest
