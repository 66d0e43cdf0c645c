// Code-page-932 helpers. Japanese characters are written as byte escapes so
// that the texts are the same whatever the compiler's execution character set:
//   \x81\x40 full-width blank        \x83\x41 katakana a (second byte 'A')
//   \x95\x5C hyo (second byte '\')   \x8E\x81 shi (second byte 0x81)
//   \x83\x61 katakana small tsu (second byte 'a')
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/Mbcs.h"

namespace {

TEST(MbcsTest, SearchesSeeNoSingleByteCharacterInsideADoubleByteOne) {
  const std::string path = "C:\\\x95\x5C\\x";  // C:\<hyo>\x
  EXPECT_EQ(mbcs::FindLastChar(path, '\\'), 5u);
  EXPECT_EQ(mbcs::FindLastChar("\x95\x5C", '\\'), std::string::npos);
  EXPECT_EQ(mbcs::Find(path, "\\", 3), 5u);
  EXPECT_EQ(mbcs::Find("\x83\x41" "A", "A"), 2u);
  EXPECT_EQ(mbcs::Find("\x83,", ","), 1u);  // ',' cannot be a second byte

  EXPECT_FALSE(mbcs::EndsWithChar("\x95\x5C", '\\'));
  EXPECT_EQ(mbcs::AddBackslash("C:\\\x95\x5C"), "C:\\\x95\x5C\\");
  EXPECT_EQ(mbcs::AddBackslash("C:\\dir\\"), "C:\\dir\\");
}

TEST(MbcsTest, FolderOfEndsAtTheLastSeparatorThatIsACharacter) {
  using mbcs::Separators;
  const struct {
    const char* path;
    Separators separators;
    const char* folder;
  } cases[] = {
      {"C:\\a\\b.ini", Separators::kBackslash, "C:\\a\\"},
      {"C:\\\x95\x5C", Separators::kBackslash, "C:\\"},  // the hyo's second byte is no backslash
      {"b.ini", Separators::kBackslash, ""},
      {"C:/a/b.ini", Separators::kBackslash, ""},
      {"C:/a/b.ini", Separators::kBackslashOrSlash, "C:/a/"},
      {"C:\\a/b\\c.ini", Separators::kBackslashOrSlash, "C:\\a/b\\"},
      {"C:\\a\\b/c.ini", Separators::kBackslashOrSlash, "C:\\a\\b/"},
      {"b.ini", Separators::kBackslashOrSlash, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mbcs::FolderOf(c.path, c.separators), c.folder) << c.path;
}

TEST(MbcsTest, CaseFoldingTouchesOnlySingleByteLetters) {
  EXPECT_EQ(mbcs::ToUpper("ab\x83\x61z"), "AB\x83\x61Z");
  EXPECT_EQ(mbcs::ToLower("AB\x83\x41Z"), "ab\x83\x41z");

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Server", "sERVER", true},
      {"PC_ROOM", "pc_room", true},
      {"\x83\x41", "\x83\x61", false},  // second bytes 'A' and 'a' are not letters
      {"\x83\x41x", "\x83\x41X", true},
      {"ab", "abc", false},
      {"", "", true},
      {"a[", "A{", false},  // no folding outside the letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(mbcs::EqualNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(mbcs::CompareNoCase(c.a, c.b) == 0, c.equal);
  }
}

TEST(MbcsTest, TrimRemovesWholeCharactersOfTheSet) {
  struct Case {
    std::string text;
    std::string blanksTrimmed;
  };
  const Case cases[] = {
      {" \t\x81\x40value\x81\x40\t ", "value"},
      {"a b", "a b"},
      {"\x8E\x81@", "\x8E\x81@"},  // shi + '@' is no full-width blank
      {"x\x8E\x81\x40", "x\x8E\x81\x40"},
      {"@", "@"},
      {"\x81\x40\x81\x40", ""},
      {"\x81", "\x81"},          // a lone lead byte is kept
      {"x \x81", "x \x81"},
      {"x\x81\t", "x\x81"},     // a tab is no second byte
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mbcs::TrimBlanks(c.text), c.blanksTrimmed);
  }

  EXPECT_EQ(mbcs::TrimLineEnds("\r\n a \r\r\n"), " a ");
  EXPECT_EQ(mbcs::TrimLineEnds("a\r \n"), "a\r ");
  EXPECT_EQ(mbcs::TrimLineEnds("v\x97\r\n"), "v\x97");
  EXPECT_EQ(mbcs::Trim("xxaxbxx", "x"), "axb");
}

TEST(MbcsTest, ToIntReadsLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"12", 12},           {"  \t7", 7},           {"+3", 3},
      {"-4", -4},           {"12abc", 12},          {"abc", 0},
      {"", 0},              {"- 5", 0},             {"\x81\x40" "5", 0},
      {"2147483647", INT_MAX},                      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},                     {"-99999999999999999999", INT_MIN},
      {"0012", 12},         {"\"1\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mbcs::ToInt(c.text), c.value);
  }
}

}  // namespace
