#include "support/Mbcs.h"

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

std::string AddBackslash(std::string path) {
  if (!EndsWithChar(path, '\\')) path += '\\';
  return path;
}

}  // namespace mbcs
