// A server name found in a stored text only as a whole host name, letter case
// ignored. Japanese characters are CP932 byte escapes: \x83\x54 is "sa",
// whose second byte is the letter 'T'; \x82\x60 is the full-width 'A'.
#include <gtest/gtest.h>

#include <string>

#include "support/HostNameMatch.h"

namespace {

TEST(HostNameMatch, WholeHostNameOnly) {
  struct Case {
    std::string text;
    bool found;
  } const cases[] = {
      {"KVSERVER01", true},
      {"kvserver01", true},                          // letter case ignored
      {"\\\\KVSERVER01\\share\\dir", true},            // UNC host
      {"http://KVSERVER01:8080/korvani/", true},     // URL host with port
      {"KVSERVER01.school.local", true},             // first label of a domain name
      {"1,TCP,KVSERVER01:5200", true},               // a field among others
      {"\"KVSERVER01\"", true},                       // in quotes
      {"ServerName KVSERVER01", true},               // after a blank
      {"KVSERVER010", false},                        // a longer name
      {"OLD-KVSERVER01", false},                     // joined by '-'
      {"KVSERVER01_BACKUP", false},                  // joined by '_'
      {"XKVSERVER01", false},
      {"KVSERVER0", false},
      {"", false},
      {"\x83\x54KVSERVER01\x83\x54", true},          // between double-byte characters
      {"\x82\x60KVSERVER01", true},
      {"KVSERVER01x KVSERVER01", true},              // the second one stands alone
      {"\x83KVSERVER01", false},                     // a lead byte pairs with the 'K': only "VSERVER01" is left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.found, ContainsHostName(c.text, "KVSERVER01"));
  }
}

TEST(HostNameMatch, NameNeverStartsInsideADoubleByteCharacter) {
  // "\x83\x54" ends with 'T': "\x83\x54EST" does not hold the name "TEST".
  EXPECT_FALSE(ContainsHostName("\x83\x54" "EST", "TEST"));
  EXPECT_TRUE(ContainsHostName("\x83\x54 TEST", "TEST"));
  EXPECT_FALSE(ContainsHostName("anything", ""));
}

}  // namespace
