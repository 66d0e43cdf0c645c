// The server-name replacement rule. Japanese characters are written as byte
// escapes (code page 932): \x95\x5C is hyo and \x83\x5C so, each with the
// second byte '\'; \x83\x74\x83\x67 is "futo".
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReplaceRule.h"

namespace {

using rule::FieldOutcome;
using rule::PieceList;
using rule::TokenOutcome;

const std::string kServer = "NEWSV";

// A trailing separator adds no empty piece, but leading and doubled ones do, so "a,b," gives two
// pieces and "a,,b" three. Empty text gives no pieces at all. Quotes have no meaning here: a comma
// inside them splits too.
TEST(ReplaceRuleTest, SplitString) {
  struct Case {
    std::string text;
    std::string separator;
    PieceList pieces;
  };
  // Some literals are broken in two, as in "\x67" "01", because a hex escape takes in every hex
  // digit that follows; unbroken, the 01 would become part of the escape.
  const Case cases[] = {
      {"a,b,", ",", {"a", "b"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {""}},
      {",a", ",", {"", "a"}},
      {"", ",", {}},
      {"\"a,b\",c", ",", {"\"a", "b\"", "c"}},
      {"a:b", "", {"a:b"}},
      {"a:b", "::", {"a:b"}},
      {"\\\\OLDSV\\share\\dir", "\\", {"", "", "OLDSV", "share", "dir"}},
      // Characters, not bytes: a second byte 0x5C is no separator.
      {"\x95\x5C\\x", "\\", {"\x95\x5C", "x"}},
      {"\\\\\x83\x5C\x83\x74\x83\x67" "01\\s", "\\", {"", "", "\x83\x5C\x83\x74\x83\x67" "01", "s"}},
      {"\x83\x5C", "\\", {"\x83\x5C"}},
      {"\x83:", ":", {"\x83"}},  // a lead byte before a byte that cannot follow it stands alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.separator);
    // Starts with old contents, so a split that appended to the list instead of replacing it would
    // fail.
    PieceList pieces = {"left", "over"};
    EXPECT_EQ(rule::SplitString(c.text, pieces, c.separator), 0);
    EXPECT_EQ(pieces, c.pieces);
  }
}

// The separator goes between pieces only, so a list of one piece has none. Splitting has already
// dropped one trailing separator: "a::" becomes "a" and an empty piece, which join to "a:".
// Callers that split and rejoin a text therefore shorten it by that separator even when no piece
// changes.
TEST(ReplaceRuleTest, JoinStringUndoesSplitStringUpToOneTrailingSeparator) {
  EXPECT_EQ(rule::JoinString({"a", "b"}, ':'), "a:b");
  EXPECT_EQ(rule::JoinString({"a"}, ':'), "a");
  EXPECT_EQ(rule::JoinString({"", ""}, ':'), ":");
  EXPECT_EQ(rule::JoinString({}, ':'), "");

  struct Case {
    std::string text;
    std::string joined;
  };
  const Case cases[] = {
      {"a:b", "a:b"}, {"a:b:", "a:b"}, {"a::", "a:"},   {":", ""},
      {"::x", "::x"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PieceList pieces;
    rule::SplitString(c.text, pieces, ":");
    EXPECT_EQ(rule::JoinString(pieces, ':'), c.joined);
  }
  PieceList pieces;
  rule::SplitString("\x95\x5C\\x\\", pieces, "\\");
  EXPECT_EQ(rule::JoinString(pieces, '\\'), "\x95\x5C\\x");
  // A text that ends in a character with the second byte '\' keeps it whole.
  rule::SplitString("\\\\s\\\x83\x5C", pieces, "\\");
  // The last byte is 0x5C but belongs to a two-byte character. Taking it for a trailing separator
  // would cut the character in half.
  EXPECT_EQ(rule::JoinString(pieces, '\\'), "\\\\s\\\x83\x5C");
}

// The separator is the first byte left once the enclosing quotes are gone, and there is none if
// nothing is left. A blank before the opening quote is itself taken as the separator, and of a
// two-byte character only the lead byte is used.
TEST(ReplaceRuleTest, ReadSeparator) {
  struct Case {
    std::string field;
    std::optional<char> separator;
  };
  const Case cases[] = {
      {"\"\"", std::nullopt}, {"", std::nullopt},  {"\"\"\"", std::nullopt},
      {"\":\"", ':'},         {"\"\\\"", '\\'},     {"\"::\"", ':'},
      {"/", '/'},             {" \":\"", ' '},      {"\"\x95\x5C\"", '\x95'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(rule::ReadSeparator(c.field), c.separator);
  }
}

// With a separator the text is split, one piece is replaced whole and the pieces are joined again.
// In \\OLDSV\share\dir the two leading backslashes give empty pieces 0 and 1, so the host is piece
// 2. Without a separator the entire text is replaced and the number is ignored, as the row with 7
// shows.
TEST(ReplaceRuleTest, TokenRule) {
  struct Case {
    std::string text;
    std::optional<char> separator;
    int tokenNumber;
    TokenOutcome outcome;
    std::string newText;
  };
  // Empty text depends on the separator: without one it becomes NEWSV, with one it has no pieces
  // and even number 0 is out of range. A piece that already equals the server name still counts as
  // new text.
  const Case cases[] = {
      {"\\\\OLDSV\\share\\dir", '\\', 2, TokenOutcome::kNewText, "\\\\NEWSV\\share\\dir"},
      {"\\\\OLDSV\\share\\", '\\', 2, TokenOutcome::kNewText, "\\\\NEWSV\\share"},
      {"OLDSV", ':', 1, TokenOutcome::kBeyondPieces, ""},
      {"OLDSV:8080", ':', 0, TokenOutcome::kNewText, "NEWSV:8080"},
      {"OLDSV:8080", ':', 1, TokenOutcome::kNewText, "OLDSV:NEWSV"},
      {"NEWSV:1", ':', 0, TokenOutcome::kNewText, "NEWSV:1"},
      {"OLDSV", std::nullopt, 7, TokenOutcome::kNewText, "NEWSV"},
      {"", std::nullopt, 0, TokenOutcome::kNewText, "NEWSV"},
      {"", ':', 0, TokenOutcome::kBeyondPieces, ""},
      {"a:b", ':', -1, TokenOutcome::kBeyondPieces, ""},
      {"a:b", ':', INT_MIN, TokenOutcome::kBeyondPieces, ""},
      {"a:b", ':', INT_MAX, TokenOutcome::kBeyondPieces, ""},
      // \\<hyo>\OLDSV: hyo is one character, so OLDSV is piece 3
      {"\\\\\x95\x5C\\OLDSV", '\\', 3, TokenOutcome::kNewText, "\\\\\x95\x5C\\NEWSV"},
      // the old host "sofuto01" is replaced whole, its first character included
      {"\\\\\x83\x5C\x83\x74\x83\x67" "01\\share\\\x83\x5C", '\\', 2, TokenOutcome::kNewText,
       "\\\\NEWSV\\share\\\x83\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " #" + std::to_string(c.tokenNumber));
    const rule::TokenResult result = rule::TokenRule(c.text, c.separator, c.tokenNumber, kServer);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.text, c.newText);
  }

  // From command fields: the token number is read only with a separator.
  EXPECT_EQ(rule::TokenRuleFromFields("a:OLDSV", "\":\"", " 1x", kServer).text, "a:NEWSV");
  // The quoted empty separator means there is none, so -3, which would be out of range for any
  // list of pieces, does no harm.
  EXPECT_EQ(rule::TokenRuleFromFields("OLDSV", "\"\"", "-3", kServer).text, "NEWSV");
}

// The same rule on UTF-16 texts (shell links): characters outside code page
// 932 stay as they are.
TEST(ReplaceRuleTest, WideTokenRule) {
  // These letters have to come back unchanged, which a detour through code page 932 could not
  // ensure.
  const std::wstring greek = L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC";
  struct Case {
    std::wstring text;
    int tokenNumber;
    TokenOutcome outcome;
    std::wstring newText;
  };
  const Case cases[] = {
      {L"\\\\OLDSV\\" + greek + L"\\", 2, TokenOutcome::kNewText, L"\\\\NEWSV\\" + greek},
      {L"\\\\\u30BD\u30D5\u30C801\\s", 2, TokenOutcome::kNewText, L"\\\\NEWSV\\s"},
      {L"\\\\" + greek, 2, TokenOutcome::kNewText, L"\\\\NEWSV"},
      {L"\\\\", 2, TokenOutcome::kBeyondPieces, L""},
      {L"a\\b", -1, TokenOutcome::kBeyondPieces, L""},
  };
  for (const Case& c : cases) {
    const rule::WideTokenResult result = rule::TokenRule(c.text, L'\\', c.tokenNumber, L"NEWSV");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_TRUE(result.text == c.newText);
  }
}

// The numbers and the separator are strings because the rule takes them as they stand in a command
// and converts them itself. The name only labels a failing row.
struct FieldCase {
  const char* name;
  std::string value;
  std::string fieldNumber;
  std::string separator;
  std::string tokenNumber;
  rule::FieldRuleChoices choices;
  FieldOutcome outcome;
  std::string newValue;
};

// The two sets differ in two visible ways. With kIniChoices the new field is written in quotes and
// a field holding only quotes gives kNothingToChange; with kPlain the new field has no quotes and
// such a field is filled with the server name.
constexpr rule::FieldRuleChoices kPlain{false, false};
constexpr rule::FieldRuleChoices kIniChoices{true, true};

// The value is split at commas, the chosen field loses its quotes and goes through the token rule,
// and the fields are joined again. For 1,2,3,x,OLDSV:8080 with field 4, separator ':' and token 0,
// OLDSV:8080 becomes NEWSV:8080 and the four fields before it stay as they were. Outcomes other
// than kNewValue leave the result's value empty.
TEST(ReplaceRuleTest, FieldRule) {
  // Because commas inside quotes split too, "a,b",OLDSV has three fields and OLDSV is number 2.
  // Numbers are read leniently: blanks before and letters after the digits are skipped, and no
  // digits at all means 0. An overflowing number must end outside the range and not wrap round to
  // a valid field. An empty value has no fields, so even field 0 lies outside.
  const FieldCase cases[] = {
      {"whole value, quoted", "OLDSV", "0", "\"\"", "0", kIniChoices, FieldOutcome::kNewValue,
       "\"NEWSV\""},
      {"host and port", "1,2,3,x,OLDSV:8080", "4", "\":\"", "0", kIniChoices,
       FieldOutcome::kNewValue, "1,2,3,x,\"NEWSV:8080\""},
      {"same, unquoted", "1,2,3,x,OLDSV:8080", "4", "\":\"", "0", kPlain,
       FieldOutcome::kNewValue, "1,2,3,x,NEWSV:8080"},
      {"only quotes, asked", "a,\"\",b", "1", "\"\"", "0", kIniChoices,
       FieldOutcome::kNothingToChange, ""},
      {"only quotes, not asked", "a,\"\",b", "1", "\"\"", "0", kPlain, FieldOutcome::kNewValue,
       "a,NEWSV,b"},
      {"empty field, not asked, with separator", "a,,b", "1", "\":\"", "0", kPlain,
       FieldOutcome::kBeyondPieces, ""},
      {"trailing comma lost", "OLDSV,a,", "0", "\"\"", "0", kPlain, FieldOutcome::kNewValue,
       "NEWSV,a"},
      {"trailing separator lost", "\\\\OLDSV\\s\\,x", "0", "\"\\\"", "2", kPlain,
       FieldOutcome::kNewValue, "\\\\NEWSV\\s,x"},
      {"quoted comma shifts fields", "\"a,b\",OLDSV", "2", "\"\"", "0", kPlain,
       FieldOutcome::kNewValue, "\"a,b\",NEWSV"},
      {"other fields keep quotes", "\"x\",\"OLDSV\",\"y\"", "1", "\"\"", "0", kIniChoices,
       FieldOutcome::kNewValue, "\"x\",\"NEWSV\",\"y\""},
      {"selected field loses its quotes", "\"x\",\"OLDSV\"", "1", "\"\"", "0", kPlain,
       FieldOutcome::kNewValue, "\"x\",NEWSV"},
      {"numbers without digits are 0", "OLDSV:1,b", "x", "\":\"", "y", kPlain,
       FieldOutcome::kNewValue, "NEWSV:1,b"},
      {"numbers like atoi", "a,b:OLDSV", " 1st", "\":\"", "+1z", kPlain,
       FieldOutcome::kNewValue, "a,b:NEWSV"},
      {"two colons act as one", "a:OLDSV", "0", "\"::\"", "1", kPlain, FieldOutcome::kNewValue,
       "a:NEWSV"},
      {"already the server name", "NEWSV", "0", "\"\"", "0", kIniChoices,
       FieldOutcome::kNewValue, "\"NEWSV\""},
      {"blank is part of the field", "a, OLDSV", "1", "\"\"", "0", kPlain,
       FieldOutcome::kNewValue, "a,NEWSV"},
      {"field number negative", "a,b", "-1", "\"\"", "0", kPlain, FieldOutcome::kFieldOutside,
       ""},
      {"field number past the end", "a,b,", "2", "\"\"", "0", kPlain,
       FieldOutcome::kFieldOutside, ""},
      {"field number overflows", "a", "99999999999", "\"\"", "0", kPlain,
       FieldOutcome::kFieldOutside, ""},
      {"empty value", "", "0", "\"\"", "0", kIniChoices, FieldOutcome::kFieldOutside, ""},
      {"token number past the end", "a:b", "0", "\":\"", "2", kIniChoices,
       FieldOutcome::kBeyondPieces, ""},
      {"token number negative", "a:b", "0", "\":\"", "-1", kIniChoices,
       FieldOutcome::kBeyondPieces, ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    const rule::FieldResult result =
        rule::FieldRule(c.value, c.fieldNumber, c.separator, c.tokenNumber, kServer, c.choices);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.value, c.newValue);
  }
}

// The field is given without its quotes, and also when the token number is out of range, so a
// message can still quote it. When the field number itself is outside, it is empty.
TEST(ReplaceRuleTest, FieldRuleGivesTheSelectedFieldForMessages) {
  EXPECT_EQ(rule::FieldRule("a,\"OLD:x\"", "1", "\":\"", "5", kServer, kIniChoices).selectedField,
            "OLD:x");
  EXPECT_EQ(rule::FieldRule("a,\"OLD\"", "1", "\"\"", "0", kServer, kPlain).selectedField, "OLD");
  EXPECT_EQ(rule::FieldRule("a", "1", "\"\"", "0", kServer, kPlain).selectedField, "");
}

// Every field and token number, in range or not, gives an outcome without
// touching anything outside the pieces (native builds check container bounds).
TEST(ReplaceRuleTest, AnyNumberStaysInsideThePieces) {
  // Covers both ends of int, numbers beyond them and the edges of the three fields, each as field
  // and as token number: 100 pairs in all.
  const std::vector<std::string> numbers = {"-2147483648", "-99999999999", "-2", "-1", "0", "1",
                                            "2", "3", "2147483647", "99999999999"};
  const std::string value = "a:b,c,:";  // fields "a:b", "c", ":"
  // Pieces of each field at ':': "a:b" has two, "c" one, and ":" one empty piece, since its
  // trailing separator adds none. Token 0 of the last field is therefore valid and token 1 is not.
  const std::vector<int> tokenCounts = {2, 1, 1};
  for (const std::string& field : numbers) {
    for (const std::string& token : numbers) {
      SCOPED_TRACE(field + " / " + token);
      const rule::FieldResult result = rule::FieldRule(value, field, "\":\"", token, kServer, kPlain);
      // The expected outcome is worked out in 64 bits because 99999999999 does not fit in int, nor
      // in the 32-bit long of Windows.
      const long long f = std::stoll(field), t = std::stoll(token);
      // The field is judged before the token, so a pair with both out of range gives
      // kFieldOutside. This also keeps the index into tokenCounts between 0 and 2.
      if (f < 0 || f >= 3) {
        EXPECT_EQ(result.outcome, FieldOutcome::kFieldOutside);
      } else if (t < 0 || t >= tokenCounts[static_cast<std::size_t>(f)]) {
        EXPECT_EQ(result.outcome, FieldOutcome::kBeyondPieces);
      } else {
        EXPECT_EQ(result.outcome, FieldOutcome::kNewValue);
      }
    }
  }
}

// Handle picks the callable by position: new value, nothing to change, field outside, beyond the
// pieces. The last three take no arguments, so swapping two of them still compiles; the different
// words returned here reveal it.
TEST(ReplaceRuleTest, HandleCallsTheCallableOfTheOutcome) {
  auto name = [](const rule::FieldResult& r) {
    return rule::Handle(
        r, [](const std::string& value) { return "new " + value; },
        [] { return std::string("nothing"); }, [] { return std::string("outside"); },
        [] { return std::string("beyond"); });
  };
  EXPECT_EQ(name({FieldOutcome::kNewValue, "v", ""}), "new v");
  EXPECT_EQ(name({FieldOutcome::kNothingToChange, "", ""}), "nothing");
  EXPECT_EQ(name({FieldOutcome::kFieldOutside, "", ""}), "outside");
  EXPECT_EQ(name({FieldOutcome::kBeyondPieces, "", ""}), "beyond");

  // A token result has only two outcomes, so this form takes two callables, the new text first.
  auto tokenName = [](const rule::TokenResult& r) {
    return rule::Handle(
        r, [](const std::string& text) { return "new " + text; },
        [] { return std::string("beyond"); });
  };
  EXPECT_EQ(tokenName({TokenOutcome::kNewText, "t"}), "new t");
  EXPECT_EQ(tokenName({TokenOutcome::kBeyondPieces, ""}), "beyond");
}

}  // namespace
