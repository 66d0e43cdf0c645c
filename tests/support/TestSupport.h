// Helpers shared by the unit tests and the end-to-end scenarios.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "os/Sys.h"
#include "support/NoCopy.h"

namespace hstest {

// The folder of the build tree's binaries as a Windows path (from HS_BIN_DIR).
std::string BinDir();

// Converts a path of the build machine ("/a/b") to its Wine drive path ("Z:\\a\\b").
std::string WinePath(const std::string& unixPath);

// A fresh empty folder below the prefix's temporary folder.
std::string MakeScratchDir(const std::string& name);

// Removes every key of the suite (both registry views) so a test starts from
// a machine without the suite.
void ClearSuiteRegistry();

// Makes GetModuleFileNameA(NULL) of this process answer `path` through the seam.
void FakeModulePath(const std::string& path);

// The remote-update client library installed where the suite puts it,
// <folder>\TandorZephC\TandorZephC.dll, with the registry naming `folder`.
void InstallZephLibrary(const std::string& folder);

// Names of the files (not folders) in a folder, with or without its closing backslash.
std::vector<std::string> FilesIn(const std::string& folder);

// A message box the code under test showed (the test main answers every box).
struct ShownMessage {
  UINT flags = 0;
  std::string caption;
  std::string text;
};
std::vector<ShownMessage>& ShownMessages();

// Path of a stand-in of the suite in the build tree (bin\suite\<name>).
std::string SuitePart(const std::string& name);

// This computer's name, as the platform gives it.
std::string ComputerName();

// Whether `text` is well-formed code page 932 (every double-byte character whole and known).
bool IsCodePage932(const std::string& text);

// The web server as the program detects it (its httpd.exe in the fixed
// Apache folder), there while this object lives.
class InstalledWebServer : NoCopy {
 public:
  InstalledWebServer();
  ~InstalledWebServer();

 private:
  bool made_ = false;
};

}  // namespace hstest
