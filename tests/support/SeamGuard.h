// Helpers for tests that replace entries of the platform seam.
#pragma once

#include <windows.h>

#include <string>

#include "os/Sys.h"

namespace hstest {

// The folder of the build tree's binaries as a Windows path (from HS_BIN_DIR).
std::string BinDir();

// Converts a path of the build machine ("/a/b") to its Wine drive path ("Z:\\a\\b").
std::string WinePath(const std::string& unixPath);

// A fresh empty folder below the prefix's temporary folder.
std::string MakeScratchDir(const std::string& name);

}  // namespace hstest
