// Files a run makes beside its targets for a moment: a new httpd.conf before
// it replaces the old one (and the old one's backup), copies of INI files
// before they are written. Before making one, the code says where and under
// which prefix; the run's note hears it, so that the next start can clear
// away what a killed run left (RecoverUnfinishedRun).
#pragma once

#include <string>

// Hears each announcement; set for the length of a run.
using ScratchListener = void (*)(void* context, const std::string& folder, const std::string& prefix,
                                 const std::string& original);

class ScratchFilesHeardBy {
 public:
  ScratchFilesHeardBy(ScratchListener listener, void* context);
  ~ScratchFilesHeardBy();
  ScratchFilesHeardBy(const ScratchFilesHeardBy&) = delete;
  ScratchFilesHeardBy& operator=(const ScratchFilesHeardBy&) = delete;
};

// Announces scratch files "<folder><prefix>*.tmp" (and their ".bak") that
// stand in for `original` while it is rewritten.
void AnnounceScratchFiles(const std::string& folder, const std::string& prefix, const std::string& original);
