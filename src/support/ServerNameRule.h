// Which server names HostSwitch takes: the characters of the main window's
// input field, at most 255 of them. The input field filters with it while
// typing, and every command line checks its name with it before anything is
// written. Needs nothing from windows.h.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxServerNameChars = 255;
// Letters, digits and 16 marks: 78 characters, each one byte; the marks
// come after the first kServerNameLettersAndDigits.
extern const char kServerNameChars[];
constexpr std::size_t kServerNameLettersAndDigits = 62;

// Length of the leading characters of `name` that belong to the set. A
// double-byte character never does; since every allowed character is one
// byte, this is both a byte count and a character count.
std::size_t SpanOfServerNameChars(const std::string& name);

struct ServerNameCheck {
  enum Verdict {
    kAccepted,
    kEmpty,
    kRefusedChar,  // `position` is the first refused character, from 1
    kTooLong,      // `length` characters are more than kMaxServerNameChars
  };
  Verdict verdict = kAccepted;
  std::size_t position = 0;
  std::size_t length = 0;
};

ServerNameCheck CheckServerName(const std::string& name);
