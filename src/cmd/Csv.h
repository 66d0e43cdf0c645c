// Tables as CSV for spreadsheet programs: UTF-8 with a byte-order mark (so
// that a spreadsheet program in Japanese reads it as UTF-8), CR LF after every
// record, fields quoted as RFC 4180 asks (a field holding a comma, a double
// quote, CR or LF is enclosed in double quotes, its double quotes doubled).
// Values are written whole, with one exception: a value that a spreadsheet
// program would take for a formula (it begins with "=", "+", "-", "@", TAB or
// CR, or the full-width "＝", "＋", "－", "＠") gets an apostrophe in front,
// so that it is shown as text and never run.
#pragma once

#include <string>
#include <vector>

namespace csv {

using Record = std::vector<std::string>;

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// One field (UTF-8): neutralised when it could be a formula, quoted when it must be.
std::string Field(const std::string& text);

// The fields joined with commas, followed by CR LF.
std::string Line(const Record& fields);

// The byte-order mark and every record, each field converted from the ANSI
// code page to UTF-8. False when a conversion fails.
bool Document(const std::vector<Record>& records, std::string& utf8);

// The records of a CSV text as RFC 4180 reads it (a byte-order mark at the
// start is skipped; CR LF or LF end a record; an apostrophe is kept as it
// is). False when a quoted field has no closing quote.
bool Parse(const std::string& text, std::vector<Record>& records);

}  // namespace csv
