// Stand-in for the suite's remote-update client library.
//
// Where the answers come from (all HKEY_LOCAL_MACHINE, 32-bit view):
//   ZEPHGetProductInfo(product, component, number, ...)
//     value named after the number ("InstallPath", "Version",
//     "ProductTreatment", "ProductName", "Special") of the key
//     SOFTWARE\Tandor Product\<product>\<component>, read as a string.
//   ZEPHGetCondition(state, ...)
//     DWORD value "Condition" of SOFTWARE\Tandor Product\ZEPH\ClientService;
//     the state byte is its low byte, 1 (a change may proceed) when absent.
//     A "ConditionResult" DWORD there, when present, is returned as the result.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char* const kInfoNames[] = {"InstallPath", "Version", "ProductTreatment", "ProductName",
                                  "Special"};

const char kClientServiceKey[] = "SOFTWARE\\Tandor Product\\ZEPH\\ClientService";

LONG ReadValue(const char* key, const char* name, DWORD wantedType, void* data, DWORD* size) {
  HKEY handle = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_32KEY, &handle);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  rc = RegQueryValueExA(handle, name, nullptr, &type, static_cast<BYTE*>(data), size);
  RegCloseKey(handle);
  if (rc == ERROR_SUCCESS && type != wantedType) rc = ERROR_DATATYPE_MISMATCH;
  return rc;
}

bool ReadDword(const char* key, const char* name, DWORD* value) {
  DWORD size = sizeof *value;
  return ReadValue(key, name, REG_DWORD, value, &size) == ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl ZEPHGetProductInfo(const char* product,
                                                                const char* component, int number,
                                                                char* buffer, int size) {
  if (product == nullptr || component == nullptr || buffer == nullptr || size <= 0 || number < 1 ||
      number > 5) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string key = std::string("SOFTWARE\\Tandor Product\\") + product + "\\" + component;
  DWORD bytes = static_cast<DWORD>(size - 1);
  LONG rc = ReadValue(key.c_str(), kInfoNames[number - 1], REG_SZ, buffer, &bytes);
  if (rc == ERROR_SUCCESS) buffer[bytes] = '\0';
  else buffer[0] = '\0';
  return static_cast<int>(rc);
}

extern "C" __declspec(dllexport) int __cdecl ZEPHGetCondition(BYTE* state, DWORD* detail1,
                                                              DWORD* detail2) {
  if (state == nullptr || detail1 == nullptr || detail2 == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD condition = 1;
  ReadDword(kClientServiceKey, "Condition", &condition);
  *state = static_cast<BYTE>(condition & 0xFF);
  DWORD result = 0;
  ReadDword(kClientServiceKey, "ConditionResult", &result);
  return static_cast<int>(result);
}
