#include "targets/HttpdLines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "support/Mbcs.h"

namespace httpd {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `text` starts and ends without its leading and trailing blanks.
std::pair<std::size_t, std::size_t> TrimmedBounds(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return {begin, end};
}

// Offsets stay below this, so that a piece never runs past 32 bits.
constexpr std::uint64_t kLastOffset = 0xFFFFFFFFull - kPieceSize;

// How many of the first `usable` bytes of a piece of `got` bytes belong to the
// line, walking a character at a time; `ended` tells whether a line end
// follows them. A lead byte that is the piece's last byte is left for the
// next piece, unless the piece reaches the end of the file.
std::uint32_t LineBytesIn(const char* piece, std::uint32_t usable, std::uint32_t got, bool atTheEnd, bool& ended) {
  std::uint32_t i = 0;
  while (i < usable) {
    const char c = piece[i];
    if (IsLineEnd(c)) {
      ended = true;
      break;
    }
    if (mbcs::IsLeadByte(static_cast<unsigned char>(c))) {
      if (i + 1 < got) {
        i += mbcs::IsTrailByte(static_cast<unsigned char>(piece[i + 1])) ? 2 : 1;
        continue;
      }
      if (!atTheEnd) break;  // leave the first byte for the next piece
    }
    ++i;
  }
  return i;
}

}  // namespace

std::uint32_t ReadLine(PieceSource& source, std::uint32_t& position, std::string& line) {
  line.clear();
  std::uint64_t at = position;
  bool started = false;  // a byte of this line, or its line end, has been read
  bool afterCr = false;  // the last piece ended with a CR: an LF may follow
  char piece[kPieceSize];
  for (;;) {
    if (at > kLastOffset) return kFileTooLarge;
    std::uint32_t got = 0;
    const std::uint32_t rc = source.ReadPiece(static_cast<std::uint32_t>(at), piece, kPieceSize, &got);
    if (rc != kOk) return rc;
    if (got > kPieceSize) got = kPieceSize;
    if (afterCr) {
      if (got > 0 && piece[0] == '\n') ++at;
      break;
    }
    const bool atTheEnd = got < kPieceSize;  // this piece reaches the end of the file
    // A NUL as the piece's last byte is looked at only once the next byte is
    // known: as the file's last byte it is the end marker, else content.
    const std::uint32_t usable = got > 0 && piece[got - 1] == '\0' ? got - 1 : got;
    const bool markerFollows = atTheEnd && usable < got;
    if (usable == 0 && (got == 0 || markerFollows)) {
      if (!started) return kEndOfText;
      break;
    }
    started = true;

    bool ended = false;
    const std::uint32_t i = LineBytesIn(piece, usable, got, atTheEnd, ended);
    try {
      line.append(piece, i);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    at += i;
    if (!ended) {
      if (markerFollows && i == usable) break;  // the line ends at the end marker
      continue;
    }

    ++at;  // the CR or the LF
    if (piece[i] == '\n') break;
    if (i + 1 < got) {
      if (piece[i + 1] == '\n') ++at;
      break;
    }
    afterCr = true;  // CR at the end of the piece: look at the next byte
  }
  position = static_cast<std::uint32_t>(at);
  return kOk;
}

std::uint32_t Trim(std::string& text) {
  const auto [begin, end] = TrimmedBounds(text);
  try {
    std::string copy(text, begin, end - begin);
    text.swap(copy);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

bool TopLevelMatcher::Matches(const char* trimmed, std::size_t size) {
  if (size > 0 && trimmed[0] == '<') {
    m_depth += (size > 1 && trimmed[1] == '/') ? -1 : 1;
  }
  if (m_depth != 0 || size < m_name.size()) return false;
  // Most lines differ in their first byte already (letter case ignored).
  if (!m_name.empty() && AsciiLower(trimmed[0]) != AsciiLower(m_name[0])) return false;
  return mbcs::EqualNoCase(std::string(trimmed, m_name.size()), m_name);
}

std::uint32_t ReadGlobalKey(PieceSource& source, std::uint32_t& position, const std::string& name, std::string& value) {
  if (name.empty()) return kInvalidParameter;
  value.clear();
  TopLevelMatcher matcher(name);
  position = 0;
  std::string line;
  for (;;) {
    std::uint32_t rc = ReadLine(source, position, line);
    if (rc == kEndOfText) return kOk;
    if (rc == kOk) rc = Trim(line);
    if (rc != kOk) return rc;
    if (matcher.Matches(line)) {
      value = line.substr(name.size());
      return Trim(value);
    }
  }
}

std::uint32_t BuildGlobalKeyText(PieceSource& source, std::uint32_t& position, const std::string& name,
                                 const std::string& value, TextSink& sink) {
  if (name.empty() || value.empty()) return kInvalidParameter;
  TopLevelMatcher matcher(name);
  position = 0;
  const std::string replacement = name + ' ' + value + "\r\n";
  std::string line;
  bool replaced = false;
  try {
    for (;;) {
      std::uint32_t rc = ReadLine(source, position, line);
      if (rc == kEndOfText) break;
      if (rc != kOk) return rc;
      const auto [begin, end] = TrimmedBounds(line);
      if (matcher.Matches(line.data() + begin, end - begin)) {
        rc = sink.Append(replacement.data(), replacement.size());
        replaced = true;
      } else {
        rc = sink.Append(line.data(), line.size());
        if (rc == kOk) rc = sink.Append("\r\n", 2);
      }
      if (rc != kOk) return rc;
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (!replaced) return kNotFound;
  return sink.Append("", 1);  // the NUL after the text
}

namespace {

class StringSink : public TextSink {
 public:
  explicit StringSink(std::string& text) : m_text(text) {}
  std::uint32_t Append(const char* bytes, std::size_t size) override {
    try {
      m_text.append(bytes, size);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    return kOk;
  }

 private:
  std::string& m_text;
};

}  // namespace

std::uint32_t BuildGlobalKeyText(PieceSource& source, std::uint32_t& position, const std::string& name,
                                 const std::string& value, std::string& text) {
  text.clear();
  StringSink sink(text);
  return BuildGlobalKeyText(source, position, name, value, sink);
}

std::uint32_t MemoryPieceSource::ReadPiece(std::uint32_t offset, char* buffer, std::uint32_t size,
                                           std::uint32_t* read) {
  *read = 0;
  if (offset >= m_bytes.size()) return kOk;
  const std::size_t n = std::min<std::size_t>(size, m_bytes.size() - offset);
  std::memcpy(buffer, m_bytes.data() + offset, n);
  *read = static_cast<std::uint32_t>(n);
  return kOk;
}

}  // namespace httpd
