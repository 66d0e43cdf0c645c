// Shortcut files (shell links) in a test machine, made and read through the
// platform's shell-link object, as the suite's installer makes them.
//
// Item of a machine description:
//
//   shortcut PATH | TARGET | ARGUMENTS | WORKING FOLDER | DESCRIPTION | ICON FILE
//
// Texts are taken as written (no escapes: backslashes are path separators),
// in UTF-8, so any character can be given; an empty field leaves that property
// empty. Links are made and read through the wide-character interface. The
// dump shows
// "PATH -> TARGET | ARGUMENTS | WORKING FOLDER | DESCRIPTION | ICON FILE" as
// the shell reads the link back, or "PATH (missing)".
//
// For checks independent of Wine's shell, ReadLinkHeader reads the fixed
// header of the file itself and LnkInfo runs the build machine's `lnkinfo`
// (liblnk-utils) on it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace testbed {

template <typename Text>
struct BasicShortcut {
  Text target, arguments, workingDir, description, iconFile;
  WORD hotKey = 0;
  int iconIndex = 0;
  int showCmd = SW_SHOWNORMAL;
};
using Shortcut = BasicShortcut<std::string>;       // texts in code page 932
using WideShortcut = BasicShortcut<std::wstring>;  // texts in UTF-16

// Saves a new link at `path` (code page 932); returns the status of the first
// failing step.
HRESULT SaveShortcut(const std::string& path, const WideShortcut& link);
HRESULT SaveShortcut(const std::string& path, const Shortcut& link);

// Reads a link back (the target in its UNC form where it has one). The code
// page 932 form shows a character the code page lacks as its default one.
std::optional<WideShortcut> LoadWideShortcut(const std::string& path);
std::optional<Shortcut> LoadShortcut(const std::string& path);

// The header fields of a .lnk file, from its bytes.
struct LinkHeader {
  int iconIndex = 0;
  int showCmd = 0;
  WORD hotKey = 0;
};
std::optional<LinkHeader> ReadLinkHeader(const std::string& path);

// Runs `script` (UTF-8) with the build machine's shell, whose Windows path
// (a Z: path on Wine) is `shell`, and returns what it wrote to its output and
// error streams; nullopt when it could not be started or did not end within
// the limit. Paths in the script are the build machine's (see UnixPath).
std::optional<std::string> RunInUnixShell(const std::string& shell, const std::string& script, DWORD timeoutMs = 60000);

// lnkinfo's report of a link; `lnkinfo` is the program's path on the build
// machine. nullopt when it cannot be run or reports no link.
std::optional<std::string> LnkInfo(const std::string& shell, const std::string& lnkinfo, const std::string& path);

}  // namespace testbed
