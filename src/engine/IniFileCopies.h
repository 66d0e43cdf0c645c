// Copies of the INI files a run writes, kept beside each file while the run
// lasts, so that a write the platform reports as done but that left the file
// cut or without the new value can be undone.
//
// Before each write the whole file is copied (the first write of a file in a
// run picks the copy's name in the file's own folder, later writes refresh
// it), so putting the copy back undoes only the write that went wrong, never
// one already reported as done. A copy that is put back is gone; the others
// are removed at the end of the run. Only a copy that could not be put back
// stays, and its error line names it.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class CIniFileCopies {
 public:
  CIniFileCopies() = default;
  ~CIniFileCopies() { RemoveAll(); }
  CIniFileCopies(const CIniFileCopies&) = delete;
  CIniFileCopies& operator=(const CIniFileCopies&) = delete;

  // Copies `path` (a file the profile functions use) before it is written.
  // 0, or the platform's error code with its error line (nothing to write).
  DWORD KeepBefore(const std::string& path);

  // Puts the copy back over `path`; 0, or the platform's error code with its
  // error line, the copy then staying where it is.
  DWORD Restore(const std::string& path);

  // Removes every copy still kept: at the end of a run.
  void RemoveAll();

 private:
  // Case-folded file path -> path of its copy.
  std::map<std::string, std::string> m_copies;
};
