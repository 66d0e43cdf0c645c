#include "engine/ReplaceRule.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "support/Mbcs.h"

namespace rule {

namespace {

std::string WithoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// True when `number` selects one of `count` items.
bool Selects(int number, std::size_t count) {
  return number >= 0 && static_cast<std::size_t>(number) < count;
}

}  // namespace

int SplitString(const std::string& text, PieceList& pieces, const std::string& separator) {
  pieces.clear();
  const bool splits = separator.size() == 1;
  std::string piece;
  for (char c : text) {
    if (splits && c == separator[0]) {
      pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return 0;
}

std::string JoinString(const PieceList& pieces, char separator) {
  std::string joined;
  for (const std::string& piece : pieces) {
    joined += piece;
    joined += separator;
  }
  if (!joined.empty() && joined.back() == separator) joined.pop_back();
  return joined;
}

bool ReplaceServerName(std::string& token, const std::string& serverName) {
  token = serverName;
  return true;
}

std::optional<char> ReadSeparator(const std::string& separatorField) {
  for (char c : separatorField) {
    if (c != '"') return c;
  }
  return std::nullopt;
}

TokenResult TokenRule(const std::string& text, std::optional<char> separator, int tokenNumber,
                      const std::string& serverName) {
  if (!separator) {
    std::string token = text;
    ReplaceServerName(token, serverName);
    return {TokenOutcome::kNewText, std::move(token)};
  }
  PieceList pieces;
  SplitString(text, pieces, std::string(1, *separator));
  if (!Selects(tokenNumber, pieces.size())) return {TokenOutcome::kBeyondPieces, {}};
  ReplaceServerName(pieces[static_cast<std::size_t>(tokenNumber)], serverName);
  return {TokenOutcome::kNewText, JoinString(pieces, *separator)};
}

TokenResult TokenRuleFromFields(const std::string& text, const std::string& separatorField,
                                const std::string& tokenNumberField,
                                const std::string& serverName) {
  const std::optional<char> separator = ReadSeparator(separatorField);
  const int tokenNumber = separator ? mbcs::ToInt(tokenNumberField) : 0;
  return TokenRule(text, separator, tokenNumber, serverName);
}

FieldResult FieldRule(const std::string& storedValue, const std::string& fieldNumberField,
                      const std::string& separatorField, const std::string& tokenNumberField,
                      const std::string& serverName, FieldRuleChoices choices) {
  PieceList fields;
  SplitString(storedValue, fields, ",");
  const int fieldNumber = mbcs::ToInt(fieldNumberField);
  if (!Selects(fieldNumber, fields.size())) return {FieldOutcome::kFieldOutside, {}, {}};
  std::string& field = fields[static_cast<std::size_t>(fieldNumber)];

  std::string selected = WithoutQuotes(field);
  if (choices.emptyFieldIsNothingToChange && selected.empty()) {
    return {FieldOutcome::kNothingToChange, {}, std::move(selected)};
  }

  TokenResult token = TokenRuleFromFields(selected, separatorField, tokenNumberField, serverName);
  if (token.outcome == TokenOutcome::kBeyondPieces) {
    return {FieldOutcome::kBeyondPieces, {}, std::move(selected)};
  }
  field = choices.quoteReplacedField ? '"' + token.text + '"' : std::move(token.text);
  return {FieldOutcome::kNewValue, JoinString(fields, ','), std::move(selected)};
}

}  // namespace rule
