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
//   When SOFTWARE\Tandor Product\ZEPH\ClientService holds a string "CallLog",
//   every call appends one line to that file ("ZEPHGetProductInfo product|
//   component|number" or "ZEPHGetCondition"), so tests can see which route a
//   reader took.
#include <windows.h>

#include <cstring>
#include <string>

#include "StandIn.h"

namespace {

const char* const kInfoNames[] = {"InstallPath", "Version", "ProductTreatment", "ProductName",
                                  "Special"};

const char kClientServiceKey[] = "SOFTWARE\\Tandor Product\\ZEPH\\ClientService";

using standin::ReadValue;

bool ReadDword(const char* key, const char* name, DWORD* value) {
  DWORD size = sizeof *value;
  return ReadValue(key, name, REG_DWORD, value, &size) == ERROR_SUCCESS;
}

void LogCall(const std::string& line) { standin::LogCall(kClientServiceKey, line); }

}  // namespace

extern "C" __declspec(dllexport) int __cdecl ZEPHGetProductInfo(const char* product,
                                                                const char* component, int number,
                                                                char* buffer, int size) {
  if (product == nullptr || component == nullptr || buffer == nullptr || size <= 0 || number < 1 ||
      number > 5) {
    return ERROR_INVALID_PARAMETER;
  }
  LogCall(std::string("ZEPHGetProductInfo ") + product + "|" + component + "|" +
          std::to_string(number));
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
  LogCall("ZEPHGetCondition");
  DWORD condition = 1;
  ReadDword(kClientServiceKey, "Condition", &condition);
  *state = static_cast<BYTE>(condition & 0xFF);
  DWORD result = 0;
  ReadDword(kClientServiceKey, "ConditionResult", &result);
  return static_cast<int>(result);
}
