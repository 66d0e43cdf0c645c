/*
 * Measures how much of a name consists of allowed characters and turns that span into a verdict. A
 * refused character is reported before excess length, so kTooLong means that every character was
 * allowed.
 */
#include "support/ServerNameRule.h"

#include <cstring>

#include "support/Mbcs.h"

const char kServerNameChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&')(.-_{}~";

std::size_t SpanOfServerNameChars(const std::string& name) {
  std::size_t i = 0;
  while (i < name.size()) {
    // strchr also finds the terminating zero of the set, so an embedded '\0' needs its own test.
    if (mbcs::CharLength(name, i) != 1 || name[i] == '\0' || std::strchr(kServerNameChars, name[i]) == nullptr) {
      break;
    }
    ++i;
  }
  return i;
}

ServerNameCheck CheckServerName(const std::string& name) {
  ServerNameCheck check;
  check.length = name.size();
  const std::size_t allowed = SpanOfServerNameChars(name);
  if (name.empty()) {
    check.verdict = ServerNameCheck::kEmpty;
  } else if (allowed < name.size()) {
    check.verdict = ServerNameCheck::kRefusedChar;
    // Counted from 1: "ab c" has a span of 2 and gives position 3.
    check.position = allowed + 1;
  } else if (name.size() > kMaxServerNameChars) {
    check.verdict = ServerNameCheck::kTooLong;
  }
  return check;
}
