/*
 * Builds CSV text from records and reads it back. Document converts each field to UTF-8, then Line
 * and Field add the marks and quotes; Parse goes the other way but leaves the text in UTF-8.
 * Document and Parse fill a local result and swap it in at the end, so the caller's output is
 * untouched on failure.
 */
#include "cmd/Csv.h"

#include <windows.h>

#include "support/CodePage.h"

namespace csv {

namespace {

bool NeedsQuotes(const std::string& text) { return text.find_first_of(",\"\r\n") != std::string::npos; }

// What a spreadsheet program reads as the start of a formula, in UTF-8.
const char* const kFormulaStarts[] = {
    "=", "+", "-", "@", "\t", "\r",
    "\xEF\xBC\x9D",  // FULLWIDTH EQUALS SIGN
    "\xEF\xBC\x8B",  // FULLWIDTH PLUS SIGN
    "\xEF\xBC\x8D",  // FULLWIDTH HYPHEN-MINUS
    "\xE2\x88\x92",  // MINUS SIGN, as code page 932's full-width minus may come
    "\xEF\xBC\xA0",  // FULLWIDTH COMMERCIAL AT
};
constexpr char kTextMark = '\'';

bool StartsFormula(const std::string& text) {
  for (const char* start : kFormulaStarts) {
    // Compares whole byte sequences, so a text shorter than the sequence, or an empty one, doesn't
    // match.
    if (text.compare(0, std::char_traits<char>::length(start), start) == 0) return true;
  }
  return false;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

std::string Field(const std::string& text) {
  // The mark goes on before the quoting so that it lands inside the quotes: =A,B becomes "'=A,B".
  const std::string safe = StartsFormula(text) ? kTextMark + text : text;
  return NeedsQuotes(safe) ? Quoted(safe) : safe;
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
      // Conversion must come before Line, because kFormulaStarts is in UTF-8.
      if (!codepage::AnsiToUtf8(record[i], converted[i])) return false;
    }
    document += Line(converted);
  }
  utf8.swap(document);
  return true;
}

namespace {

// Reads one record from `text` at `at`; false when a quoted field does not end.
bool ReadRecord(const std::string& text, std::size_t& at, Record& record) {
  // A record starts with one empty field, so a blank line reads as one empty field and "a," as two
  // fields.
  record.assign(1, std::string());
  bool quoted = false;
  while (at < text.size()) {
    const char c = text[at++];
    if (quoted) {
      if (c != '"') {
        record.back() += c;
      } else if (at < text.size() && text[at] == '"') {
        record.back() += '"';
        ++at;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.emplace_back();
    } else if (c == '\n') {
      return true;
    } else if (c == '\r' && at < text.size() && text[at] == '\n') {
      ++at;
      return true;
    } else {
      record.back() += c;
    }
  }
  // The last record may lack a line end, but not a closing quote.
  return !quoted;
}

}  // namespace

bool Parse(const std::string& text, std::vector<Record>& records) {
  std::vector<Record> read;
  // sizeof also counts the closing NUL, so one is taken off to get the mark's 3 bytes.
  std::size_t at = text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0 ? sizeof kByteOrderMark - 1 : 0;
  while (at < text.size()) {
    Record record;
    if (!ReadRecord(text, at, record)) return false;
    read.push_back(std::move(record));
  }
  records.swap(read);
  return true;
}

}  // namespace csv
