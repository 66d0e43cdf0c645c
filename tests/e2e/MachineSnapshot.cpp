/*
 * Walks the C: drive and the registry depth first and describes what it meets as lines of text in
 * one shared vector. Sorting that vector makes the result independent of the order of enumeration
 * and lets two snapshots be compared as sets. A folder that cannot be listed or a key that cannot
 * be opened ends its own branch without an error.
 */
#include "e2e/MachineSnapshot.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "support/Mbcs.h"

namespace hstest {

namespace {

constexpr char kDriveRoot[] = "C:";
constexpr DWORD kLargestName = 16384;

std::string Hex(const BYTE* data, DWORD size) {
  std::string text;
  char byte[3];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02X", data[i]);
    text += byte;
  }
  return text;
}

bool IsSkipped(const std::string& path, const std::vector<std::string>& skip) {
  return std::any_of(skip.begin(), skip.end(), [&](const std::string& s) {
    // A folder may be named with its last backslash.
    return mbcs::EqualNoCase(mbcs::EndsWithChar(s, '\\') ? s.substr(0, s.size() - 1) : s, path);
  });
}

void Files(const std::string& folder, const std::vector<std::string>& skip, std::vector<std::string>& lines) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (IsSkipped(path, skip)) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      lines.push_back("dir " + path);
      // A junction or directory link gets its line but is not entered, as it could lead back to a
      // parent and never end.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) Files(path, skip, lines);
      continue;
    }
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " %lu:%lu %lu:%lu", found.nFileSizeHigh, found.nFileSizeLow,
                  found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime);
    lines.push_back("file " + path + stamp);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void Keys(HKEY root, const std::string& rootName, REGSAM view, const std::string& path, std::vector<std::string>& lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  const std::string shown = rootName + "\\" + path;
  lines.push_back("key " + shown);
  std::vector<char> name(kLargestName);
  std::vector<BYTE> data;
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = kLargestName, dataSize = 0, type = 0;
    if (RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
    // The extra byte gives a value without data a real buffer; with a null pointer the second call
    // would only ask for the size again.
    data.assign(dataSize + 1, 0);
    nameSize = kLargestName;
    if (RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
    // A dword of 7 ends in "= 4 07000000": the type number, then the bytes in the order they are
    // stored.
    lines.push_back("value " + shown + " | " + std::string(name.data(), nameSize) + " = " + std::to_string(type) + " " +
                    Hex(data.data(), dataSize));
  }
  std::vector<std::string> subKeys;
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = kLargestName;
    if (RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.emplace_back(name.data(), nameSize);
  }
  // Closed before the descent, so a deep tree does not pile up open handles.
  RegCloseKey(key);
  for (const std::string& sub : subKeys) Keys(root, rootName, view, path.empty() ? sub : path + "\\" + sub, lines);
}

}  // namespace

std::vector<std::string> SnapshotMachine(const std::vector<std::string>& skipPaths) {
  std::vector<std::string> lines;
  Files(kDriveRoot, skipPaths, lines);
  Keys(HKEY_LOCAL_MACHINE, "HKLM64", KEY_WOW64_64KEY, "", lines);
  Keys(HKEY_LOCAL_MACHINE, "HKLM32", KEY_WOW64_32KEY, "", lines);
  Keys(HKEY_CURRENT_USER, "HKCU", 0, "", lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Both lists must be sorted, as set_difference relies on it. A file that grew gives a "-" line
// with the old size and a "+" line with the new one; equal snapshots give an empty text.
std::string SnapshotDifference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::string text;
  for (const std::string& line : gone) text += "- " + line + "\n";
  for (const std::string& line : added) text += "+ " + line + "\n";
  return text;
}

}  // namespace hstest
