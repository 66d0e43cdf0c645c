/*
 * Looks up a message's template by id in one language's table and fills its braces from the
 * caller's arguments. Filling and listing placeholders share one scanner, NextPlaceholder, which
 * callers restart at the end of the previous match until it reports npos. No state is kept between
 * calls.
 */
#include "cmd/Messages.h"

#include "cmd/MessageTable.h"
#include "support/Mbcs.h"

namespace cmd {

namespace {

MessageTable TableOf(Language language) {
  return language == Language::kJapanese ? JapaneseMessages() : EnglishMessages();
}

const char* Find(const MessageTable& table, Msg id) {
  for (std::size_t i = 0; i < table.size; ++i) {
    if (table.entries[i].id == id) return table.entries[i].text;
  }
  return nullptr;
}

// "{name}" from `open` to `end`; `open` is npos when there is none more.
struct Placeholder {
  std::size_t open = std::string::npos, end = std::string::npos;
  std::string name;
};

// The first placeholder at or after `from`, found by characters: the second
// byte of a double-byte character may be '{' or '}'.
Placeholder NextPlaceholder(const std::string& text, std::size_t from) {
  Placeholder p;
  const std::size_t open = mbcs::Find(text, "{", from);
  // Searching from the opening brace skips a stray "}" before it. An opening brace never closed
  // counts as no placeholder, so the rest stays literal.
  const std::size_t close = open == std::string::npos ? open : mbcs::Find(text, "}", open);
  if (close == std::string::npos) return p;
  p.open = open;
  // For "a{name}b", open is 1, close is 6, end is 7 and the name is the 4 characters from 2.
  p.end = close + 1;
  p.name = text.substr(open + 1, close - open - 1);
  return p;
}

// The first of duplicate names wins. The result points into `args`, so it must not outlive them.
const Arg* ArgNamed(const Args& args, const std::string& name) {
  for (const Arg& arg : args) {
    if (name == arg.name) return &arg;
  }
  return nullptr;
}

}  // namespace

const char* MessageTemplate(Language language, Msg id) {
  return Find(TableOf(language), id);
}

std::size_t TableSize(Language language) {
  return TableOf(language).size;
}

std::string Text(Language language, Msg id, const Args& args) {
  const char* found = MessageTemplate(language, id);
  // An id missing from both tables gives an empty string.
  if (found == nullptr) found = MessageTemplate(Language::kEnglish, id);
  const std::string text = found != nullptr ? found : std::string();
  std::string filled;
  std::size_t at = 0;
  for (Placeholder p = NextPlaceholder(text, at); p.open != std::string::npos; p = NextPlaceholder(text, at)) {
    const Arg* arg = ArgNamed(args, p.name);
    filled.append(text, at, p.open - at);
    filled += arg != nullptr ? arg->value : text.substr(p.open, p.end - p.open);
    at = p.end;
  }
  // `at` is at most the text's size, where substr returns an empty string instead of throwing.
  return filled + text.substr(at);
}

std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> names;
  std::size_t at = 0;
  for (Placeholder p = NextPlaceholder(text, at); p.open != std::string::npos; p = NextPlaceholder(text, at)) {
    names.insert(p.name);
    at = p.end;
  }
  return names;
}

std::string Text(Language language, const Message& message) { return Text(language, message.id, message.args); }

std::optional<Language> LanguageNamed(const std::string& word) {
  if (word == "ja") return Language::kJapanese;
  if (word == "en") return Language::kEnglish;
  return std::nullopt;
}

}  // namespace cmd
