#include "support/ProductRegistry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "os/Sys.h"
#include "support/Mbcs.h"

namespace {

constexpr DWORD kDataTypeMismatch = 1629;    // ERROR_DATATYPE_MISMATCH
constexpr DWORD kNameTooLong = 1743;         // the component name exceeds 512 bytes
constexpr const char kZephDllName[] = "TandorZephC.dll";

bool IsMissing(const char* s) { return s == nullptr || *s == '\0'; }

DWORD CheckNames(const char* first, const char* component, const char* valueName) {
  if (IsMissing(first) || IsMissing(component) || IsMissing(valueName)) return ERROR_INVALID_PARAMETER;
  if (std::strlen(component) > kMaxComponentNameLength) return kNameTooLong;
  return 0;
}

// Asks the remote-update client library for one piece of product information.
DWORD ReadProductInfo(const char* product, const char* component, int number, char* buffer) {
  char dllPath[MAX_PATH + 1] = {};
  DWORD rc = LocateZephClient(dllPath, sizeof dllPath);
  if (rc != 0) return rc;
  HMODULE dll = os::sys.LoadLibraryA(dllPath);
  if (dll == nullptr) return GetLastError();
  auto getInfo = reinterpret_cast<ZephGetProductInfoFn>(
      reinterpret_cast<void*>(os::sys.GetProcAddress(dll, "ZEPHGetProductInfo")));
  if (getInfo == nullptr) {
    rc = GetLastError();
    FreeLibrary(dll);
    return rc;
  }
  int result = getInfo(product, component, number, buffer, static_cast<int>(kRegistryValueBufferSize));
  FreeLibrary(dll);
  buffer[kRegistryValueBufferSize - 1] = '\0';
  return static_cast<DWORD>(result);
}

// Common ending of every reader: an empty value and the reason on failure.
void Finish(char* buffer, DWORD rc) {
  if (rc != 0) buffer[0] = '\0';
  SetLastError(rc);
}

std::string LayoutKey(const char* product, const char* component) {
  return std::string("software\\") + product + "\\" + component;
}

}  // namespace

int ProductInfoNumber(const char* valueName) {
  static const char* const kNames[kProductInfoCount] = {"InstallPath", "Version", "ProductTreatment",
                                                         "ProductName", "Special"};
  for (int i = 0; i < kProductInfoCount; ++i) {
    if (valueName != nullptr && std::strcmp(valueName, kNames[i]) == 0) return i + kProductInfoInstallPath;
  }
  return 0;
}

DWORD ReadRegistryString(const char* key, const char* valueName, char* buffer, DWORD size) {
  HKEY handle = nullptr;
  LONG rc = os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_32KEY, &handle);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  DWORD type = 0;
  DWORD bytes = size;
  rc = os::sys.RegQueryValueExA(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  if (type != REG_SZ) return kDataTypeMismatch;
  // A stored string may lack its terminator; it must still fit with one.
  if (bytes == 0 || buffer[bytes - 1] != '\0') {
    if (bytes >= size) return ERROR_MORE_DATA;
    buffer[bytes] = '\0';
  }
  return 0;
}

CKorvaniRegStrR::CKorvaniRegStrR(const char* component, const char* valueName) {
  m_value[0] = '\0';
  DWORD rc = CheckNames("KORVANI", component, valueName);
  if (rc == 0) {
    int number = ProductInfoNumber(valueName);
    bool libraryRoute = number > kProductInfoInstallPath;
    if (number == kProductInfoInstallPath) {
      char probe[MAX_PATH + 1];
      libraryRoute = LocateZephClient(probe, sizeof probe) == 0;
    }
    rc = libraryRoute ? ReadProductInfo("KORVANI", component, number, m_value)
                      : ReadRegistryString(LayoutKey("Tandor Product\\KORVANI", component).c_str(),
                                           valueName, m_value, sizeof m_value);
  }
  Finish(m_value, rc);
}

CKorvaniRegStrR6_7::CKorvaniRegStrR6_7(const char* component, const char* valueName) {
  m_value[0] = '\0';
  DWORD rc = CheckNames("KORVANI", component, valueName);
  if (rc == 0) {
    rc = ReadRegistryString(LayoutKey("KORVANI", component).c_str(), valueName, m_value,
                            sizeof m_value);
  }
  Finish(m_value, rc);
}

CTandorProductRegStrR::CTandorProductRegStrR(const char* product, const char* component,
                                             const char* valueName) {
  m_value[0] = '\0';
  DWORD rc = CheckNames(product, component, valueName);
  if (rc == 0) {
    int number = ProductInfoNumber(valueName);
    rc = number != 0 ? ReadProductInfo(product, component, number, m_value)
                     : ReadRegistryString(
                           (LayoutKey("Tandor Product", product) + "\\" + component).c_str(),
                           valueName, m_value, sizeof m_value);
  }
  Finish(m_value, rc);
}

DWORD LocateZephClient(char* buffer, DWORD size) {
  return LocateZephClientObserved(buffer, size, nullptr);
}

DWORD LocateZephClientObserved(char* buffer, DWORD size, ZephLookupObserver observer) {
  auto report = [observer](ZephLookupStep step, DWORD code) {
    if (observer != nullptr) observer(step, code);
    return code;
  };
  char module[MAX_PATH + 1] = {};
  DWORD n = os::sys.GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    return report(ZephLookupStep::kModulePathFailed,
                  n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
  }
  std::string path(module, n);
  std::size_t slash = mbcs::FindLastChar(path, '\\');
  path.erase(slash == std::string::npos ? 0 : slash);
  path = mbcs::AddBackslash(path) + kZephDllName;

  ZephLookupStep found = ZephLookupStep::kNextToExecutable;
  if (os::sys.GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    char folder[MAX_PATH + 1] = {};
    HKEY key = nullptr;
    LONG rc = os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tandor Product\\ZEPH\\ClientService", 0,
                            KEY_READ | KEY_WOW64_32KEY, &key);
    if (rc != ERROR_SUCCESS) return report(ZephLookupStep::kOpenKeyFailed, static_cast<DWORD>(rc));
    DWORD bytes = MAX_PATH;
    rc = os::sys.RegQueryValueExA(key, "InstallPath", nullptr, nullptr, reinterpret_cast<BYTE*>(folder),
                          &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return report(ZephLookupStep::kQueryValueFailed, static_cast<DWORD>(rc));
    folder[bytes < MAX_PATH ? bytes : MAX_PATH] = '\0';
    path = mbcs::AddBackslash(folder) + "TandorZephC\\" + kZephDllName;
    found = ZephLookupStep::kFromInstallFolder;
  }
  if (buffer == nullptr || path.size() + 1 > size) {
    return report(ZephLookupStep::kBufferTooSmall, ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return report(found, 0);
}

std::string ReadCurrentOrOlder(const char* component, const char* valueName) {
  std::string value = CKorvaniRegStrR(component, valueName).Value();
  if (value.empty()) value = CKorvaniRegStrR6_7(component, valueName).Value();
  return value;
}
