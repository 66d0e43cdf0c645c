// Every text of the fleet report that a person reads, in Japanese and in
// English: one table, a row per message, a column per language. The console
// speaks the display language; the CSV's meaning column and the HTML page are
// Japanese, as the guide is, whatever the console's language.
#pragma once

namespace fleet {

enum class Language { kJapanese, kEnglish };

// Japanese when the user's display language is Japanese, English elsewhere.
Language DisplayLanguage();

enum class Text {
  // The states, as people read them.
  kSwitched, kAlready, kFailed, kRunning, kUndone, kWaiting,
  // What a code or a record means.
  kRunChanged, kRunNothingToChange, kUndoPutBack, kUndoNothingToPutBack, kSomethingFailed, kBadCommandLine,
  kConflictsLeft, kNoAdministratorRights, kUnexpectedCode, kBegunNotEnded, kNoRecord, kRecordUnreadable,
  // Headings and labels.
  kComputer, kState, kCode, kMeaning, kTime, kChangedLines, kFailedLines, kLog, kPcs, kCountsSeparator,
  kTitle, kRecordsFolder, kMadeAt, kNoPc,
  // Errors.
  kFolderUnreadable, kTooManyFiles, kExpectUnreadable, kFileUnwritable,
};

const char* Say(Text text, Language language);

}  // namespace fleet
