// Fuzz target for the httpd.conf line scanner: any bytes read line by line
// never run past the text; the rewrite gives CR LF line ends and one NUL, is
// the same when run on its own result, and keeps the number of lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "targets/HttpdLines.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Lines up to the end of the text, each at most as long as the bytes.
std::size_t CountLines(const std::string& bytes) {
  httpd::MemoryPieceSource source(bytes);
  std::uint32_t position = 0;
  std::uint32_t previous = 0;
  std::string line;
  std::size_t lines = 0;
  for (;;) {
    const std::uint32_t rc = httpd::ReadLine(source, position, line);
    if (rc == httpd::kEndOfText) break;
    Check(rc == httpd::kOk);
    Check(position > previous && position <= bytes.size());
    Check(line.size() <= position - previous);
    previous = position;
    ++lines;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = CountLines(bytes);

  httpd::MemoryPieceSource source(bytes);
  std::uint32_t position = 0;
  std::string value;
  Check(httpd::ReadGlobalKey(source, position, "ServerName", value) == httpd::kOk);

  std::string text;
  const std::uint32_t rc = httpd::BuildGlobalKeyText(source, position, "ServerName", "NEWSV:80", text);
  if (rc == httpd::kNotFound) return 0;
  Check(rc == httpd::kOk);
  Check(text.size() >= 3 && text.compare(text.size() - 3, 3, std::string("\r\n\0", 3)) == 0);
  Check(CountLines(text) == lines);

  httpd::MemoryPieceSource again(text);
  std::string second;
  Check(httpd::BuildGlobalKeyText(again, position, "ServerName", "NEWSV:80", second) == httpd::kOk);
  Check(second == text);
  Check(httpd::ReadGlobalKey(again, position, "ServerName", value) == httpd::kOk && value == "NEWSV:80");
  return 0;
}
