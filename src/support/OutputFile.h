// A file written through the seam.
#pragma once

#include <windows.h>

#include <string>

#include "support/NoCopy.h"

// How the bytes written reach the disk.
enum class WriteMode {
  kCached,   // when the system gets round to it, or at WriteThrough
  kThrough,  // each write goes through to the disk before it returns
};

// An open file that receives bytes, created (or emptied) when opened, or
// opened to append, and closed with the object.
class OutputFile : NoCopy {
 public:
  OutputFile() = default;
  ~OutputFile();

  // 0 or the error of CreateFileA.
  DWORD Create(const std::string& path, WriteMode mode = WriteMode::kCached);
  // Creates a file where nothing of that name exists (a link there is not
  // followed), with the descriptor `security`; 0 or the error of CreateFileA.
  DWORD CreateNew(const std::string& path, WriteMode mode, SECURITY_ATTRIBUTES* security);
  // Opens an existing file to write after its end; 0 or the platform's error.
  // A link at `path` is opened itself, never followed.
  DWORD OpenToAppend(const std::string& path, WriteMode mode = WriteMode::kCached);
  // 0 or the error of WriteFile (ERROR_WRITE_FAULT for a short write).
  DWORD Write(const std::string& bytes);
  // Writes `bytes` through to the disk before it returns: a file opened
  // write-through needs nothing more, any other is flushed. 0 or the error.
  // (A flush after every write costs far more than writing through.)
  DWORD WriteThrough(const std::string& bytes);
  // One record: `line`, CR LF, written through to the disk.
  DWORD WriteRecord(const std::string& line) { return WriteThrough(line + "\r\n"); }
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  // The open file, for a look at its descriptor.
  HANDLE Handle() const { return m_file; }
  void Close();

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  WriteMode m_mode = WriteMode::kCached;
};
