/*
 * Reads install information either straight from the registry or through a client library that is
 * located, loaded and called on demand. Each reader's constructor checks its names, picks a
 * source, fills its own buffer and ends in Finish, which turns a failure into an empty value plus
 * a last-error code. Library reads go through LocateZephClient, then Load, FindProductInfo and
 * GetProductInfo, in that order. A per-thread run record sits underneath: when one is active, the
 * look-up and the loading consult it first and store their successes in it.
 */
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

// The null checks come first because strlen needs a real string. A component of 512 bytes passes,
// one of 513 gives kNameTooLong.
DWORD CheckNames(const char* first, const char* component, const char* valueName) {
  if (IsMissing(first) || IsMissing(component) || IsMissing(valueName)) return ERROR_INVALID_PARAMETER;
  if (std::strlen(component) > kMaxComponentNameLength) return kNameTooLong;
  return 0;
}

// How a look-up of the remote-update client library ended: the step that
// ended it, its code and, when it succeeded, the library's path.
struct ZephLookup {
  ZephLookupStep step;
  DWORD code;
  std::string path;
};

ZephLookup LookUpZephClient() {
  char folder[MAX_PATH + 1] = {};
  HKEY key = nullptr;
  LONG rc = os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tandor Product\\ZEPH\\ClientService", 0,
                                  KEY_READ | KEY_WOW64_32KEY, &key);
  if (rc != ERROR_SUCCESS) return {ZephLookupStep::kOpenKeyFailed, static_cast<DWORD>(rc), std::string()};
  // One less than the array holds, so the terminator written below has room even when the stored
  // text lacks one: 260 bytes read put it at folder[260], the last element.
  DWORD bytes = MAX_PATH;
  rc = os::sys.RegQueryValueExA(key, "InstallPath", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {ZephLookupStep::kQueryValueFailed, static_cast<DWORD>(rc), std::string()};
  folder[bytes < MAX_PATH ? bytes : MAX_PATH] = '\0';
  return {ZephLookupStep::kFromInstallFolder, 0, mbcs::AddBackslash(folder) + "TandorZephC\\" + kZephDllName};
}

}  // namespace

// What the run of this thread holds.
struct ZephClientRun::Held {
  bool located = false;
  ZephLookup lookup;  // the look-up that succeeded, once `located`
  // Set together with getInfo, and only once the export was found; the run owns this handle and
  // frees it when it ends.
  HMODULE library = nullptr;
  ZephGetProductInfoFn getInfo = nullptr;
};

namespace {

// Points into the outermost ZephClientRun of this thread, null outside a run. Being per thread, it
// needs no lock.
thread_local ZephClientRun::Held* t_run = nullptr;

// The look-up, answered by the run once one has succeeded in it.
ZephLookup LookUpZephClientInRun() {
  if (t_run != nullptr && t_run->located) return t_run->lookup;
  ZephLookup lookup = LookUpZephClient();
  if (t_run != nullptr && lookup.code == 0) {
    t_run->lookup = lookup;
    t_run->located = true;
  }
  return lookup;
}

// Asks the remote-update client library at `dllPath` for one piece of
// product information.
DWORD ReadProductInfoAt(const char* dllPath, const char* product, const char* component, int number,
                        char* buffer) {
  // Releases the library on every return path, unless FindProductInfo has handed it to the run.
  ZephClientLibrary library;
  DWORD rc = library.Load(dllPath);
  if (rc == 0) rc = library.FindProductInfo();
  if (rc != 0) return rc;
  const int result =
      library.GetProductInfo(product, component, number, buffer, static_cast<int>(kRegistryValueBufferSize));
  // Ends the text inside the buffer whatever the library wrote there.
  buffer[kRegistryValueBufferSize - 1] = '\0';
  // A nonzero result is passed on as an error code, so Finish then empties the value.
  return static_cast<DWORD>(result);
}

// The same, with the library looked up first.
DWORD ReadProductInfo(const char* product, const char* component, int number, char* buffer) {
  char dllPath[MAX_PATH + 1] = {};
  DWORD rc = LocateZephClient(dllPath, sizeof dllPath);
  if (rc != 0) return rc;
  return ReadProductInfoAt(dllPath, product, component, number, buffer);
}

// Common ending of every reader: an empty value and the reason on failure.
void Finish(char* buffer, DWORD rc) {
  // Drops whatever a failed read left in the buffer. The code is set last, and also on success,
  // where it becomes 0.
  if (rc != 0) buffer[0] = '\0';
  SetLastError(rc);
}

// The first part may itself hold a backslash: "Tandor Product\KORVANI" and "X" give
// software\Tandor Product\KORVANI\X.
std::string LayoutKey(const char* product, const char* component) {
  return std::string("software\\") + product + "\\" + component;
}

}  // namespace

int ProductInfoNumber(const char* valueName) {
  static const char* const kNames[kProductInfoCount] = {"InstallPath", "Version", "ProductTreatment",
                                                         "ProductName", "Special"};
  for (int i = 0; i < kProductInfoCount; ++i) {
    // Numbers start at 1, leaving 0 for "not one of them": "Version" at index 1 gives 2.
    if (valueName != nullptr && std::strcmp(valueName, kNames[i]) == 0) return i + kProductInfoInstallPath;
  }
  return 0;
}

DWORD ReadRegistryString(const char* key, const char* valueName, char* buffer, DWORD size) {
  HKEY handle = nullptr;
  LONG rc = os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_32KEY, &handle);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  DWORD type = 0;
  // Goes in as the buffer's capacity and comes back as the length of the stored data.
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
    // The install path comes from the library when there is one to ask,
    // the other product information only from the library.
    int number = ProductInfoNumber(valueName);
    char dllPath[MAX_PATH + 1] = {};
    // Numbers 2 to 5 have no registry fallback: if the library cannot be found or called, the
    // value stays empty.
    if (number > kProductInfoInstallPath) {
      rc = ReadProductInfo("KORVANI", component, number, m_value);
    } else if (number == kProductInfoInstallPath && LocateZephClient(dllPath, sizeof dllPath) == 0) {
      rc = ReadProductInfoAt(dllPath, "KORVANI", component, number, m_value);
    } else {
      rc = ReadRegistryString(LayoutKey("Tandor Product\\KORVANI", component).c_str(), valueName, m_value,
                              sizeof m_value);
    }
  }
  Finish(m_value, rc);
}

CKorvaniRegStrR6_7::CKorvaniRegStrR6_7(const char* component, const char* valueName) {
  m_value[0] = '\0';
  DWORD rc = CheckNames("KORVANI", component, valueName);
  if (rc == 0) {
    // Every name is read from the registry here, "InstallPath" included; the library is not asked.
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
    // Unlike CKorvaniRegStrR, "InstallPath" has no registry fallback here. For other names,
    // product "P" and component "C" give software\Tandor Product\P\C.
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
  ZephLookup lookup = LookUpZephClientInRun();
  // The extra byte is the terminator: a path of 259 characters needs a size of 260. Replacing the
  // local copy leaves the path kept by the run intact, so a later call with a larger buffer
  // succeeds.
  if (lookup.code == 0 && (buffer == nullptr || lookup.path.size() + 1 > size)) {
    lookup = {ZephLookupStep::kBufferTooSmall, ERROR_INSUFFICIENT_BUFFER, std::string()};
  }
  if (lookup.code == 0) std::memcpy(buffer, lookup.path.c_str(), lookup.path.size() + 1);
  if (observer != nullptr) observer(lookup.step, lookup.code);
  return lookup.code;
}

ZephClientRun::ZephClientRun() {
  // A nested run leaves m_held empty, and its destructor then does nothing.
  if (t_run != nullptr) return;
  m_held = std::make_unique<Held>();
  t_run = m_held.get();
}

// Must run on the thread that constructed the object, because t_run is cleared for the current
// thread only.
ZephClientRun::~ZephClientRun() {
  if (!m_held) return;
  if (m_held->library != nullptr) FreeLibrary(m_held->library);
  t_run = nullptr;
}

ZephClientLibrary::~ZephClientLibrary() {
  if (m_library != nullptr) FreeLibrary(m_library);
}

DWORD ZephClientLibrary::Load(const char* path) {
  // With the export already held by the run, `path` is ignored and m_library stays null, so this
  // object has nothing to free.
  if (t_run != nullptr && t_run->getInfo != nullptr) {
    m_getInfo = t_run->getInfo;
    return 0;
  }
  m_library = os::sys.LoadLibraryA(path);
  return m_library != nullptr ? 0 : GetLastError();
}

// Needs a successful Load first. When the export is missing, m_library stays with this object and
// its destructor frees it.
DWORD ZephClientLibrary::FindProductInfo() {
  if (m_getInfo != nullptr) return 0;
  m_getInfo = reinterpret_cast<ZephGetProductInfoFn>(
      reinterpret_cast<void*>(os::sys.GetProcAddress(m_library, "ZEPHGetProductInfo")));
  if (m_getInfo == nullptr) return GetLastError();
  if (t_run != nullptr) {
    t_run->library = m_library;
    t_run->getInfo = m_getInfo;
    // Ownership has moved to the run; keeping the handle here would free the library while the run
    // still holds a pointer into it.
    m_library = nullptr;
  }
  return 0;
}

std::string ReadCurrentOrOlder(const char* component, const char* valueName) {
  // The text is copied into the string before the temporary reader and its buffer go away. A value
  // that exists but is empty also leads on to the older layout.
  std::string value = CKorvaniRegStrR(component, valueName).Value();
  if (value.empty()) value = CKorvaniRegStrR6_7(component, valueName).Value();
  return value;
}
