/*
 * Turns undo notes, shortcut text numbers, line numbers and error codes into the fixed English
 * words of reports, by a switch, a table lookup or plain formatting.
 */
#include "engine/ReportWords.h"

#include "engine/Command.h"
#include "support/ErrorText.h"

namespace words {

namespace {

// The position in this table is the number LinkTextLocation receives, so reordering the entries
// would put wrong names on findings.
const char* const kLinkTextLocations[kLinkTextCount] = {"target", "description", "arguments", "working folder",
                                                        "icon file"};

const char* UndoNoteWords(UndoNote note) {
  switch (note) {
    case UndoNote::kRestored: return "restored";
    case UndoNote::kToRestore: return "to restore";
    case UndoNote::kAlreadyOld: return "already as before the run";
    case UndoNote::kConflictLeft: return "changed since the run; left alone";
    case UndoNote::kConflictForced: return "changed since the run; restored (--force)";
    case UndoNote::kConflictToForce: return "changed since the run; to restore (--force)";
    case UndoNote::kUnreadable: return "cannot be read";
    case UndoNote::kRefused: return "not a target of the run's configuration; refused";
    // Serves kUnwritable and also any value without a case, so a new note needs its own case
    // above.
    default: return "cannot be written";
  }
}

}  // namespace

std::string UndoDetail(UndoNote note, DWORD code) {
  const bool failure = note == UndoNote::kUnreadable || note == UndoNote::kUnwritable;
  // For the other notes the code is ignored, whatever its value.
  return failure ? HexCode(code) + " " + UndoNoteWords(note) : UndoNoteWords(note);
}

const char* LinkTextLocation(int text) {
  // A number out of range gives an empty string, not null, so a caller can build a std::string
  // from the result unchecked.
  return text >= 0 && text < kLinkTextCount ? kLinkTextLocations[text] : "";
}

std::string ConfLineLocation(int number) { return "line " + std::to_string(number); }

std::string UnreadableValue(DWORD error) { return "cannot be read (error " + HexCode(error) + ")"; }

std::string UnreadableValue(const std::string& reason) { return "cannot be read: " + reason; }

}  // namespace words
