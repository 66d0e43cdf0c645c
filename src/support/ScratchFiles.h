// Files a run makes beside its targets for a moment: a new httpd.conf before
// it replaces the old one (and the old one's backup), copies of INI files
// before they are written, files an undo puts back. Before making one, the
// code says where and under which prefix; the run's note hears it, so that
// the next start can clear away what a killed run left
// (RecoverUnfinishedRun). Their names are the platform's temporary file
// names, "<prefix><1 to 4 hexadecimal digits>.tmp", and ".bak" after that for
// the backup of httpd.conf.
#pragma once

#include <string>

#include "support/NoCopy.h"

// The prefixes of the program's scratch files.
constexpr char kIniScratchPrefix[] = "hsi";    // an INI file put back whole
constexpr char kConfScratchPrefix[] = "hsc";   // httpd.conf rewritten, and its backup
constexpr char kUndoScratchPrefix[] = "hsu";   // a file an undo puts back

// True for one of the prefixes above.
bool IsScratchPrefix(const std::string& prefix);
// True when `name` (a file name without folder) is one of this program's
// scratch file names under `prefix`.
bool IsScratchFileName(const std::string& name, const std::string& prefix);

// Hears each announcement; set for the length of a run.
using ScratchListener = void (*)(void* context, const std::string& folder, const std::string& prefix,
                                 const std::string& original);

class ScratchFilesHeardBy : NoCopy {
 public:
  ScratchFilesHeardBy(ScratchListener listener, void* context);
  ~ScratchFilesHeardBy();
};

// Announces scratch files "<folder><prefix>*.tmp" (and their ".bak") that
// stand in for `original` while it is rewritten.
void AnnounceScratchFiles(const std::string& folder, const std::string& prefix, const std::string& original);
