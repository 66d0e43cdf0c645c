#include "cmd/Csv.h"

#include <windows.h>

#include "support/CodePage.h"

namespace csv {

namespace {

bool NeedsQuotes(const std::string& text) { return text.find_first_of(",\"\r\n") != std::string::npos; }

// How a formula may begin, in UTF-8: the ASCII signs, TAB and CR, and the
// full-width equals, plus, minus and at signs (U+FF1D, U+FF0B, U+FF0D, U+FF20;
// code page 932's minus may also come as U+2212).
const char* const kFormulaStarts[] = {"=", "+", "-", "@", "\t", "\r", "\xEF\xBC\x9D", "\xEF\xBC\x8B",
                                      "\xEF\xBC\x8D", "\xE2\x88\x92", "\xEF\xBC\xA0"};
constexpr char kTextMark = '\'';  // the spreadsheet's "this is text"

bool CouldBeFormula(const std::string& text) {
  for (const char* start : kFormulaStarts) {
    if (text.compare(0, std::char_traits<char>::length(start), start) == 0) return true;
  }
  return false;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) {
  if (ansi.empty()) {
    utf8.clear();
    return true;
  }
  std::wstring wide;
  return codepage::ToWide(CP_ACP, 0, ansi, wide) && codepage::FromWide(CP_UTF8, 0, wide, utf8);
}

}  // namespace

std::string Field(const std::string& value) {
  const std::string text = CouldBeFormula(value) ? kTextMark + value : value;
  if (!NeedsQuotes(text)) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string Line(const Record& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ',';
    line += Field(fields[i]);
  }
  return line + "\r\n";
}

bool Document(const std::vector<Record>& records, std::string& utf8) {
  std::string document = kByteOrderMark;
  for (const Record& record : records) {
    Record converted(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (!AnsiToUtf8(record[i], converted[i])) return false;
    }
    document += Line(converted);
  }
  utf8.swap(document);
  return true;
}

}  // namespace csv
