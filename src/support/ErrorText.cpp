#include "support/ErrorText.h"

#include <cstdio>

namespace {
// "0x" and eight digits, and the end.
constexpr std::size_t kHexCodeSize = 11;
}  // namespace

std::string HexCode(DWORD code) {
  char text[kHexCodeSize];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(code));
  return text;
}
