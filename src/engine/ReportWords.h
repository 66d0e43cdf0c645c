// The engine's own fixed words in line reports and audit findings, where a
// report holds no value from the machine: a service to restart, an undo's
// reason, the core database as a place, a line of httpd.conf. They are
// English and the same in every language, as the CSV and the operation log
// hold them; HostSwitchCmd's console shows them in its own language, and
// finds them by these names.
#pragma once

#include <windows.h>

#include <string>

namespace words {

// The "new" value of a service that a run restarts (would restart).
constexpr char kRestartValue[] = "(restart)";
// The "current" value, in an undo, of a registry value that is gone.
constexpr char kMissingValue[] = "(missing)";

// Why an undo puts a target back or leaves it.
enum class UndoNote {
  kRestored,        // put back
  kToRestore,       // would be put back (a plan)
  kAlreadyOld,      // holds what it held before the run
  kConflictLeft,    // changed since the run, left alone
  kConflictForced,  // changed since the run, put back (--force)
  kConflictToForce, // changed since the run, would be put back (a plan with --force)
  kUnreadable,      // cannot be read; the report's code says why
  kUnwritable,      // cannot be written; the report's code says why
  kRefused,         // not a target of the run's configuration: never touched
};
constexpr UndoNote kUndoNotes[] = {UndoNote::kRestored,      UndoNote::kToRestore,       UndoNote::kAlreadyOld,
                                   UndoNote::kConflictLeft,  UndoNote::kConflictForced,  UndoNote::kConflictToForce,
                                   UndoNote::kUnreadable,    UndoNote::kUnwritable,      UndoNote::kRefused};

// The undo line's detail: "restored", "changed since the run; left alone",
// "0x5 cannot be read" (`code` only in front of the failures).
std::string UndoDetail(UndoNote note, DWORD code);

// The audit's place of the core-database entries.
constexpr char kCoreDatabasePlace[] = "core database";
// The audit's location of a registry key's unnamed value.
constexpr char kDefaultValueLocation[] = "(default)";
// The audit's location of a shortcut's text property (ShortcutText).
const char* LinkTextLocation(int text);
// The audit's location of line `number` (from 1) of httpd.conf: "line 14".
std::string ConfLineLocation(int number);
// The audit's value of a place that cannot be read: "cannot be read (error
// 0x5)", or with the reason that the core-database client gives.
std::string UnreadableValue(DWORD error);
std::string UnreadableValue(const std::string& reason);

}  // namespace words
