/*
 * Walks the text one character at a time and compares the name only where a character starts that
 * follows no host-name character.
 */
#include "support/HostNameMatch.h"

#include "support/Mbcs.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` (single-byte characters only) at byte `at` of `text`, letter case ignored.
bool NameAt(const std::string& text, std::size_t at, const std::string& name) {
  // The caller keeps `at` below the text's size, so the subtraction cannot wrap.
  if (text.size() - at < name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (AsciiLower(text[at + k]) != AsciiLower(name[k])) return false;
  }
  return true;
}

}  // namespace

bool IsHostNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool ContainsHostName(const std::string& text, const std::string& name) {
  if (name.empty()) return false;
  bool afterHostChar = false;  // the character before position i is a host-name character
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = mbcs::CharLength(text, i);
    if (length == 1 && !afterHostChar && NameAt(text, i, name)) {
      const std::size_t end = i + name.size();
      // In "KVSERVER010" the match ends at offset 10, where '0' follows, so the search goes on.
      if (end == text.size() || mbcs::CharLength(text, end) != 1 || !IsHostNameChar(text[end])) return true;
    }
    // A double-byte character clears the flag even when its second byte is an ASCII letter.
    afterHostChar = length == 1 && IsHostNameChar(text[i]);
    i += length;
  }
  return false;
}
