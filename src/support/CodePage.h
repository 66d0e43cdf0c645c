// Conversions between UTF-16 and a code page (the ANSI code page, UTF-7)
// through the platform, each asking for the length first and then converting.
// On failure the platform's last-error value tells why.
#pragma once

#include <windows.h>

#include <string>

namespace codepage {

// `text` (up to its first NUL) in `codePage` to UTF-16.
bool ToWide(UINT codePage, DWORD flags, const std::string& text, std::wstring& wide);

// `wide` (up to its first NUL) to `codePage`. `usedDefault`, when given, tells
// whether a character had to be replaced by the code page's default character
// (it must be null for UTF-7 and UTF-8).
bool FromWide(UINT codePage, DWORD flags, const std::wstring& wide, std::string& text, BOOL* usedDefault = nullptr);

// `ansi` (ANSI code page) as UTF-8; an empty text needs no conversion.
bool AnsiToUtf8(const std::string& ansi, std::string& utf8);

// The ANSI code page's form of `wide` for log lines: a character it lacks
// becomes its default character.
std::string ForLog(const std::wstring& wide);

}  // namespace codepage
