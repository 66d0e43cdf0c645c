// "DB", "DB_UTF7" and "DB_UTF7_ZUR": server names kept in entries of the
// suite's core database, read and written through the core-database client.
//
// Fields: 1 application id, 2 key path, 3 separator, 4 token number (only with
// a separator). The whole stored value is the text of the token rule.
#include <cstring>
#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/CodePage.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/TarnLog.h"
#include "targets/OperateHGU.h"

namespace {

constexpr size_t kDecodedLimit = 1024;  // a decoded value must stay below this
// The longest value the client's record holds (its NUL takes the last byte).
constexpr size_t kLargestValue = sizeof(tagHGCAPPINFO::szValue) - 1;

enum class DbText { kAnsi, kUtf7 };

// This command's Windows Sockets and the run's core-database client; 0 or the
// code that ends the command.
DWORD StartClient(WinsockScope& winsock, COperateHGU& client) {
  const DWORD startCode = winsock.Start();
  if (startCode != 0) {
    LOG_ERROR("WSockStartup20()-> 0x%X,WSAGetLastError()->0x%X", startCode, os::sys.WSAGetLastError());
    return startCode;
  }
  if (!client.Initialize()) {
    if (client.LibraryError() != 0) {
      LOG_ERROR("%s読み込み失敗(ErrorCode:0x%08X)", kHgcLibraryName, client.LibraryError());
    }
    LOG_ERROR("COperateHGU::Initialize()失敗 -> [%s]", client.GetErrorMessage());
    return kBadCommand;
  }
  return kResultOk;
}

// The value stored in the entry; 0 or the code that ends the command.
DWORD ReadStoredValue(COperateHGU& client, int appId, const std::string& keyPath, CString& stored) {
  tagHGCAPPINFO* records = nullptr;
  DWORD count = 0;
  if (!client.QueryAppInfo(appId, 1, keyPath.c_str(), "", "", &records, &count)) {
    LOG_ERROR("COperateHGU::QueryAppInfo(%d,%s)失敗 -> [%s]", appId, keyPath.c_str(), client.GetErrorMessage());
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  // Only a record that is there, with its value ended inside its field, is read.
  if (records == nullptr || count == 0) {
    LOG_ERROR("COperateHGU::QueryAppInfo(%d,%s) -> レコードなし(件数:%lu)", appId, keyPath.c_str(),
              static_cast<unsigned long>(count));
    return kBadCommand;
  }
  if (std::memchr(records->szValue, '\0', sizeof records->szValue) == nullptr) {
    LOG_ERROR("COperateHGU::QueryAppInfo(%d,%s) -> 値が終端されていません", appId, keyPath.c_str());
    return kBadCommand;
  }
  stored = records->szValue;
  LOG_INFO("[現在値] %s", stored.c_str());
  return kResultOk;
}

// The stored value as the rule reads it: decoded from UTF-7 for those kinds.
DWORD ReadableValue(CCommand& command, const CString& stored, DbText kind, CString& text) {
  text = stored;
  if (kind != DbText::kUtf7) return kResultOk;
  if (!command.DecodeUTF7(stored, text)) {
    LOG_ERROR("基幹DBのUTF7エンコードデータのデコード失敗。CCommand::DecodeUTF7(%s) -> FALSE", stored.c_str());
    return kBadCommand;
  }
  return kResultOk;
}

// The value to store after the token rule (encoded in UTF-7 for those kinds)
// and its readable form for the report; 0 or the code that ends the command.
DWORD NewValueOf(CCommand& command, const CStringArray& fields, const CString& text, DbText kind, CString& newValue,
                 CString& readable) {
  const std::string tokenField = fields.size() > 4 ? fields[4] : std::string();
  const rule::TokenResult result = rule::TokenRuleFromFields(text, fields[3], tokenField, command.ServerName());
  if (result.outcome != rule::TokenOutcome::kNewText) {
    LOG_ERROR("コマンド不正(%s %s) Replace:%s", fields[1].c_str(), fields[2].c_str(), text.c_str());
    return kBadCommand;
  }
  newValue = result.text;
  readable = result.text;
  if (kind == DbText::kUtf7 && !command.EncodeUTF7(newValue)) {
    LOG_ERROR("置き換え文字列のUTF7エンコード失敗。CCommand::EncodeUTF7(%s) -> FALSE", newValue.c_str());
    return kBadCommand;
  }
  return kResultOk;
}

// Writes the new value, its old stored form recorded first, and ends this
// command's Windows Sockets; 0 or the failure's code.
DWORD WriteEntry(CCommand& command, COperateHGU& client, WinsockScope& winsock, int appId, const std::string& keyPath,
                 const CString& stored, const CString& newValue) {
  const DWORD written = command.Journaled(DbWrite(appId, keyPath, stored, newValue), [&]() -> DWORD {
    if (client.RegistAppInfo(appId, keyPath.c_str(), "", "", newValue.c_str())) return kResultOk;
    LOG_ERROR("COperateHGU::RegistAppInfo(%d,%s)失敗 -> [%s]", appId, keyPath.c_str(), client.GetErrorMessage());
    return kBadCommand;
  });
  if (written != kResultOk) return written;
  const int cleanup = winsock.Release();
  if (cleanup != 0) {
    LOG_ERROR("WSockCleanup()-> 0x%X,WSAGetLastError()->0x%X", cleanup, os::sys.WSAGetLastError());
  }
  return static_cast<DWORD>(cleanup);
}

// One core-database line after its client was made and its fields checked:
// Windows Sockets started, the stored value read and made readable, the new
// value made and checked against the entry's size, then written.
DWORD UpdateEntry(CCommand& command, COperateHGU& client, const CStringArray& fields, DbText kind) {
  command.ReportTarget(fields[1] + " " + fields[2]);
  WinsockScope winsock;
  if (const DWORD rc = StartClient(winsock, client)) return rc;

  const int appId = mbcs::ToInt(fields[1]);
  const std::string& keyPath = fields[2];
  CString stored, text;
  if (const DWORD rc = ReadStoredValue(client, appId, keyPath, stored)) return rc;
  if (const DWORD rc = ReadableValue(command, stored, kind, text)) return rc;
  command.ReportCurrent(text);
  text = rule::WithoutQuotes(text);
  if (text.empty()) {
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }

  CString newValue, readable;
  if (const DWORD rc = NewValueOf(command, fields, text, kind, newValue, readable)) return rc;
  LOG_INFO("[置換後] %s", newValue.c_str());
  const std::string entry = fields[1] + "," + keyPath;
  if (!command.FitsTarget(newValue.size(), kLargestValue, fields[0].c_str(), entry.c_str())) return kTooLong;
  command.ReportNext(readable);
  if (command.PlanOnly()) return kResultOk;
  return WriteEntry(command, client, winsock, appId, keyPath, stored, newValue);
}

// "DB" and "DB_UTF7": the line's fields checked, then the entry changed.
DWORD ChangeEntry(CCommand& command, COperateHGU& client, const CStringArray& fields, const char* kind, DbText text) {
  LOG_INFO("基幹DB変更開始");
  if (!command.HasFields(fields, 4, kind)) return kBadCommand;
  if (rule::ReadSeparator(fields[3]) && !command.HasFields(fields, 5, kind)) return kBadCommand;
  return UpdateEntry(command, client, fields, text);
}

}  // namespace

DWORD CCommand::ChangeDb(CStringArray& fields) {
  COperateHGU client(&m_coreDb);
  return ChangeEntry(*this, client, fields, "DB", DbText::kAnsi);
}

DWORD CCommand::ChangeDbUtf7(CStringArray& fields) {
  COperateHGU client(&m_coreDb);
  return ChangeEntry(*this, client, fields, "DB_UTF7", DbText::kUtf7);
}

DWORD CCommand::ChangeDbUtf7Zur(CStringArray& fields) {
  if (CKorvaniRegStrR("ZurSrv", "InstallPath").Value()[0] == '\0') {
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  return ChangeDbUtf7(fields);
}

BOOL CCommand::DecodeUTF7(const CString& utf7, CString& decoded) {
  std::wstring wide;
  if (!codepage::ToWide(CP_UTF7, 0, utf7, wide)) {
    LOG_ERROR("UTF7デコード処理：変換に失敗(%d)。", static_cast<int>(GetLastError()));
    return FALSE;
  }

  // A character without its own form in the ANSI code page (best-fit
  // look-alikes included) makes the whole text empty: writing back a
  // substitute would change the entry beyond the server name.
  BOOL usedDefault = FALSE;
  std::string ansi;
  if (!codepage::FromWide(CP_ACP, WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS, wide, ansi, &usedDefault)) {
    LOG_ERROR("UTF7デコード処理：変換に失敗(%d)。", static_cast<int>(GetLastError()));
    return FALSE;
  }
  if (usedDefault) {
    ansi.clear();
  }

  if (ansi.size() >= kDecodedLimit) {
    LOG_ERROR("UTF7デコード処理：デコード後の文字列が長すぎます(%u)。",
              static_cast<unsigned>(ansi.size()));
    return FALSE;
  }
  decoded = ansi;
  return TRUE;
}

BOOL CCommand::EncodeUTF7(CString& text) {
  // Bytes that are no character of the ANSI code page are refused rather
  // than written as a substitute.
  std::wstring wide;
  if (!codepage::ToWide(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, text, wide)) {
    LOG_ERROR("UTF7エンコード処理：読み込みに失敗(%d)。", static_cast<int>(GetLastError()));
    return FALSE;
  }
  std::string utf7;
  if (!codepage::FromWide(CP_UTF7, 0, wide, utf7)) {
    LOG_ERROR("UTF7エンコード処理：変換に失敗(%d)。", static_cast<int>(GetLastError()));
    return FALSE;
  }
  text = utf7;
  return TRUE;
}
