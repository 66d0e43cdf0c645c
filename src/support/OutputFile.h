// A file written through the seam.
#pragma once

#include <windows.h>

#include <string>

// An open file that receives bytes, created (or emptied) when opened and
// closed with the object.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 0 or the error of CreateFileA.
  DWORD Create(const std::string& path);
  // 0 or the error of WriteFile (ERROR_WRITE_FAULT for a short write).
  DWORD Write(const std::string& bytes);

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};
