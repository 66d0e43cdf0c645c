// The folder HostSwitch keeps for itself: the note of a run in progress, the
// undo journals and the configuration written out from the program's
// resources. It lies below the machine's common application data
// (%ProgramData%\HostSwitch\) and only administrators and SYSTEM may change
// it or anything in it: HostSwitch makes it with a descriptor that grants
// them alone, inheritance cut, and gives the same descriptor to every file and
// folder it makes there.
//
// Nothing there is used before it has been checked: its owner must be the
// Administrators group, SYSTEM or the administrator running the program, and
// no entry of its access list may let anyone else write, add, delete or
// change rights. A folder or file that fails the check is refused, never
// repaired: somebody else may have made it first, or loosened it.
#pragma once

#include <windows.h>

#include <string>

#include "support/OutputFile.h"

constexpr char kOwnFolderName[] = "HostSwitch";

// The code a refused record or folder gives: the caller may not use it.
constexpr DWORD kUntrusted = ERROR_ACCESS_DENIED;

// What the check of a file or folder found.
struct Trust {
  enum class Verdict {
    kTrusted,
    kMissing,       // not there
    kLink,          // a junction, symbolic link or mount point
    kForeignOwner,  // owned by another account
    kOpenToOthers,  // an entry lets another account change it
    kUnreadable,    // its descriptor cannot be read; `error` says why
  };
  Verdict verdict = Verdict::kUnreadable;
  DWORD error = 0;
  std::string account;  // the owner or the account an entry lets in (a SID), for the reason

  bool Trusted() const { return verdict == Verdict::kTrusted; }
  // 0 when trusted, ERROR_FILE_NOT_FOUND when missing, the platform's code
  // when unreadable, else kUntrusted.
  DWORD Code() const;
  // Why it is refused, for a log line ("所有者が管理者ではありません(S-1-5-...)").
  std::string Reason() const;
};

// The own folder's path, with its last backslash; 0 or the platform's code.
DWORD OwnFolderPath(std::string& folder);

// Checks an existing file or folder without following a link.
Trust CheckTrust(const std::string& path);

// The own folder, made when it is missing and `make` says so, then checked.
// 0 with `folder` set, ERROR_FILE_NOT_FOUND when it is missing and not to be
// made, kUntrusted when the check refuses it (see `trust`), else the
// platform's code.
DWORD OpenOwnFolder(bool make, std::string& folder, Trust& trust);

// Makes a folder inside the own folder with the own descriptor; 0, the
// platform's code (ERROR_ALREADY_EXISTS when something has that name).
DWORD MakeOwnFolder(const std::string& path);

// Creates a new file inside the own folder with the own descriptor; nothing
// of that name may exist (a link there is never followed). 0 or the code.
DWORD CreateOwnFile(OutputFile& file, const std::string& path, WriteMode mode);

// Writes a new file of the own folder whole, written through; 0 or the code.
DWORD WriteOwnFile(const std::string& path, const std::string& bytes);

// Reads a file of the own folder whole after checking it on the handle it is
// read through: 0, kUntrusted (see `trust` when given), ERROR_FILE_TOO_LARGE
// beyond `largest` bytes, or the platform's code.
DWORD ReadOwnFile(const std::string& path, std::string& bytes, DWORD largest, Trust* trust = nullptr);

// Opens a file of the own folder to append to it, after the same check.
DWORD AppendToOwnFile(OutputFile& file, const std::string& path, Trust* trust = nullptr);
