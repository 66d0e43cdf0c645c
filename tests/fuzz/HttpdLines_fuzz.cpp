// Fuzz target for the httpd.conf line scanner and the rewrite's text: any
// bytes read line by line never run past the text; the rewrite gives CR LF
// line ends and one NUL, keeps every line that is not a top-level line of the
// directive byte for byte (NUL bytes included), replaces each one that is, and
// is the same when run on its own result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "targets/HttpdLines.h"

namespace {

const std::string kName = "ServerName";
const std::string kValue = "NEWSV:80";

void Check(bool condition) {
  if (!condition) std::abort();
}

// The lines up to the end of the text, each at most as long as its bytes.
std::vector<std::string> Lines(const std::string& bytes) {
  httpd::MemoryPieceSource source(bytes);
  std::uint32_t position = 0;
  std::uint32_t previous = 0;
  std::string line;
  std::vector<std::string> lines;
  for (;;) {
    const std::uint32_t rc = httpd::ReadLine(source, position, line);
    if (rc == httpd::kEndOfText) break;
    Check(rc == httpd::kOk);
    Check(position > previous && position <= bytes.size());
    Check(line.size() <= position - previous);
    previous = position;
    lines.push_back(line);
  }
  // Only a NUL as the last byte is left unread.
  Check(position == bytes.size() || (position + 1 == bytes.size() && bytes.back() == '\0'));
  return lines;
}

std::string BuildText(const std::string& bytes, std::uint32_t& rc) {
  httpd::MemoryPieceSource source(bytes);
  std::uint32_t position = 0;
  std::string text;
  rc = httpd::BuildGlobalKeyText(source, position, kName, kValue, text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> before = Lines(bytes);

  httpd::MemoryPieceSource source(bytes);
  std::uint32_t position = 0;
  std::string value;
  Check(httpd::ReadGlobalKey(source, position, kName, value) == httpd::kOk);

  std::uint32_t rc = 0;
  const std::string text = BuildText(bytes, rc);
  if (rc == httpd::kNotFound) {
    Check(value.empty());
    return 0;
  }
  Check(rc == httpd::kOk);
  Check(text.size() >= 3 && text.compare(text.size() - 3, 3, std::string("\r\n\0", 3)) == 0);

  const std::vector<std::string> after = Lines(text);
  Check(after.size() == before.size());
  httpd::TopLevelMatcher matcher(kName);
  for (std::size_t i = 0; i < before.size(); ++i) {
    std::string trimmed = before[i];
    Check(httpd::Trim(trimmed) == httpd::kOk);
    Check(after[i] == (matcher.Matches(trimmed) ? kName + " " + kValue : before[i]));
  }

  Check(BuildText(text, rc) == text && rc == httpd::kOk);
  httpd::MemoryPieceSource again(text);
  Check(httpd::ReadGlobalKey(again, position, kName, value) == httpd::kOk && value == kValue);
  return 0;
}
