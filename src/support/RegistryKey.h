// An open key below HKEY_LOCAL_MACHINE, closed with the object.
#pragma once

#include <windows.h>

#include <string>

#include "os/Sys.h"

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens `path` below HKEY_LOCAL_MACHINE with `access`: ERROR_SUCCESS or
  // the registry's error.
  LONG Open(const std::string& path, REGSAM access) {
    return os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &m_key);
  }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};
