// The audit's core-database part: each entry that the configuration names,
// read through the core-database client, as stored and decoded from UTF-7.
#include <cstring>
#include <string>

#include "audit/AuditPlaces.h"
#include "engine/ReportWords.h"
#include "os/Sys.h"
#include "support/CodePage.h"
#include "support/WinsockScope.h"
#include "targets/OperateHGU.h"

namespace audit {

namespace {

constexpr const char* kPlace = words::kCoreDatabasePlace;

// The stored value of an entry, when it is there and ends inside its field.
bool ReadEntry(COperateHGU& client, const ConfiguredPlaces::DbEntry& entry, std::string& value) {
  tagHGCAPPINFO* records = nullptr;
  DWORD count = 0;
  if (!client.QueryAppInfo(entry.appId, 1, entry.keyPath.c_str(), "", "", &records, &count)) return false;
  if (records == nullptr || count == 0) return false;
  if (std::memchr(records->szValue, '\0', sizeof records->szValue) == nullptr) return false;
  value = records->szValue;
  return true;
}

// The text of a UTF-7 entry in the ANSI code page; a character the code page
// lacks shows as its default character. "" when it is no UTF-7.
std::string DecodedUtf7(const std::string& stored) {
  std::wstring wide;
  return codepage::ToWide(CP_UTF7, 0, stored, wide) ? codepage::ForLog(wide) : std::string();
}

}  // namespace

void AuditDatabase(const ConfiguredPlaces& configured, Findings& findings) {
  if (configured.DbEntries().empty()) return;
  WinsockScope winsock;
  if (const DWORD error = winsock.Start()) return findings.Fail(kPlace, "DB", "", error);
  COperateHGU client;
  if (!client.Initialize()) {
    if (client.LibraryError() != 0) return findings.Fail(kPlace, "DB", "", client.LibraryError());
    return findings.Fail(kPlace, "DB", "", words::UnreadableValue(std::string(client.GetErrorMessage())));
  }
  for (const ConfiguredPlaces::DbEntry& entry : configured.DbEntries()) {
    std::string stored;
    if (!ReadEntry(client, entry, stored)) continue;  // not there, as for a change run
    const std::string location = std::to_string(entry.appId) + " " + entry.keyPath;
    if (entry.utf7 || !findings.Check(kPlace, "DB", location, stored, true)) {
      findings.Check(kPlace, "DB_UTF7", location, DecodedUtf7(stored), true);
    }
  }
}

}  // namespace audit
