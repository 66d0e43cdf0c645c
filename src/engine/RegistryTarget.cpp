// "REG": a value below HKEY_LOCAL_MACHINE\SOFTWARE\KORVANI\ that holds the
// server name as a whole.
//
//   REG,<sub-key below SOFTWARE\KORVANI\>,<value name>
//
// The key is the one a 32-bit process sees, so the 64-bit build asks for the
// 32-bit view explicitly.
#include <cstring>
#include <new>
#include <string>

#include "engine/Command.h"
#include "os/Sys.h"
#include "support/RegistryKey.h"
#include "support/TarnLog.h"

namespace {

constexpr REGSAM kAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY;
// The most data a value takes in the standard registry format (the documented
// registry element size limit), in bytes.
constexpr size_t kLargestValueData = 1024 * 1024;

// The data read, as the "[現在値]" line shows it: texts up to their first NUL
// (never past the bytes read), a DWORD as a number, anything else in hex.
std::string Describe(DWORD type, const char* data, DWORD size) {
  // A multi-string shows its first string.
  const std::string bytes(data, size);
  if (const auto text = RegValueText(type == REG_MULTI_SZ ? REG_SZ : type, bytes)) return *text;
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (DWORD i = 0; i < size; ++i) {
    if (i > 0) hex += ' ';
    hex += kHex[(static_cast<unsigned char>(data[i]) >> 4) & 15];
    hex += kHex[static_cast<unsigned char>(data[i]) & 15];
  }
  return hex;
}

// Reads the value `name` of `key`: its type, its bytes as stored and the text
// Describe shows. A value that is not there, is empty or cannot be read is
// logged and changes nothing (kNothingToChange); ERROR_NOT_ENOUGH_MEMORY when
// its data cannot be held.
DWORD ReadCurrentValue(HKEY key, const std::string& name, DWORD& type, std::string& data, std::string& current) {
  type = REG_NONE;
  DWORD size = 0;
  LONG rc = os::sys.RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && size != 0) {
    char* buffer = new (std::nothrow) char[size];
    if (buffer == nullptr) {
      LOG_ERROR("メモリ確保失敗。new TCHAR[%d] -> size is %d ", static_cast<int>(size), static_cast<int>(size));
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD read = size;
    rc = os::sys.RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &read);
    if (rc == ERROR_SUCCESS) {
      data.assign(buffer, read <= size ? read : size);
      current = Describe(type, data.data(), static_cast<DWORD>(data.size()));
    }
    delete[] buffer;
    if (rc == ERROR_SUCCESS) return 0;
  }
  LOG_ERROR("レジストリエントリ取得失敗。RegQueryValueEx(%s) -> 0x%X", name.c_str(), static_cast<DWORD>(rc));
  LOG_INFO("変更対象なし");
  return kNothingToChange;
}

}  // namespace

DWORD CCommand::ChangeReg(CStringArray& fields) {
  LOG_INFO("レジストリ変更開始");
  if (!HasFields(fields, 3, "REG")) return kBadCommand;
  const std::string keyPath = kRegistryRoot + fields[1];
  const std::string& name = fields[2];
  ReportTarget("HKLM\\" + keyPath + " " + name);

  RegistryKey key;
  LONG rc = key.Open(keyPath, kAccess);
  if (rc != ERROR_SUCCESS) {
    LOG_ERROR("レジストリオープン失敗。RegOpenKeyEx(%s) -> 0x%X", keyPath.c_str(), static_cast<DWORD>(rc));
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }

  std::string current;
  DWORD type = REG_NONE;
  std::string currentData;  // the bytes as stored, for the journal
  if (DWORD error = ReadCurrentValue(key.Get(), name, type, currentData, current)) return error;
  LOG_INFO("[現在値] %s", current.c_str());
  ReportCurrent(current);

  CString newValue = current;
  ReplaceServerName(newValue);
  LOG_INFO("[置換後] %s", newValue.c_str());
  const size_t dataSize = newValue.size() + 1;  // with the terminating NUL
  if (!FitsTarget(dataSize, kLargestValueData, "REG", (keyPath + " " + name).c_str())) return kTooLong;
  ReportNext(newValue);
  if (PlanOnly()) return kResultOk;

  const TargetWrite write =
      RegWrite(keyPath, name, type, currentData, REG_SZ, std::string(newValue.c_str(), dataSize));
  return Journaled(write, [&]() -> DWORD {
    rc = os::sys.RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(newValue.c_str()),
                                static_cast<DWORD>(dataSize));
    if (rc != ERROR_SUCCESS) {
      LOG_ERROR("レジストリ設定失敗。RegSetValueEx(HKLM,%s,%s) -> 0x%X", name.c_str(), newValue.c_str(),
                static_cast<DWORD>(rc));
    }
    return static_cast<DWORD>(rc);
  });
}
