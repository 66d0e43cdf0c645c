/*
 * Finds the client library, loads it and asks it for product information, logging each stage. A
 * query runs in a fixed order: path lookup, load, entry point lookup, call. The first stage that
 * fails ends it, and its code is logged and returned to the caller unchanged.
 */
#include "support/ZephAPIWrapper.h"

#include "support/ProductRegistry.h"
#include "support/TarnLog.h"

namespace {

constexpr DWORD kDllPathBufferSize = 520;

// Passed to the lookup as its observer, so the lookup itself needs no logging. `code` is left out
// of the message for the install folder step, which is logged as information.
void LogLookupStep(ZephLookupStep step, DWORD code) {
  switch (step) {
    case ZephLookupStep::kOpenKeyFailed:
      LOG_ERROR("GetZephDllPath() RegOpenKeyEx()失敗(ErrorCode:0x%08X)", code);
      break;
    case ZephLookupStep::kQueryValueFailed:
      LOG_ERROR("GetZephDllPath() RegQueryValueEx()失敗(ErrorCode:0x%08X)", code);
      break;
    case ZephLookupStep::kFromInstallFolder:
      LOG_INFO("GetZephDllPath() end リモートのインストールフォルダ取得");
      break;
    case ZephLookupStep::kBufferTooSmall:
      LOG_ERROR("GetZephDllPath() バッファサイズ不足(ErrorCode:0x%08X)", code);
      break;
  }
}

}  // namespace

DWORD GetZephDllPath(char* buffer, DWORD size) {
  LOG_INFO("GetZephDllPath() start");
  return LocateZephClientObserved(buffer, size, LogLookupStep);
}

DWORD WrapGetProductInfo(const char* product, const char* component, int number, char* buffer,
                         DWORD size) {
  LOG_INFO("WrapGetProductInfo() start");
  char dllPath[kDllPathBufferSize] = {};
  DWORD rc = GetZephDllPath(dllPath, sizeof dllPath);
  if (rc != 0) {
    LOG_ERROR("WrapGetProductInfo() GetZephDllPath()失敗(ErrorCode:0x%08X)", rc);
    return rc;
  }
  // The library object lives until the function returns, so it outlasts the call made through it
  // on every path.
  ZephClientLibrary library;
  if ((rc = library.Load(dllPath)) != 0) {
    LOG_ERROR("WrapGetProductInfo() LoadLibrary()失敗(ErrorCode:0x%08X)", rc);
    return rc;
  }
  if ((rc = library.FindProductInfo()) != 0) {
    LOG_ERROR("WrapGetProductInfo() GetProcAddress()失敗(ErrorCode:0x%08X)", rc);
    return rc;
  }
  // The result is carried as a DWORD: a -1 from the library would be logged and returned as
  // 0xFFFFFFFF.
  rc = static_cast<DWORD>(library.GetProductInfo(product, component, number, buffer, static_cast<int>(size)));
  if (rc != 0) {
    LOG_ERROR("WrapGetProductInfo() ZEPHGetProductInfo()失敗(ErrorCode:0x%08X)", rc);
    return rc;
  }
  LOG_INFO("WrapGetProductInfo() end");
  return 0;
}
