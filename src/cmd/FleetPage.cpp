/*
 * Renders the fleet results as one HTML string and converts it to UTF-8 in a single last step, so
 * the pieces before that are joined in the ANSI code page. FleetPage asks PcRows for the table
 * rows and CountsTable for the summary, then joins them with the title, the style and the folder's
 * details. Text from the results or the caller goes through Escaped before it enters the markup,
 * and a log's name goes through UrlPath first when it becomes a link. LogLinkBase works out the
 * link prefix that the caller puts into PageContext::logBase, so it has to run before FleetPage.
 * Nothing is kept between calls.
 */
#include "cmd/FleetPage.h"

#include <cstdio>

#include "cmd/FleetReport.h"
#include "cmd/Table.h"
#include "os/Sys.h"
#include "support/CodePage.h"
#include "support/Mbcs.h"

namespace fleet {

namespace {

// Chooses the texts only. The lang="ja" attribute in FleetPage is written out by hand and has to
// change together with this constant.
constexpr Language kPageLanguage = Language::kJapanese;

// Style only, in the page itself; fonts the PC has.
constexpr char kStyle[] =
    "body{font-family:\"Yu Gothic UI\",Meiryo,sans-serif;margin:24px;color:#222}"
    "h1{font-size:20px;margin:0 0 4px}"
    "p.where{color:#555;margin:0 0 16px;font-size:13px}"
    "table{border-collapse:collapse}"
    "th,td{border:1px solid #bbb;padding:4px 8px;text-align:left;vertical-align:top;font-size:14px}"
    "th{background:#eee;white-space:nowrap}"
    "td.n{text-align:right}"
    "td.n,td.t,td.c{white-space:nowrap}"
    "table.counts{margin-bottom:20px}"
    "table.counts td{font-size:20px;text-align:center;min-width:5em}"
    ".failed{background:#fdd}.running,.waiting{background:#ffe9b3}"
    ".switched,.already{background:#e3f5e1}.undone{background:#e8e8f4}"
    "span.word{color:#666;font-size:12px}";

// Replaces the characters one by one in a single pass, so the '&' of an entity just added is not
// escaped again: A&B becomes A&amp;B. Both kinds of quote are replaced too, which lets LogCell put
// the result inside a quoted attribute. Going by bytes works in code page 932, because the second
// byte of a double-byte character is 0x40 or higher there and these five characters all lie below
// that.
std::string Escaped(const std::string& ansi) {
  std::string html;
  for (char c : mbcs::Visible(ansi)) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

// `ansi` as the path part of a URL: UTF-8, every byte but letters, digits,
// "-._~" and the separators percent-encoded, backslashes as slashes.
bool UrlPath(const std::string& ansi, std::string& url) {
  // The conversion has to come before the loop. In code page 932 the second byte of a character
  // can be 0x5C, the backslash, and would be turned into a slash; in UTF-8 that byte is only ever
  // a real backslash. The character 表, 0x95 0x5C in code page 932, thus ends up as %E8%A1%A8.
  std::string utf8;
  if (!codepage::AnsiToUtf8(ansi, utf8)) return false;
  url.clear();
  // Unsigned, so that a byte above 0x7F reaches snprintf as a value of two hexadecimal digits and
  // not as a negative number.
  for (unsigned char c : utf8) {
    if (c == '\\') c = '/';
    // Plain ranges, as isalnum would depend on the locale. The colon stays for the drive letter in
    // "C:/". A '%' or '#' in a name is encoded, as %25 or %23; left alone, it would start an
    // escape or a fragment.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string("-._~/:").find(static_cast<char>(c)) != std::string::npos) {
      url += static_cast<char>(c);
    } else {
      // Room for '%', two digits and the closing null.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      url += escape;
    }
  }
  return true;
}

// Inserts `html` and `cls` as they are, so the caller must have escaped whatever is not markup.
// Without a class the attribute is left out altogether.
std::string Cell(const std::string& html, const char* cls = nullptr) {
  return std::string(cls != nullptr ? "<td class=\"" + std::string(cls) + "\">" : "<td>") + html + "</td>";
}

std::string Heading(Msg text) { return "<th>" + Escaped(Text(kPageLanguage, text)) + "</th>"; }

// Both rows grow in the same loop, which keeps each count under its own heading. A count is looked
// up by the state's enum value, not by its place in kCountOrder. States with no PC are shown as 0.
std::string CountsTable(const std::vector<PcResult>& results) {
  const StateCounts counts = CountStates(results);
  std::string heads, cells;
  for (State state : kCountOrder) {
    heads += Heading(StateText(state));
    // The state's word doubles as the CSS class, so the class names in kStyle have to match the
    // words in kStates.
    cells += Cell(std::to_string(counts[static_cast<std::size_t>(state)]), StateWord(state));
  }
  return "<table class=\"counts\"><tr>" + heads + "</tr><tr>" + cells + "</tr></table>\n";
}

bool LogCell(const PcResult& r, const std::string& logBase, std::string& cell) {
  if (r.log.empty()) {
    // An empty cell rather than none, so that the row keeps its eight columns.
    cell = Cell("");
    return true;
  }
  std::string href;
  if (!UrlPath(r.log, href)) return false;
  // The address is encoded for the URL first and then for HTML. `logBase` is expected to be a URL
  // already, since only the log's name passes through UrlPath here.
  cell = Cell("<a href=\"" + Escaped(logBase + href) + "\">" + Escaped(r.log) + "</a>");
  return true;
}

// Appends to `rows` and stops at the first log name that cannot be converted. `rows` then holds
// only the PCs before it, and FleetPage drops the page.
bool PcRows(const std::vector<PcResult>& results, const std::string& logBase, std::string& rows) {
  for (const PcResult& r : results) {
    std::string log;
    if (!LogCell(r, logBase, log)) return false;
    // The order of the cells has to match the list of headings in FleetPage. The class on the row
    // gives it the colour of its state.
    rows += std::string("<tr class=\"") + StateWord(r.state) + "\">" + Cell(Escaped(r.computer), "c") +
            Cell(Escaped(Text(kPageLanguage, StateText(r.state))) + " <span class=\"word\">(" + StateWord(r.state) +
                 ")</span>") +
            Cell(Escaped(r.code), "n") + Cell(Escaped(Text(kPageLanguage, r.meaning))) + Cell(Escaped(r.time), "t") +
            Cell(Escaped(r.changed), "n") + Cell(Escaped(r.failed), "n") + log + "</tr>\n";
  }
  return true;
}

// The last name of a folder's path: usually the new server name.
std::string LastName(const std::string& folder) {
  // Separators at the end go first, since otherwise nothing would be left after the last one:
  // "\\srv\roll\NEW01\" becomes "\\srv\roll\NEW01" and then "NEW01".
  std::string path = folder;
  while (mbcs::EndsWithChar(path, '\\') || mbcs::EndsWithChar(path, '/')) path.pop_back();
  return path.substr(mbcs::FolderOf(path, mbcs::Separators::kBackslashOrSlash).size());
}

}  // namespace

// Without results the PC table gives way to a sentence saying so, while the table of counts stays,
// all zeros. False comes from either of two conversions: that of a log's name for its link, or
// that of the finished page.
bool FleetPage(const std::vector<PcResult>& results, const PageContext& context, std::string& utf8) {
  std::string rows;
  if (!PcRows(results, context.logBase, rows)) return false;
  // Escaped once as a whole, then used twice below, in the title element and in the heading.
  const std::string title = Escaped(std::string(Text(kPageLanguage, Msg::kFleetTitle)) + " (" + LastName(context.folder) + ")");
  std::string heads;
  // The same order as the cells in PcRows: a column added here needs its cell there.
  for (Msg t : {Msg::kFleetComputer, Msg::kFleetState, Msg::kFleetCode, Msg::kFleetMeaning, Msg::kFleetTime, Msg::kFleetChangedLines,
                 Msg::kFleetFailedLines, Msg::kFleetLog}) {
    heads += Heading(t);
  }
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
      "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p class=\"where\">" +
      Escaped(Text(kPageLanguage, Msg::kFleetRecordsFolder)) + ": " + Escaped(context.folder) + "<br>" +
      Escaped(Text(kPageLanguage, Msg::kFleetMadeAt)) + ": " + Escaped(context.madeAt) + "</p>\n" + CountsTable(results) +
      (results.empty() ? "<p>" + Escaped(Text(kPageLanguage, Msg::kFleetNoPc)) + "</p>\n"
                       : "<table class=\"pcs\">\n<tr>" + heads + "</tr>\n" + rows + "</table>\n") +
      "</body>\n</html>\n";
  // Converts everything at once, which makes the page's charset declaration true. A piece that was
  // UTF-8 already would be converted twice, so all parts above must still be ANSI.
  return codepage::AnsiToUtf8(page, utf8);
}

namespace {

// Gives 0 and fills `full`, or gives an error code and leaves `full` as it was.
DWORD FullPath(const std::string& path, std::string& full) {
  char buffer[MAX_PATH * 4];
  const DWORD length = os::sys.GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0) return GetLastError();
  // On success the length excludes the closing null, so at most 1039 for this buffer of 1040
  // bytes. When the buffer is too small, the function returns the size it needs, null included,
  // and the buffer must not be used.
  if (length >= sizeof buffer) return ERROR_FILENAME_EXCED_RANGE;
  full.assign(buffer, length);
  return 0;
}

}  // namespace

// Both paths are made absolute before they are compared, so a relative page path and a full folder
// path can still be recognised as the same place.
DWORD LogLinkBase(const std::string& folder, const std::string& pagePath, std::string& base) {
  std::string fullFolder, fullPage;
  if (DWORD error = FullPath(folder, fullFolder)) return error;
  if (DWORD error = FullPath(pagePath, fullPage)) return error;
  // The comparison needs the backslash because FolderOf keeps the one at the end of the page's
  // folder. The URL needs it because a log's name is appended directly: without it "NEW01" and
  // "PC1.run.log.txt" would run together.
  fullFolder = mbcs::AddBackslash(fullFolder);
  // Compares spellings only. A folder reached through a mapped drive in one path and through its
  // share in the other counts as different and gets the full URL.
  if (mbcs::EqualNoCase(mbcs::FolderOf(fullPage), fullFolder)) {
    base.clear();
    return 0;
  }
  std::string url;
  if (!UrlPath(fullFolder, url)) return GetLastError();
  // A share's path (\\server\share) is already "//server/share".
  base = url.compare(0, 2, "//") == 0 ? "file:" + url : "file:///" + url;
  return 0;
}

}  // namespace fleet
