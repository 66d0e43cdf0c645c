#include "support/OutputFile.h"

#include "os/Sys.h"

namespace {

// The thread's last-error code, or `fallback` when a call failed without one.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

OutputFile::~OutputFile() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

DWORD OutputFile::Create(const std::string& path) {
  m_file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file == INVALID_HANDLE_VALUE ? LastErrorOr(ERROR_OPEN_FAILED) : 0;
}

DWORD OutputFile::Write(const std::string& bytes) {
  if (m_file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  DWORD written = 0;
  if (!os::sys.WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return LastErrorOr(ERROR_WRITE_FAULT);
  }
  return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
}
