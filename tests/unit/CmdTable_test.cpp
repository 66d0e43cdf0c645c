// The console table: display widths of code page 932 text, wrapping without
// splitting a character, the cut marker, and rows that stay within 80
// columns. Japanese characters are CP932 byte escapes: \x93\xFA\x96\x7B is
// "nihon" (two double-byte characters), \xB1 a half-width katakana.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/Table.h"
#include "support/Mbcs.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kNihon = "\x93\xFA\x96\x7B";

TEST(CmdTable, DisplayWidthAndVisibleText) {
  EXPECT_EQ(3, table::DisplayWidth("abc"));
  EXPECT_EQ(4, table::DisplayWidth(kNihon));
  EXPECT_EQ(1, table::DisplayWidth("\xB1"));
  EXPECT_EQ(0, table::DisplayWidth(""));
  EXPECT_EQ("a^M^Jb^Ic^?^@", mbcs::Visible(std::string("a\r\nb\tc\x7F\0", 8)));
  EXPECT_EQ(kNihon + "\\x", mbcs::Visible(kNihon + "\\x"));  // a second byte 0x5C or 0x7B stays
}

TEST(CmdTable, WrapNeverSplitsACharacterAndCutsWithAMarker) {
  struct Case {
    std::string text;
    int width, maxLines;
    Lines lines;
  } const cases[] = {
      {"", 5, 4, {""}},
      {"abcdef", 3, 4, {"abc", "def"}},
      {"abcdefg", 3, 4, {"abc", "def", "g"}},
      {"a" + kNihon, 2, 4, {"a", "\x93\xFA", "\x96\x7B"}},      // the wide character goes to the next line
      {"abcdefghijkl", 5, 2, {"abcde", "fg..."}},                // cut, the marker inside the width
      {"abcdefghij", 5, 2, {"abcde", "fghij"}},                  // just fits: no marker
      {kNihon + kNihon + kNihon, 5, 1, {"\x93\xFA..."}},         // a wide character is removed whole
      // Broken after a blank, '\\', '/', ',' or ']' in the line's second half.
      {"C:\\Program Files\\Setup.ini [Server] ServerName", 30, 4, {"C:\\Program Files\\Setup.ini ", "[Server] ServerName"}},
      {"http://KVSERVER01/korvani/index.html", 20, 4, {"http://KVSERVER01/", "korvani/index.html"}},
      {"1,TCP,KVSERVER01:5200", 14, 4, {"1,TCP,KVSERVER", "01:5200"}},  // no break in the second half
      {"変更 44 件、変更なし 0 件", 14, 4, {"変更 44 件、", "変更なし 0 件"}},  // and after the Japanese comma
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.lines, table::Wrap(c.text, c.width, c.maxLines));
  }
}

TEST(CmdTable, RowsStayWithinTheLineWidth) {
  const std::vector<table::Column> columns = {{"line", 4, true}, {"kind", 6, false}};
  // 12 columns of cells, 28 for the block.
  const std::string target = "C:\\" + std::string(24, 'k') + kNihon + "\\Setup.ini [S] K";
  const std::vector<table::Row> rows = {
      {{"1", "INI"}, {{"", target}, {"current: ", "KVSERVER01\r\nX"}, {"new:     ", ""}}},
      {{"12345", "DB_UTF7_ZUR"}, {{"", "20 CHARGE/PATH/ROOT"}}},
      {{"3", "REG"}, {{"", "HKLM\\SOFTWARE\\KORVANI\\X V"}, {"current: ", std::string(100, 'a')}}},
  };
  const Lines lines = table::Format(columns, "target", rows, 40);
  const Lines expected = {
      "line kind   target",
      "---- ------ ----------------------------",
      "   1 INI    C:\\" + std::string(24, 'k'),
      "            " + kNihon + "\\Setup.ini [S] K",  // the wide character moved down whole
      "            current: KVSERVER01^M^JX",           // an empty text takes no line
      "1... DB_... 20 CHARGE/PATH/ROOT",                 // narrow cells are cut too
      "   3 REG    HKLM\\SOFTWARE\\KORVANI\\X V",
      "            current: " + std::string(19, 'a'),
      "                     " + std::string(19, 'a'),
      "                     " + std::string(19, 'a'),
      "                     " + std::string(16, 'a') + "...",
  };
  EXPECT_EQ(expected, lines);
  for (const std::string& line : lines) EXPECT_LE(table::DisplayWidth(line), 40) << line;
}

}  // namespace
