// A file written through the seam.
#pragma once

#include <windows.h>

#include <string>

// An open file that receives bytes, created (or emptied) when opened, or
// opened to append, and closed with the object.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 0 or the error of CreateFileA.
  DWORD Create(const std::string& path);
  // Opens an existing file to write after its end; 0 or the platform's error.
  DWORD OpenToAppend(const std::string& path);
  // 0 or the error of WriteFile (ERROR_WRITE_FAULT for a short write).
  DWORD Write(const std::string& bytes);
  // Writes `bytes` through to the disk before it returns; 0 or the error.
  DWORD WriteThrough(const std::string& bytes);
  // One record: `line`, CR LF, written through to the disk.
  DWORD WriteRecord(const std::string& line) { return WriteThrough(line + "\r\n"); }
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  void Close();

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};
