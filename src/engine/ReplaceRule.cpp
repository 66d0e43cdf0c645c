/*
 * Puts a server name into one piece of a text by splitting it, overwriting the piece and joining
 * the pieces again. FieldRule cuts a stored value at commas, takes the quotes off the selected
 * field and sends it through TokenRuleFromFields to TokenRule, then joins the result with the
 * untouched fields. SplitAt and JoinAt are templates, so byte and UTF-16 texts share one algorithm
 * and differ only in CharLength. A number that selects no piece comes back as an outcome without
 * new text.
 */
#include "engine/ReplaceRule.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "support/Mbcs.h"

namespace rule {

std::string WithoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

namespace {

// True when `number` selects one of `count` items.
bool Selects(int number, std::size_t count) {
  // With a count of 0 no number passes, not even 0.
  return number >= 0 && static_cast<std::size_t>(number) < count;
}

// Length of the character at text[i]: code page 932 for byte texts; in UTF-16
// every unit that can be a separator (below 0x80) is a character of its own.
std::size_t CharLength(const std::string& text, std::size_t i) { return mbcs::CharLength(text, i); }
std::size_t CharLength(const std::wstring&, std::size_t) { return 1; }

// The stretches of `text` between characters equal to `separator`; no empty
// last piece.
template <typename Text>
void SplitAt(const Text& text, typename Text::value_type separator, std::vector<Text>& pieces) {
  pieces.clear();
  Text piece;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharLength(text, i);
    if (n == 1 && text[i] == separator) {
      pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece is
      // collected.
      piece.clear();
    } else {
      piece.append(text, i, n);
    }
    i += n;
  }
  // "a,,b," gives "a", "" and "b": the empty rest after the last separator is dropped.
  if (!piece.empty()) pieces.push_back(std::move(piece));
}

template <typename Text>
Text JoinAt(const std::vector<Text>& pieces, typename Text::value_type separator) {
  Text joined;
  for (const Text& piece : pieces) {
    joined += piece;
    joined += separator;
  }
  // Takes off the separator added after the last piece, and only that one: "a" and "" become "a,,"
  // and then "a,".
  if (!joined.empty() && joined.back() == separator) joined.pop_back();
  return joined;
}

// Steps 2 to 5 of the token rule, with a separator character.
template <typename Text>
BasicTokenResult<Text> ReplaceToken(const Text& text, typename Text::value_type separator, int tokenNumber,
                                    const Text& serverName) {
  std::vector<Text> pieces;
  SplitAt(text, separator, pieces);
  // An empty text has no pieces, so even token 0 is beyond them.
  if (!Selects(tokenNumber, pieces.size())) return {TokenOutcome::kBeyondPieces, {}};
  // For "\\old\share" split at a backslash the pieces are "", "", "old" and "share", so token 2
  // gives "\\new\share".
  pieces[static_cast<std::size_t>(tokenNumber)] = serverName;
  return {TokenOutcome::kNewText, JoinAt(pieces, separator)};
}

}  // namespace

int SplitString(const std::string& text, PieceList& pieces, const std::string& separator) {
  if (separator.size() == 1) {
    SplitAt(text, separator[0], pieces);
  } else {
    pieces.clear();
    if (!text.empty()) pieces.push_back(text);
  }
  return 0;
}

std::string JoinString(const PieceList& pieces, char separator) { return JoinAt(pieces, separator); }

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
  // Here an empty text also becomes the server name, while with a separator it gives
  // kBeyondPieces.
  if (!separator) {
    std::string token = text;
    ReplaceServerName(token, serverName);
    return {TokenOutcome::kNewText, std::move(token)};
  }
  return ReplaceToken(text, *separator, tokenNumber, serverName);
}

WideTokenResult TokenRule(const std::wstring& text, wchar_t separator, int tokenNumber,
                          const std::wstring& serverName) {
  return ReplaceToken(text, separator, tokenNumber, serverName);
}

TokenResult TokenRuleFromFields(const std::string& text, const std::string& separatorField,
                                const std::string& tokenNumberField,
                                const std::string& serverName) {
  const std::optional<char> separator = ReadSeparator(separatorField);
  // The 0 only fills the parameter; TokenRule does not read it without a separator.
  const int tokenNumber = separator ? mbcs::ToInt(tokenNumberField) : 0;
  return TokenRule(text, separator, tokenNumber, serverName);
}

FieldResult FieldRule(const std::string& storedValue, const std::string& fieldNumberField,
                      const std::string& separatorField, const std::string& tokenNumberField,
                      const std::string& serverName, FieldRuleChoices choices) {
  PieceList fields;
  // Quotes do not protect a comma: a quoted "a,b" counts as two fields.
  SplitString(storedValue, fields, ",");
  const int fieldNumber = mbcs::ToInt(fieldNumberField);
  if (!Selects(fieldNumber, fields.size())) return {FieldOutcome::kFieldOutside, {}, {}};
  // A reference into the list, so that the assignment below changes what JoinString puts together.
  std::string& field = fields[static_cast<std::size_t>(fieldNumber)];

  std::string selected = WithoutQuotes(field);
  if (choices.emptyFieldIsNothingToChange && selected.empty()) {
    return {FieldOutcome::kNothingToChange, {}, std::move(selected)};
  }

  TokenResult token = TokenRuleFromFields(selected, separatorField, tokenNumberField, serverName);
  if (token.outcome == TokenOutcome::kBeyondPieces) {
    return {FieldOutcome::kBeyondPieces, {}, std::move(selected)};
  }
  // Quotes taken off for the token rule come back only through this choice, and then around the
  // whole field, wherever they stood before.
  field = choices.quoteReplacedField ? '"' + token.text + '"' : std::move(token.text);
  return {FieldOutcome::kNewValue, JoinString(fields, ','), std::move(selected)};
}

}  // namespace rule
