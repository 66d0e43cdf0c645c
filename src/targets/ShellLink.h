// Shell links (shortcut files) read and written through the platform's
// wide-character shell-link object, so that texts outside the ANSI code page
// survive: the change run's SHORTCUT lines and the audit use them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "support/NoCopy.h"

// The text properties of a shell link, in the order in which they are read,
// handled and written, and the whole link as the shell-link object gives it.
enum ShortcutText : int {
  kLinkTarget = 0,
  kLinkDescription,
  kLinkArguments,
  kLinkWorkingDir,
  kLinkIconFile,
  kLinkTextCount
};
struct ShortcutInfo {
  std::wstring texts[kLinkTextCount];
  WORD hotKey = 0;
  int iconIndex = 0;
  int showCmd = 0;
};

// COM on the run's thread from its first shortcut to the end of the run, so
// that COM and the shell-link object's library stay loaded between shortcuts.
// Each shortcut still starts COM for itself (then only counted up).
class RunCom : NoCopy {
 public:
  RunCom() = default;
  ~RunCom() { End(); }
  // Starts COM once; when that fails, each shortcut starts it alone.
  void Hold();
  void End();

 private:
  bool m_held = false;
};

// What a text property can hold, without its terminator, as the shell-link
// interface documents it.
std::size_t LongestLinkText(int which);

// Reads a link's text properties, hot key, icon and show command. Each text
// is read into a buffer one character longer than its property may be, so
// that a text cut to the buffer shows as too long. S_OK or the failure.
HRESULT ReadShellLink(const char* shortcut, ShortcutInfo& info);
// Saves the properties into the link as it is (what they do not cover
// stays); an empty target leaves the link's own. TRUE when it was saved.
BOOL WriteShellLink(const char* shortcut, const ShortcutInfo& info);
