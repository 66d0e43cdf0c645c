// Byte-string helpers for code page 932 (Shift-JIS).
//
// Every text HostSwitch handles is an ANSI byte string in code page 932. A
// double-byte character may carry 0x5C ('\\') or an ASCII letter as its second
// byte, so searching, trimming and case folding have to walk characters, not
// bytes. This file needs nothing from windows.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbcs {

// True when `c` starts a double-byte character of code page 932.
inline bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True when `c` can be the second byte of a double-byte character.
inline bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Length in bytes of the character that starts at s[i] (1 or 2). A lead byte
// that is not followed by a possible second byte (at the very end of the text,
// or before a control character, a blank, a digit and the like) counts as one
// byte, so that a broken character never swallows a line end or a blank.
inline std::size_t CharLength(std::string_view s, std::size_t i) {
  return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
          IsTrailByte(static_cast<unsigned char>(s[i + 1])))
             ? 2
             : 1;
}

// Single-byte letters folded; double-byte characters left as they are.
std::string ToLower(const std::string& s);
std::string ToUpper(const std::string& s);

// <0, 0, >0 like strcmp after folding single-byte letters.
int CompareNoCase(const std::string& a, const std::string& b);

// Byte offset of the last character equal to the single-byte `c`, or npos.
std::size_t FindLastChar(const std::string& s, char c);

// Byte offset of the first occurrence of `needle` that starts on a character
// boundary, or npos.
std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// True when the last character of `s` is the single-byte `c`.
bool EndsWithChar(const std::string& s, char c);

// Adds a backslash unless the text already ends in one (as a character).
std::string AddBackslash(std::string path);

// Which characters end a folder's name in a path.
enum class Separators { kBackslash, kBackslashOrSlash };

// The folder of a path up to and including its last separator (found as a
// character), or "" when it has none.
std::string FolderOf(const std::string& path, Separators separators = Separators::kBackslash);

// The file name of a path: what follows its last backslash, slash or drive
// colon (each found as a character).
std::string FileNameOf(const std::string& path);

// True when `a` and `b` are equal after folding single-byte letters. Same
// answer as CompareNoCase(a, b) == 0, without copying either text.
bool EqualNoCase(std::string_view a, std::string_view b);

// Control characters (C0 and DEL) in caret notation: CR as ^M, LF as ^J, TAB
// as ^I, NUL as ^@, DEL as ^?. A value shown this way never starts a line of
// its own, in the log or on the console; double-byte characters stay whole.
std::string Visible(const std::string& text);

// The character sets of the trimming below, each a text of whole characters.
inline constexpr std::string_view kLineEnds = "\r\n";
inline constexpr std::string_view kBlanks = " \x81\x40\t";  // blank, full-width blank, tab

// Removes from both ends of `s` every character that is in `set`, comparing
// whole characters: a full-width blank in `set` matches only a full-width
// blank, never the single-byte '@' that equals its second byte.
std::string Trim(const std::string& s, std::string_view set);
// The same as a part of `s`; an empty result lies at the end of `s`.
std::string_view TrimmedPart(std::string_view s, std::string_view set);
inline std::string TrimLineEnds(const std::string& s) { return Trim(s, kLineEnds); }
inline std::string TrimBlanks(const std::string& s) { return Trim(s, kBlanks); }

// Reads a decimal number the way atoi does: leading white space (blank, tab,
// LF, VT, FF, CR) skipped, an optional sign, then digits up to the first other
// byte; no digits give 0. A value beyond the range of int gives INT_MAX or
// INT_MIN instead of overflowing.
int ToInt(const std::string& s);

}  // namespace mbcs
