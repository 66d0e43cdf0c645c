// The CSV for spreadsheet programs: RFC 4180 quoting, CR LF, UTF-8 with a
// byte-order mark, values whole but never a formula; and reading one back. Japanese text is CP932 in and UTF-8 out:
// \x93\xFA\x96\x7B ("nihon") becomes E6 97 A5 E6 9C AC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/Csv.h"

namespace {

TEST(CmdCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string text, field;
  } const cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" blank around ", " blank around "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"C:\\Program Files\\KORVANI\\Setup.ini [Server] ServerName", "C:\\Program Files\\KORVANI\\Setup.ini [Server] ServerName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.field, csv::Field(c.text));
  }
  EXPECT_EQ("1,\"a,b\",,x\r\n", csv::Line({"1", "a,b", "", "x"}));
}

// A value a spreadsheet would run as a formula is written as text.
TEST(CmdCsv, FormulasAreWrittenAsText) {
  struct Case {
    std::string text, field;
  } const cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"\xEF\xBC\x9D" "1+1", "'\xEF\xBC\x9D" "1+1"},  // full-width equals
      {"\xEF\xBC\x8B" "1", "'\xEF\xBC\x8B" "1"},      // full-width plus
      {"\xEF\xBC\x8D" "1", "'\xEF\xBC\x8D" "1"},      // full-width minus
      {"\xE2\x88\x92" "1", "'\xE2\x88\x92" "1"},      // minus sign
      {"\xEF\xBC\xA0x", "'\xEF\xBC\xA0x"},      // full-width at
      {"a=b", "a=b"},
      {"1-2", "1-2"},
      {"\xE6\x97\xA5=", "\xE6\x97\xA5="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.field, csv::Field(c.text));
  }
}

TEST(CmdCsv, DocumentIsUtf8WithByteOrderMarkAndValuesWhole) {
  const std::string longValue(3000, 'v');
  std::string document;
  ASSERT_TRUE(csv::Document({{"line", "kind", "target", "current", "new", "outcome", "detail"},
                             {"7", "INI", "C:\\\x93\xFA\x96\x7B\\a.ini [S] K", "A,\"B\"", "", "change", longValue}},
                            document));
  EXPECT_EQ(std::string("\xEF\xBB\xBF") + "line,kind,target,current,new,outcome,detail\r\n" +
                "7,INI,C:\\\xE6\x97\xA5\xE6\x9C\xAC\\a.ini [S] K,\"A,\"\"B\"\"\",,change," + longValue + "\r\n",
            document);
  ASSERT_TRUE(csv::Document({}, document));
  EXPECT_EQ("\xEF\xBB\xBF", document);
}

TEST(CmdCsv, ValuesThatWouldBeFormulasBecomeText) {
  struct Case {
    std::string text, field;
  } const cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"\xEF\xBC\x9D" "1+1", "'\xEF\xBC\x9D" "1+1"},  // full-width = + - @
      {"\xEF\xBC\x8B" "1", "'\xEF\xBC\x8B" "1"},
      {"\xEF\xBC\x8D" "1", "'\xEF\xBC\x8D" "1"},
      {"\xEF\xBC\xA0" "x", "'\xEF\xBC\xA0" "x"},
      {"a=b", "a=b"},  // only the first character counts
      {"\xEF\xBC\x9E", "\xEF\xBC\x9E"},  // full-width '>' is no formula
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.field, csv::Field(c.text));
  }
  // A full-width sign in the ANSI code page is one once converted.
  std::string document;
  ASSERT_TRUE(csv::Document({{"\x81\x81x"}}, document));
  EXPECT_EQ("\xEF\xBB\xBF'\xEF\xBC\x9Dx\r\n", document);
}

TEST(CmdCsv, ParseReadsWhatDocumentWrites) {
  std::string document;
  ASSERT_TRUE(csv::Document({{"a", "b,c", "say \"hi\"", "two\r\nlines", ""}, {"x"}}, document));
  std::vector<csv::Record> records;
  ASSERT_TRUE(csv::Parse(document, records));
  EXPECT_EQ((std::vector<csv::Record>{{"a", "b,c", "say \"hi\"", "two\r\nlines", ""}, {"x"}}), records);

  ASSERT_TRUE(csv::Parse("h1,h2\nv1,\"v,2\"", records));  // LF only, no end after the last record
  EXPECT_EQ((std::vector<csv::Record>{{"h1", "h2"}, {"v1", "v,2"}}), records);
  ASSERT_TRUE(csv::Parse("", records));
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(csv::Parse("a,\"never closed\r\n", records));
}

}  // namespace
