// An open key below HKEY_LOCAL_MACHINE, closed with the object, and a
// value's data as a person reads it.
#pragma once

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "os/Sys.h"
#include "support/NoCopy.h"

class RegistryKey : NoCopy {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }

  // Opens `path` below HKEY_LOCAL_MACHINE with `access`: ERROR_SUCCESS or
  // the registry's error.
  LONG Open(const std::string& path, REGSAM access) {
    return os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &m_key);
  }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// The data of a value of `type` when it is a text or a number: a string up
// to its first NUL (never past the bytes), a DWORD of four bytes in decimal;
// nothing for any other data, which each reader shows in its own hex form.
inline std::optional<std::string> RegValueText(DWORD type, const std::string& bytes) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) return bytes.substr(0, bytes.find('\0'));
  if (type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    return std::to_string(number);
  }
  return std::nullopt;
}
