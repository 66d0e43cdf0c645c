// Everything this prefix holds, for the checks that a program wrote nothing
// anywhere: every file and folder below C:\ (path, size, time of the last
// write) and every registry value below HKEY_LOCAL_MACHINE (both views) and
// HKEY_CURRENT_USER (key, name, type, data).
#pragma once

#include <string>
#include <vector>

namespace hstest {

// One line per file, folder and registry value, sorted; the files and
// folders in `skipPaths` (the test's own scratch folders, files that other
// programs keep) are left out.
std::vector<std::string> SnapshotMachine(const std::vector<std::string>& skipPaths);

// The lines only one of two snapshots has, each marked with "-" or "+".
std::string SnapshotDifference(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace hstest
