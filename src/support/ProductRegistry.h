// Readers of the suite's install information.
//
// Three registry layouts hold it, all under HKEY_LOCAL_MACHINE in the 32-bit
// view:
//   current   software\Tandor Product\KORVANI\<component>
//   older     software\KORVANI\<component>           (product versions 6 and 7)
//   maker     software\Tandor Product\<product>\<component>
// The five product-information values ("InstallPath", "Version",
// "ProductTreatment", "ProductName", "Special") of the current layout and of
// the maker's root come from the remote-update client library instead.
//
// Constructing a reader performs the read. Afterwards the value is a
// zero-terminated text, empty on failure, and the thread's last-error code
// holds the reason. The readers never log.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "support/NoCopy.h"

constexpr DWORD kRegistryValueBufferSize = 1024;
constexpr size_t kMaxComponentNameLength = 512;

class CKorvaniRegStrR {
 public:
  CKorvaniRegStrR(const char* component, const char* valueName);
  virtual ~CKorvaniRegStrR() = default;
  const char* Value() const { return m_value; }
  operator const char*() const { return m_value; }

 private:
  char m_value[kRegistryValueBufferSize];
};

class CKorvaniRegStrR6_7 {
 public:
  CKorvaniRegStrR6_7(const char* component, const char* valueName);
  virtual ~CKorvaniRegStrR6_7() = default;
  const char* Value() const { return m_value; }
  operator const char*() const { return m_value; }

 private:
  char m_value[kRegistryValueBufferSize];
};

class CTandorProductRegStrR {
 public:
  CTandorProductRegStrR(const char* product, const char* component, const char* valueName);
  virtual ~CTandorProductRegStrR() = default;
  const char* Value() const { return m_value; }
  operator const char*() const { return m_value; }

 private:
  char m_value[kRegistryValueBufferSize];
};

// A value of a component as callers read install information: the current
// layout first, the older one when that gives nothing; empty when neither has it.
std::string ReadCurrentOrOlder(const char* component, const char* valueName);

// Writes the full path of the remote-update client library into `buffer`:
// below the "InstallPath" of SOFTWARE\Tandor Product\ZEPH\ClientService, the
// place the suite installs it. A library beside the program is never taken:
// a program started from a share or a stick would load whatever lies there.
// Returns 0 or a system error code. Silent.
DWORD LocateZephClient(char* buffer, DWORD size);

// The steps of that lookup, for a caller that reports them. Failing steps
// come with their error code (the one the lookup returns), the others with 0.
enum class ZephLookupStep {
  kOpenKeyFailed,      // the "ClientService" key could not be opened
  kQueryValueFailed,   // its "InstallPath" could not be read
  kFromInstallFolder,  // done: the path below the remote-update install folder
  kBufferTooSmall,     // the path does not fit the caller's buffer
};
using ZephLookupObserver = void (*)(ZephLookupStep step, DWORD code);

// LocateZephClient telling `observer` (when not null) how the lookup ended.
DWORD LocateZephClientObserved(char* buffer, DWORD size, ZephLookupObserver observer);

// The remote-update client library for the length of a run, on the thread
// that makes it. While one exists, the library that a read of product
// information loads first stays loaded until the outermost one ends, and the
// later reads call it without loading it again; the library's path, once
// found, answers every later look-up (with the same step for an observer):
// it depends only on the "ClientService" key,
// which no run writes. A look-up or load that fails is kept for nothing: the
// next read tries again. Without one, each read looks the library up, loads
// it and releases it.
class ZephClientRun : NoCopy {
 public:
  ZephClientRun();
  ~ZephClientRun();

  struct Held;

 private:
  std::unique_ptr<Held> m_held;  // only in the outermost one
};

// The product-information numbers of the five value names, in order:
// "InstallPath", "Version", "ProductTreatment", "ProductName", "Special".
constexpr int kProductInfoInstallPath = 1;
constexpr int kProductInfoCount = 5;

// The product-information number of a value name, or 0 when the name is not
// one of the five (exact comparison, letter case included).
int ProductInfoNumber(const char* valueName);

// Signature of the library's "ZEPHGetProductInfo" export.
using ZephGetProductInfoFn = int(__cdecl*)(const char* product, const char* component, int number,
                                           char* buffer, int size);

// The library for calls of "ZEPHGetProductInfo": the one the run holds when
// it holds one; otherwise loaded here, then handed to the run when there is
// one, or else released with this object.
class ZephClientLibrary : NoCopy {
 public:
  ZephClientLibrary() = default;
  ~ZephClientLibrary();

  // Loads the library at `path`; 0 or the system error code.
  DWORD Load(const char* path);
  // Looks "ZEPHGetProductInfo" up in it; 0 or the system error code.
  DWORD FindProductInfo();
  int GetProductInfo(const char* product, const char* component, int number, char* buffer, int size) const {
    return m_getInfo(product, component, number, buffer, size);
  }

 private:
  HMODULE m_library = nullptr;  // loaded for these calls alone
  ZephGetProductInfoFn m_getInfo = nullptr;
};

// Reads a string value of HKEY_LOCAL_MACHINE\<key> in the 32-bit view into a
// buffer of `size` bytes. Returns 0, a registry error, 1629 when the value is
// not of type REG_SZ, or 234 when it does not fit with its terminator.
DWORD ReadRegistryString(const char* key, const char* valueName, char* buffer, DWORD size);
