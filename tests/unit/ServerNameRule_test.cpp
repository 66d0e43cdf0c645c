// The characters and the length a server name may have, shared by the
// window's input field and every command line.
#include <gtest/gtest.h>

#include <string>

#include "support/ServerNameRule.h"

namespace {

TEST(ServerNameRule, RefusedCharacterLengthAndEmptyName) {
  struct Case {
    std::string name;
    ServerNameCheck::Verdict verdict;
    std::size_t position;
  } const cases[] = {
      {"KVSERVER02", ServerNameCheck::kAccepted, 0},
      {"A!@#$%^&')(.-_{}~z9", ServerNameCheck::kAccepted, 0},
      {std::string(kMaxServerNameChars, 'a'), ServerNameCheck::kAccepted, 0},
      {std::string(kMaxServerNameChars + 1, 'a'), ServerNameCheck::kTooLong, 0},
      {"", ServerNameCheck::kEmpty, 0},
      {"A B", ServerNameCheck::kRefusedChar, 2},
      {"NEW,SV", ServerNameCheck::kRefusedChar, 4},
      {"NEW\r\nX", ServerNameCheck::kRefusedChar, 4},
      {"AB\x96\xBC", ServerNameCheck::kRefusedChar, 3},  // a double-byte character ("na")
      {"AB:", ServerNameCheck::kRefusedChar, 3},
      {std::string("A\0B", 3), ServerNameCheck::kRefusedChar, 2},
      // A refused character is told before the length.
      {std::string(300, 'a') + ":", ServerNameCheck::kRefusedChar, 301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerNameCheck check = CheckServerName(c.name);
    EXPECT_EQ(c.verdict, check.verdict);
    EXPECT_EQ(c.position, check.position);
    EXPECT_EQ(c.name.size(), check.length);
  }
}

TEST(ServerNameRule, TheSetIsTheInputFieldsSeventyEightCharacters) {
  EXPECT_EQ(78u, std::string(kServerNameChars).size());
  EXPECT_EQ("!@#$%^&')(.-_{}~", std::string(kServerNameChars + kServerNameLettersAndDigits));
}

}  // namespace
