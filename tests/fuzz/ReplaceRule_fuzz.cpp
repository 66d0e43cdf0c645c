// Fuzz target for the replacement rule: any value, field number, separator and
// token number give one of the outcomes, never a read outside the pieces, and
// a new value changes the selected field only.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ReplaceRule.h"
#include "support/Mbcs.h"

namespace {

// abort() ends the process in each build, which the fuzzer reports as a crash; assert would vanish
// under NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// No size check is needed: compare() clamps the length, so "ab" against the prefix "abc" is simply
// unequal.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The size check comes first because the unsigned subtraction would wrap for a suffix longer than
// the text.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Drops each double quote, inner ones too: a"b"c becomes abc.
std::string WithoutQuotes(std::string s) {
  std::string out;
  for (char c : s) {
    if (c != '"') out += c;
  }
  return out;
}

// Splitting and joining at one separator gives the text back, less one
// separator character at its end; no piece holds the separator as a character.
void CheckSplitJoin(const std::string& text, char separator) {
  rule::PieceList pieces;
  rule::SplitString(text, pieces, std::string(1, separator));
  std::string expected = text;
  // Only one separator is dropped: "a,b,," is expected back as "a,b,".
  if (mbcs::EndsWithChar(expected, separator)) expected.pop_back();
  Check(rule::JoinString(pieces, separator) == expected);
  for (const std::string& piece : pieces) Check(mbcs::FindLastChar(piece, separator) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  rule::FieldRuleChoices choices;
  choices.emptyFieldIsNothingToChange = input.ConsumeBool();
  choices.quoteReplacedField = input.ConsumeBool();
  const std::string fieldNumber = input.ConsumeRandomLengthString(24);
  const std::string separator = input.ConsumeRandomLengthString(4);
  const std::string tokenNumber = input.ConsumeRandomLengthString(24);
  const std::string server = input.ConsumeRandomLengthString(16);
  // This takes all bytes that are left, so it must stay the last read. Changing the order of the
  // reads above changes what saved inputs mean.
  const std::string value = input.ConsumeRemainingBytesAsString();

  CheckSplitJoin(value, ',');
  if (!separator.empty()) CheckSplitJoin(value, separator[0]);

  const rule::FieldResult result =
      rule::FieldRule(value, fieldNumber, separator, tokenNumber, server, choices);

  rule::PieceList fields;
  rule::SplitString(value, fields, ",");
  // Fields count from 0: "a,b,c" has 0 to 2, so -1 and 3 are outside. The sign is tested before
  // the cast, which would turn -1 into a huge index.
  const int f = mbcs::ToInt(fieldNumber);
  const bool inside = f >= 0 && static_cast<std::size_t>(f) < fields.size();
  Check(inside == (result.outcome != rule::FieldOutcome::kFieldOutside));
  if (!inside) return 0;

  const std::size_t n = static_cast<std::size_t>(f);
  Check(result.selectedField == WithoutQuotes(fields[n]));
  switch (result.outcome) {
    case rule::FieldOutcome::kNothingToChange:
      Check(choices.emptyFieldIsNothingToChange && result.selectedField.empty());
      break;
    case rule::FieldOutcome::kBeyondPieces:
      Check(rule::ReadSeparator(separator).has_value());
      break;
    case rule::FieldOutcome::kNewValue: {
      // The text around the selected field, commas included. For "a,b,c" and field 1, before is
      // "a," and after is ",c", so a result "a,NEW,c" leaves "NEW" as the replaced part.
      std::string before, after;
      for (std::size_t i = 0; i < n; ++i) before += fields[i] + ",";
      for (std::size_t i = n + 1; i < fields.size(); ++i) after += "," + fields[i];
      Check(StartsWith(result.value, before));
      Check(EndsWith(result.value, after));
      // Prefix and suffix may overlap: with before "," and after ",x", the text ",x" passes both
      // checks above with 2 characters instead of 3. The check also keeps the length subtraction
      // below from wrapping.
      Check(result.value.size() >= before.size() + after.size());
      const std::string replaced =
          result.value.substr(before.size(), result.value.size() - before.size() - after.size());
      if (choices.quoteReplacedField) {
        Check(replaced.size() >= 2 && replaced.front() == '"' && replaced.back() == '"');
      }
      // The server may stand inside a longer field, so it is searched for, not compared. An empty
      // server matches at once.
      Check(replaced.find(server) != std::string::npos);
      break;
    }
    case rule::FieldOutcome::kFieldOutside:
      std::abort();
  }
  return 0;
}
