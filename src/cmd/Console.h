// Text for the administrator on the standard output and error streams. The
// program's texts are in the ANSI code page (932); a console set to another
// code page gets them converted, so that Japanese file names stay readable.
#pragma once

#include <windows.h>

#include <string>

#include "cmd/Messages.h"

namespace cmd {

// Japanese when the user's display language is Japanese, else English; also
// English where the ANSI code page is not 932, which cannot show the
// Japanese texts.
Language UserLanguage();

// `ansi` in `consoleCodePage`: unchanged when that is the ANSI code page or
// 0 (no console), converted otherwise; a character the console's code page
// lacks becomes its default character. Unchanged when the conversion fails.
std::string ForConsole(const std::string& ansi, UINT consoleCodePage);

// Where the program's text goes; tests give their own.
class Output {
 public:
  virtual ~Output() = default;
  // `text` is ANSI; lines end with CR LF.
  virtual void Out(const std::string& text) = 0;
  virtual void Err(const std::string& text) = 0;
};

// The process's standard output and error streams.
class ConsoleOutput : public Output {
 public:
  ConsoleOutput();
  void Out(const std::string& text) override { Write(STD_OUTPUT_HANDLE, text); }
  void Err(const std::string& text) override { Write(STD_ERROR_HANDLE, text); }

 private:
  void Write(DWORD stream, const std::string& text);
  UINT m_codePage;
};

}  // namespace cmd
