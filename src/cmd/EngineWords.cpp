/*
 * Translates the engine's fixed words into the console's language just before they are shown. The
 * functions recognise a text by building it again with the engine's own functions and comparing
 * the two, so a change of wording in the engine needs no change here. A text that doesn't match
 * exactly is returned as it came.
 */
#include "cmd/EngineWords.h"

#include <cstdlib>

#include "engine/Command.h"
#include "engine/ReportWords.h"
#include "support/ErrorText.h"

namespace cmd {

namespace {

using words::UndoNote;

constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr char kHexPrefix[] = "0x";

struct WordMessage {
  const char* word;
  Msg id;
};
const WordMessage kValueWords[] = {{words::kRestartValue, Msg::kValueRestart},
                                   {words::kMissingValue, Msg::kValueMissing}};

// The messages of the shortcut's properties, in the order of ShortcutText.
const Msg kLinkTextMessages[kLinkTextCount] = {Msg::kLocationLinkTarget, Msg::kLocationLinkDescription,
                                               Msg::kLocationLinkArguments, Msg::kLocationLinkWorkingFolder,
                                               Msg::kLocationLinkIcon};

Msg UndoNoteMessage(UndoNote note) {
  switch (note) {
    case UndoNote::kRestored: return Msg::kUndoRestored;
    case UndoNote::kToRestore: return Msg::kUndoToRestore;
    case UndoNote::kAlreadyOld: return Msg::kUndoAlreadyOld;
    case UndoNote::kConflictLeft: return Msg::kUndoConflictLeft;
    case UndoNote::kConflictForced: return Msg::kUndoConflictForced;
    case UndoNote::kConflictToForce: return Msg::kUndoConflictToForce;
    case UndoNote::kUnreadable: return Msg::kUndoUnreadable;
    case UndoNote::kRefused: return Msg::kUndoRefused;
    // Stands for the one failure note without a case, and a newly added note would get this
    // message too.
    default: return Msg::kUndoUnwritable;
  }
}

// The number that `text` holds from `from` on, in `base`; the caller makes
// the text again from it to see that it is the engine's.
unsigned long NumberFrom(const std::string& text, std::size_t from, int base) {
  // Without digits strtoul gives 0, which can't be told from a real 0, hence the comparison by the
  // caller.
  return from < text.size() ? std::strtoul(text.c_str() + from, nullptr, base) : 0;
}

}  // namespace

std::string ShownValue(Language language, const std::string& value) {
  for (const WordMessage& w : kValueWords) {
    if (value == w.word) return Text(language, w.id);
  }
  return value;
}

std::string ShownUndoDetail(Language language, const LineReport& report) {
  for (UndoNote note : words::kUndoNotes) {
    // The code is part of the comparison, so a detail matches only if it was built from this
    // report's own code.
    if (report.detail == words::UndoDetail(note, report.code)) {
      return Text(language, UndoNoteMessage(note), {{"code", HexCode(report.code)}});
    }
  }
  return report.detail;
}

std::string ShownPlace(Language language, const AuditFinding& finding) {
  return finding.place == words::kCoreDatabasePlace ? Text(language, Msg::kPlaceCoreDatabase) : finding.place;
}

std::string ShownLocation(Language language, const AuditFinding& finding) {
  const std::string& location = finding.location;
  if (finding.kind == "REG" && location == words::kDefaultValueLocation) {
    return Text(language, Msg::kLocationDefaultValue);
  }
  if (finding.kind == "SHORTCUT") {
    for (int text = 0; text < kLinkTextCount; ++text) {
      if (location == words::LinkTextLocation(text)) return Text(language, kLinkTextMessages[text]);
    }
  }
  if (finding.kind == "CONF") {
    // A location ending in " 12" gives 12. Without a space, rfind returns npos, and adding 1 wraps
    // to 0, so the whole text is tried.
    const int number = static_cast<int>(NumberFrom(location, location.rfind(' ') + 1, kDecimal));
    if (location == words::ConfLineLocation(number)) {
      return Text(language, Msg::kLocationConfLine, {{"number", std::to_string(number)}});
    }
  }
  return location;
}

std::string ShownAuditValue(Language language, const AuditFinding& finding) {
  const std::string& value = finding.value;
  // Only a failed finding holds the engine's words; an ordinary value that happens to look like
  // them must be shown unchanged.
  if (finding.covered != Coverage::kFail) return value;
  const std::size_t hex = value.find(kHexPrefix);
  // Reading starts 2 characters after the start of "0x", so "0x5" gives 5. Without the prefix the
  // code is 0, and the comparison below decides.
  const DWORD code = hex == std::string::npos ? 0 : NumberFrom(value, hex + sizeof kHexPrefix - 1, kHexadecimal);
  if (value == words::UnreadableValue(code)) {
    return Text(language, Msg::kValueUnreadableCode, {{"code", HexCode(code)}});
  }
  // An empty reason leaves just the fixed words, which serve as the prefix to cut off. This relies
  // on the engine putting the reason last.
  const std::string reasonPrefix = words::UnreadableValue(std::string());
  if (value.compare(0, reasonPrefix.size(), reasonPrefix) == 0) {
    return Text(language, Msg::kValueUnreadableReason, {{"reason", value.substr(reasonPrefix.size())}});
  }
  return value;
}

}  // namespace cmd
