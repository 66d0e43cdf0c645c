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
bool InSet(const std::string& s, std::size_t i, std::size_t n, const std::string& set) {
  // Most characters start with a byte that no member of the set holds.
  if (std::none_of(set.begin(), set.end(), [&](char c) { return c == s[i]; })) return false;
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

std::size_t Find(const std::string& haystack, const std::string& needle, std::size_t from) {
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

bool EqualNoCase(const std::string& a, const std::string& b) {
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

const char kLineEnds[] = "\r\n";
const char kBlanks[] = " \x81\x40\t";

std::string Trim(const std::string& s, const std::string& set) {
  std::size_t begin = 0, end = 0;
  bool kept = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = CharLength(s, i);
    if (!InSet(s, i, n, set)) {
      if (!kept) begin = i;
      kept = true;
      end = i + n;
    }
    i += n;
  }
  return kept ? s.substr(begin, end - begin) : std::string();
}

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
