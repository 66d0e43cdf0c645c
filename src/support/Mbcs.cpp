#include "support/Mbcs.h"

#include <algorithm>
#include <climits>

namespace mbcs {

namespace {

template <typename Fold>
std::string FoldSingleBytes(const std::string& s, Fold fold) {
  std::string out = s;
  for (std::size_t i = 0; i < out.size();) {
    std::size_t n = CharLength(out, i);
    if (n == 1) out[i] = fold(out[i]);
    i += n;
  }
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the n-byte character at s[i] is one of the characters of `set`.
bool InSet(std::string_view s, std::size_t i, std::size_t n, std::string_view set) {
  // Most characters start with a byte that no member of the set holds.
  if (set.find(s[i]) == std::string_view::npos) return false;
  for (std::size_t j = 0; j < set.size(); j += CharLength(set, j)) {
    if (CharLength(set, j) == n && s.compare(i, n, set, j, n) == 0) return true;
  }
  return false;
}

bool IsAtoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string ToLower(const std::string& s) { return FoldSingleBytes(s, AsciiLower); }
std::string ToUpper(const std::string& s) { return FoldSingleBytes(s, AsciiUpper); }

int CompareNoCase(const std::string& a, const std::string& b) {
  const std::string la = ToLower(a), lb = ToLower(b);
  return la.compare(lb) < 0 ? -1 : (la == lb ? 0 : 1);
}

std::size_t FindLastChar(const std::string& s, char c) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (CharLength(s, i) == 1 && s[i] == c) found = i;
  }
  return found;
}

std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t from) {
  for (std::size_t i = 0; i < haystack.size(); i += CharLength(haystack, i)) {
    if (i < from) continue;
    if (haystack.compare(i, needle.size(), needle) == 0) return i;
  }
  return needle.empty() && from >= haystack.size() ? haystack.size() : std::string::npos;
}

bool EndsWithChar(const std::string& s, char c) {
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) last = i;
  return last != std::string::npos && CharLength(s, last) == 1 && s[last] == c;
}

std::string FolderOf(const std::string& path, Separators separators) {
  std::size_t last = FindLastChar(path, '\\');
  if (separators == Separators::kBackslashOrSlash) {
    const std::size_t slash = FindLastChar(path, '/');
    if (slash != std::string::npos && (last == std::string::npos || slash > last)) last = slash;
  }
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

namespace {
constexpr char kCaretBase = '@';  // ^@ is NUL, ^A is 1, ... ^_ is 31
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
}  // namespace

std::string Visible(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharLength(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (length == 1 && c < kFirstPrintable) {
      shown += '^';
      shown += static_cast<char>(kCaretBase + c);
    } else if (length == 1 && c == kDelete) {
      shown += "^?";
    } else {
      shown.append(text, i, length);
    }
    i += length;
  }
  return shown;
}

std::string FileNameOf(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    const char c = path[i];
    if (CharLength(path, i) == 1 && (c == '\\' || c == '/' || c == ':')) start = i + 1;
  }
  return path.substr(start);
}

std::string AddBackslash(std::string path) {
  if (!EndsWithChar(path, '\\')) path += '\\';
  return path;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Folding keeps every byte's lead-byte status, so both texts have their
  // character boundaries at the same offsets once the bytes compared so far
  // are equal.
  for (std::size_t i = 0; i < a.size();) {
    std::size_t n = CharLength(a, i);
    if (n == 1) {
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    } else if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
      return false;
    }
    i += n;
  }
  return true;
}

namespace {

// True when `c` is the last byte of a character of `set`.
bool EndsAMember(std::string_view set, char c) {
  if (set.find(c) == std::string_view::npos) return false;
  for (std::size_t j = 0; j < set.size(); j += CharLength(set, j)) {
    if (set[j + CharLength(set, j) - 1] == c) return true;
  }
  return false;
}

// The end of the last character of `s`, walked from its start, that is not
// in `set`; 0 when there is none.
std::size_t KeptEnd(std::string_view s, std::string_view set) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = CharLength(s, i);
    if (!InSet(s, i, n, set)) end = i + n;
    i += n;
  }
  return end;
}

}  // namespace

// The front is trimmed character by character. At the back, a last byte that
// ends no character of the set ends the text kept, whatever character it
// belongs to; one that can be no second byte is a character of its own.
// Only a last byte that may be the second byte of a member needs the walk
// from the start that tells where the last character begins.
std::string_view TrimmedPart(std::string_view s, std::string_view set) {
  while (!s.empty() && InSet(s, 0, CharLength(s, 0), set)) s.remove_prefix(CharLength(s, 0));
  while (!s.empty() && EndsAMember(set, s.back())) {
    if (IsTrailByte(static_cast<unsigned char>(s.back()))) return s.substr(0, KeptEnd(s, set));
    if (!InSet(s, s.size() - 1, 1, set)) break;
    s.remove_suffix(1);
  }
  return s;
}

std::string Trim(const std::string& s, std::string_view set) { return std::string(TrimmedPart(s, set)); }

int ToInt(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsAtoiSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace mbcs
