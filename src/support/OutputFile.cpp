/*
 * Holds one file handle from a successful open until Close or the destructor. The opening methods
 * also store the write mode, which WriteThrough consults later to decide whether a flush is still
 * needed. Failures come back as nonzero codes, with a fallback where the platform left none.
 */
#include "support/OutputFile.h"

#include "os/Sys.h"
#include "support/LastError.h"

namespace {

DWORD FlagsFor(WriteMode mode) {
  return FILE_ATTRIBUTE_NORMAL | (mode == WriteMode::kThrough ? FILE_FLAG_WRITE_THROUGH : 0);
}

}  // namespace

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  // Resetting the handle makes a second Close, such as the destructor's, do nothing.
  m_file = INVALID_HANDLE_VALUE;
}

DWORD OutputFile::Create(const std::string& path, WriteMode mode) {
  m_mode = mode;
  m_file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FlagsFor(mode),
                               nullptr);
  return m_file == INVALID_HANDLE_VALUE ? LastErrorOr(ERROR_OPEN_FAILED) : 0;
}

DWORD OutputFile::CreateNew(const std::string& path, WriteMode mode, SECURITY_ATTRIBUTES* security) {
  m_mode = mode;
  m_file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security, CREATE_NEW, FlagsFor(mode),
                               nullptr);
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

DWORD OutputFile::OpenToAppend(const std::string& path, WriteMode mode) {
  m_mode = mode;
  // READ_CONTROL lets a caller read the owner and access list through Handle(), as AppendToOwnFile
  // does before it accepts the file.
  m_file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FlagsFor(mode) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);
  if (os::sys.SetFilePointer(m_file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    // Taken before Close, because CloseHandle may change the last error.
    const DWORD error = LastErrorOr(ERROR_SEEK);
    Close();
    return error;
  }
  return 0;
}

DWORD OutputFile::WriteThrough(const std::string& bytes) {
  // A failed or short write returns here, so the flush runs only after all the bytes were
  // accepted.
  if (DWORD error = Write(bytes)) return error;
  if (m_mode == WriteMode::kThrough) return 0;
  return os::sys.FlushFileBuffers(m_file) ? 0 : LastErrorOr(ERROR_WRITE_FAULT);
}
