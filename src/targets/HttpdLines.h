// The line scanner under CHttpdConf: reads a configuration file in the web
// server's syntax line by line, finds the top-level lines of a directive and
// builds the rewritten text. It reads through a PieceSource, so the same code
// runs over an open file (CHttpdConf) or over bytes in memory (tests, fuzzing).
// Needs nothing from windows.h.
//
// Lines end at CR LF, a lone CR or a lone LF. The text ends at the end of the
// file; a NUL that is the file's very last byte is the end marker that the
// rewrite puts after the text and belongs to no line. Every other NUL, also one
// where a line begins, is a byte of its line and is kept. A line is read
// in pieces of at most kPieceSize bytes, each read at the position where the
// previous one stopped; a piece never ends inside a double-byte character of
// code page 932.
//
// Top-level lines: a depth starts at 0; a trimmed line that begins with "</"
// lowers it, any other that begins with "<" raises it (before the line itself
// is looked at). A line is a top-level line of a directive when the depth is
// then 0 and the trimmed line begins with the directive's name, compared
// without regard to letter case over the name's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace httpd {

constexpr std::uint32_t kPieceSize = 256;

// Result codes (Windows error codes).
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kNoMemory = 8;           // ERROR_NOT_ENOUGH_MEMORY
constexpr std::uint32_t kNotReady = 21;          // ERROR_NOT_READY: no file open
constexpr std::uint32_t kWriteFault = 29;        // ERROR_WRITE_FAULT: short write
constexpr std::uint32_t kEndOfText = 38;         // ERROR_HANDLE_EOF
constexpr std::uint32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kFileTooLarge = 223;     // ERROR_FILE_TOO_LARGE: beyond 32-bit offsets
constexpr std::uint32_t kNotFound = 1168;        // ERROR_NOT_FOUND: no line replaced
constexpr std::uint32_t kAlreadyOpen = 1247;     // ERROR_ALREADY_INITIALIZED

// Where the lines come from.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // Reads up to `size` bytes from `offset` into `buffer`; `*read` tells how
  // many: fewer than `size` only where the bytes end (0 at the end). Returns 0
  // or an error code.
  virtual std::uint32_t ReadPiece(std::uint32_t offset, char* buffer, std::uint32_t size, std::uint32_t* read) = 0;
};

// Reads the line that starts at `position` into `line` (without its line end)
// and moves `position` past the line end. Returns 0, kEndOfText when the text
// ended before any byte of a line, or the source's error code.
std::uint32_t ReadLine(PieceSource& source, std::uint32_t& position, std::string& line);

// Removes leading and trailing blanks (0x20) and tabs (0x09). 0, or kNoMemory
// with `text` left as it was.
std::uint32_t Trim(std::string& text);

// Tells top-level lines of one directive from the others, line by line.
class TopLevelMatcher {
 public:
  explicit TopLevelMatcher(const std::string& name) : m_name(name) {}
  // `trimmed` is the next line of the file after Trim.
  bool Matches(const std::string& trimmed) { return Matches(trimmed.data(), trimmed.size()); }
  bool Matches(const char* trimmed, std::size_t size);

 private:
  std::string m_name;
  long m_depth = 0;
};

// The value of the first top-level line of `name`: the trimmed line without
// the name's length of bytes, trimmed again. 0 with an empty value when there
// is no such line; kInvalidParameter for an empty name; otherwise the error of
// ReadLine or Trim. Scans from offset 0; `position` follows the reading.
std::uint32_t ReadGlobalKey(PieceSource& source, std::uint32_t& position, const std::string& name, std::string& value);

// Where the new text goes, in order, as it is built.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // 0 or an error code, which ends the building.
  virtual std::uint32_t Append(const char* bytes, std::size_t size) = 0;
};

// The whole new text, line by line into `sink`: every top-level line of `name`
// becomes the name, one blank and `value`; every other line stays as read;
// each line is followed by CR LF, and one NUL byte follows the text. kNotFound
// when no line was replaced (the sink then holds the text without its NUL);
// kInvalidParameter for an empty name or value; otherwise the error of
// ReadLine, Trim or the sink. Scans from offset 0; `position` follows the
// reading.
std::uint32_t BuildGlobalKeyText(PieceSource& source, std::uint32_t& position, const std::string& name,
                                 const std::string& value, TextSink& sink);
// The same into a text in memory (kNoMemory when it does not fit).
std::uint32_t BuildGlobalKeyText(PieceSource& source, std::uint32_t& position, const std::string& name,
                                 const std::string& value, std::string& text);

// A PieceSource over bytes in memory.
class MemoryPieceSource : public PieceSource {
 public:
  explicit MemoryPieceSource(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::uint32_t ReadPiece(std::uint32_t offset, char* buffer, std::uint32_t size, std::uint32_t* read) override;

 private:
  std::string m_bytes;
};

}  // namespace httpd
