// What the Windows stand-ins of the suite share: reading a value of the
// suite's registry and keeping a record of their calls, a line each.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

// A value under HKLM\<key> in the 32-bit view, where the suite keeps its
// settings; ERROR_DATATYPE_MISMATCH when it is not of `wantedType`.
inline LONG ReadValue(const char* key, const char* name, DWORD wantedType, void* data, DWORD* size) {
  HKEY handle = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_32KEY, &handle);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  rc = RegQueryValueExA(handle, name, nullptr, &type, static_cast<BYTE*>(data), size);
  RegCloseKey(handle);
  if (rc == ERROR_SUCCESS && type != wantedType) rc = ERROR_DATATYPE_MISMATCH;
  return rc;
}

// Appends `line` and CR LF to the file at `path`, shared with other writers;
// nothing when the file cannot be opened.
inline void AppendLine(const std::string& path, const std::string& line) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Appends `line` to the file that the value CallLog under HKLM\<key> names;
// nothing when there is none.
inline void LogCall(const char* key, const std::string& line) {
  char path[MAX_PATH] = {};
  DWORD size = sizeof path - 1;
  if (ReadValue(key, "CallLog", REG_SZ, path, &size) == ERROR_SUCCESS) AppendLine(path, line);
}

}  // namespace standin
