/*
 * Turns Unix paths into paths on drive Z:, where Wine maps the host's root, and hands out scratch
 * folders.
 */
#include "support/SeamGuard.h"

#include <cstdlib>

#include "Testbed.h"

namespace hstest {

std::string WinePath(const std::string& unixPath) {
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string BinDir() {
  const char* dir = std::getenv("HS_BIN_DIR");
  return WinePath(dir != nullptr ? dir : "");
}

std::string MakeScratchDir(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "hstest\\" + name;
  // Clearing first keeps files of an earlier run, or of another test using the same name, out.
  testbed::RemoveTree(dir);
  testbed::MakeDirectories(dir);
  return dir;
}

}  // namespace hstest
