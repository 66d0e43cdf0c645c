/*
 * Wraps the platform's text conversions: ToWide and FromWide convert to and from UTF-16,
 * AnsiToUtf8 chains the two, and the output argument is assigned only once both platform calls
 * have succeeded.
 */
#include "support/CodePage.h"

#include "os/Sys.h"

namespace codepage {

bool ToWide(UINT codePage, DWORD flags, const std::string& text, std::wstring& wide) {
  int length = os::sys.MultiByteToWideChar(codePage, flags, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return false;
  std::wstring converted(static_cast<size_t>(length), L'\0');
  length = os::sys.MultiByteToWideChar(codePage, flags, text.c_str(), -1, &converted[0], length);
  if (length <= 0) return false;
  // Passing -1 makes the length include the terminator: "abc" gives 4. Assigning through c_str()
  // drops it again, leaving 3 characters.
  wide = converted.c_str();
  return true;
}

bool FromWide(UINT codePage, DWORD flags, const std::wstring& wide, std::string& text, BOOL* usedDefault) {
  int length = os::sys.WideCharToMultiByte(codePage, flags, wide.c_str(), -1, nullptr, 0, nullptr, usedDefault);
  if (length <= 0) return false;
  std::string converted(static_cast<size_t>(length), '\0');
  length = os::sys.WideCharToMultiByte(codePage, flags, wide.c_str(), -1, &converted[0], length, nullptr, usedDefault);
  if (length <= 0) return false;
  text = converted.c_str();
  return true;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) {
  if (ansi.empty()) {
    utf8.clear();
    return true;
  }
  std::wstring wide;
  return ToWide(CP_ACP, 0, ansi, wide) && FromWide(CP_UTF8, 0, wide, utf8);
}

std::string ForLog(const std::wstring& wide) {
  std::string text;
  // A failed conversion yields an empty string, so a caller building a log line has no error to
  // handle.
  return FromWide(CP_ACP, 0, wide, text) ? text : std::string();
}

}  // namespace codepage
