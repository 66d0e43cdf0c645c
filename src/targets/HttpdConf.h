// A small line editor for a configuration file in the web server's syntax
// (httpd.conf): reads the value of a directive that stands outside every
// angle-bracket section and rewrites every such line of it.
//
// While the object is open, other processes may read the file but not write
// or delete it. The rewrite never touches the file in place: the new text goes
// to a new file in the same folder, which is flushed and then put in the
// original's place in one step (ReplaceFileA, which on Windows carries the
// original's attributes and security over; the new file is also made with the
// original's attributes, since Wine's ReplaceFileA does not copy them). Only
// for that step is the original closed. A failure at any step leaves the
// original as it was. A replace that another process holds up (the web server
// reading the file) is tried again a few times, a short pause apart; in every
// outcome neither the new file nor the backup is left behind, unless the backup
// is the only copy of the original. Every line end of the new text is CR LF
// and one NUL byte follows it.
//
// Every operation returns 0 or a Windows error code (see targets/HttpdLines.h
// for the codes of its own).
#pragma once

#include <windows.h>

#include <functional>

#include "support/AfxTypes.h"
#include "support/NoCopy.h"
#include "targets/HttpdLines.h"

class CHttpdConf : NoCopy {
 public:
  CHttpdConf() = default;
  ~CHttpdConf() { Terminate(); }

  // Opens an existing file: 87 for no path, 1247 when already open, else the
  // platform's error (2 missing, 32 held open for writing elsewhere).
  DWORD Initialize(const char* path);
  // The value of the first top-level line of `name`; 0 with an empty value
  // when there is none.
  DWORD ReadGlobalKey(const char* name, CString& value);
  // Replaces every top-level line of `name` with "name value"; 1168 when there
  // is none (the file stays as it was).
  DWORD WriteGlobalKey(const char* name, const char* value);
  // Closes the file; always 0.
  DWORD Terminate();

  // The steps under the lookups: the next line from the read position (38 at
  // the end of the text, 21 when no file is open), and the blank trimming.
  DWORD ReadLine(CString& line);
  DWORD Trim(CString& text);

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

  // Writes the new text into the sink it is given; 0 or an error code.
  using TextBuilder = std::function<DWORD(httpd::TextSink&)>;

 private:
  DWORD Open();
  // Puts the text `build` makes in the file's place through a new file in
  // the same folder, written as it is built.
  DWORD ReplaceContents(const TextBuilder& build);
  // One try of the replace; `stranded` is set when the original is left at
  // the backup name.
  BOOL ReplaceOnce(const std::string& newFile, const std::string& backup, bool& stranded);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  DWORD m_position = 0;
  CString m_path;
};
