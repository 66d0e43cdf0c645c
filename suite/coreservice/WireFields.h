// The fields of one core-service message line (PROTOCOL.md): separated by
// TAB; inside a field "\\", "\t", "\n" and "\r" stand for a backslash, TAB,
// LF and CR, and any other escape is refused.
//
// Shared by the service, the client library and the test bench; needs
// nothing but the standard library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wire {

inline std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The fields joined into one line (without its LF).
inline std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i != 0 ? "\t" : "") + EscapeField(fields[i]);
  return line;
}

// The character an escape stands for, or '\0' for an escape the protocol
// does not know.
inline char Unescaped(char escape) {
  switch (escape) {
    case '\\':
      return '\\';
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    default:
      return '\0';
  }
}

// Splits a line (without its LF) at TAB and undoes the escapes; nothing on a
// bad escape.
inline std::optional<std::vector<std::string>> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\') {
      const char unescaped = ++i < line.size() ? Unescaped(line[i]) : '\0';
      if (unescaped == '\0') return std::nullopt;
      fields.back() += unescaped;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace wire
