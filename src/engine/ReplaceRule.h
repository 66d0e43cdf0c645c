// The rule that puts the new server name into a stored value.
//
// A command names the server name's place in a value with three fields:
//   field number  which comma-separated field of the value, from 0;
//   separator     every '"' removed, the first byte left splits the field into
//                 tokens; nothing left means the whole field is the place;
//   token number  which token of the field, from 0; read only when there is a
//                 separator.
// Numbers are read like atoi (mbcs::ToInt). Splits walk the text a character
// at a time in code page 932 (mbcs::CharLength): a double-byte character whose
// second byte equals the separator (the 0x5C of "ソ" or "表" for a backslash) is
// one character, never a separator. The same rule serves UTF-16 texts (shell
// links), where every unit below 0x80 is a character of its own.
//
// The rule never compares the old value with the new one and never logs; the
// handlers log and choose their result codes from the outcome. Use Handle()
// to get a compile error when an outcome is left unhandled.
//
// Needs nothing from windows.h. CCommand exposes SplitString, JoinString and
// ReplaceServerName as its methods over these functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rule {

using PieceList = std::vector<std::string>;

// Empties `pieces` and fills it with the stretches of `text` between
// characters equal to `separator`, which splits only when it is exactly one
// byte long; the second byte of a double-byte character never splits.
// A separator at the start gives an empty first piece, two in a row an empty
// piece between them; a separator at the end gives no empty last piece, and an
// empty text no piece. Without a one-byte separator a non-empty text is one
// piece. Always returns 0.
int SplitString(const std::string& text, PieceList& pieces, const std::string& separator);

// The pieces with `separator` between them. An empty list gives "".
std::string JoinString(const PieceList& pieces, char separator);

// Sets `token` to the server name; always true.
bool ReplaceServerName(std::string& token, const std::string& serverName);

// The text with every '"' removed ('"' is never the second byte of a
// double-byte character).
std::string WithoutQuotes(std::string text);

// The separator character of a separator field: the first byte left after
// every '"' is removed, or none when nothing is left.
std::optional<char> ReadSeparator(const std::string& separatorField);

// Token rule ---------------------------------------------------------------

enum class TokenOutcome {
  kNewText,       // text holds the new text
  kBeyondPieces,  // the token number is negative or not below the piece count
};

template <typename Text>
struct [[nodiscard]] BasicTokenResult {
  TokenOutcome outcome;
  Text text;  // the new text with kNewText, else empty
};
using TokenResult = BasicTokenResult<std::string>;
using WideTokenResult = BasicTokenResult<std::wstring>;

// Without a separator the whole text becomes the server name and the token
// number is not looked at. With one, the text is split at it, the piece at
// `tokenNumber` becomes the server name, and the pieces are joined again (so
// a text that ends with the separator loses that one separator).
TokenResult TokenRule(const std::string& text, std::optional<char> separator, int tokenNumber,
                      const std::string& serverName);

// The same on a UTF-16 text with a separator character.
WideTokenResult TokenRule(const std::wstring& text, wchar_t separator, int tokenNumber,
                          const std::wstring& serverName);

// The same with the separator and the token number taken from command fields.
TokenResult TokenRuleFromFields(const std::string& text, const std::string& separatorField,
                                const std::string& tokenNumberField, const std::string& serverName);

// Field rule ---------------------------------------------------------------

enum class FieldOutcome {
  kNewValue,         // value holds the new value
  kNothingToChange,  // the selected field is empty without its '"' (if asked)
  kFieldOutside,     // the field number is negative or not below the field count
  kBeyondPieces,     // the token number is negative or not below the token count
};

// The caller's two choices.
struct FieldRuleChoices {
  bool emptyFieldIsNothingToChange = false;
  bool quoteReplacedField = false;
};

struct [[nodiscard]] FieldResult {
  FieldOutcome outcome;
  std::string value;          // the new value with kNewValue, else empty
  std::string selectedField;  // the selected field with its '"' removed, before
                              // the change; empty with kFieldOutside
};

// Splits `storedValue` at ',', puts the server name into the selected field
// (through the token rule, on the field with its '"' removed), quotes that
// field if asked, and joins the fields with ','. The other fields stay byte
// for byte as they were. A value that ends with ',' loses that one ','.
FieldResult FieldRule(const std::string& storedValue, const std::string& fieldNumberField,
                      const std::string& separatorField, const std::string& tokenNumberField,
                      const std::string& serverName, FieldRuleChoices choices);

// Outcome dispatch: one callable per outcome, each returning the same type.
// The new-text and new-value callables receive the text; the others nothing.

template <typename Text, typename OnNewText, typename OnBeyondPieces>
auto Handle(const BasicTokenResult<Text>& result, OnNewText onNewText, OnBeyondPieces onBeyondPieces) {
  switch (result.outcome) {
    case TokenOutcome::kNewText:
      return onNewText(result.text);
    case TokenOutcome::kBeyondPieces:
      break;
  }
  return onBeyondPieces();
}

template <typename OnNewValue, typename OnNothingToChange, typename OnFieldOutside,
          typename OnBeyondPieces>
auto Handle(const FieldResult& result, OnNewValue onNewValue, OnNothingToChange onNothingToChange,
            OnFieldOutside onFieldOutside, OnBeyondPieces onBeyondPieces) {
  switch (result.outcome) {
    case FieldOutcome::kNewValue:
      return onNewValue(result.value);
    case FieldOutcome::kNothingToChange:
      return onNothingToChange();
    case FieldOutcome::kFieldOutside:
      return onFieldOutside();
    case FieldOutcome::kBeyondPieces:
      break;
  }
  return onBeyondPieces();
}

}  // namespace rule
