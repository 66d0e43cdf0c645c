// Stand-in for the suite's core-service client library.
//
// Five exports, C calling convention, each result 1 for success:
//   HgcInitialize()                       connects to the core service
//   HgcQueryAppInfo(appid, number, key, text2, text3, &records, &count)
//   HgcModifyAppInfo(appid, key, text2, text3, text4, value)
//   HgcFree(block)                        releases a block of records
//   HgcCleanup()                          ends the client
// They speak to the core-service stand-in (suite/coreservice) over loopback
// TCP; suite/coreservice/PROTOCOL.md describes the messages, the records and
// where the library finds the service (HKLM\SOFTWARE\Tandor Product\HGC\Client,
// DWORD "Port", 32-bit view). The caller starts Windows Sockets before
// HgcInitialize; the library never does.
//
// When that key holds a string "CallLog", every call appends one line to that
// file, in the order of the calls:
//   HgcInitialize -> R
//   HgcQueryAppInfo APPID|NUMBER|KEY|TEXT2|TEXT3 -> R block=PTR count=N
//   HgcModifyAppInfo APPID|KEY|TEXT2|TEXT3|TEXT4|VALUE -> R   (TEXT4 "(null)" for none)
//   HgcFree block=PTR
//   HgcCleanup
#include <winsock2.h>  // brings in windows.h

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include "StandIn.h"

#include "coreservice/WireFields.h"

extern "C" {

// Results.
enum tagHGCRESULT : int {
  HGC_FAILURE = 0,
  HGC_SUCCESS = 1,
  HGC_NOT_INITIALIZED = 2,
  HGC_INVALID_ARGUMENT = 3,
  HGC_COMMUNICATION_FAILED = 4,
  HGC_NOT_FOUND = 5,
  HGC_REFUSED = 6,
};

typedef int HGUD_APPID_TYPE;

// One application-information record: 1191 bytes, value at offset 166.
struct tagHGCAPPINFO {
  char szName[166];
  char szValue[1025];
};

}  // extern "C"

static_assert(sizeof(tagHGCAPPINFO) == 1191, "record size");
static_assert(offsetof(tagHGCAPPINFO, szValue) == 166, "value offset");

namespace {

const char kClientKey[] = "SOFTWARE\\Tandor Product\\HGC\\Client";
constexpr size_t kNameText = 128;
constexpr size_t kLongestValue = 1024;

SOCKET g_socket = INVALID_SOCKET;
std::string g_pending;  // received bytes after the last reply line

LONG ReadValue(const char* name, DWORD wantedType, void* data, DWORD* size) {
  return standin::ReadValue(kClientKey, name, wantedType, data, size);
}

void LogCall(const std::string& line) { standin::LogCall(kClientKey, line); }

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

std::string Text(const char* s) { return s != nullptr ? s : "(null)"; }

// Wire fields ---------------------------------------------------------------

std::string Escape(const char* text) { return wire::EscapeField(text != nullptr ? text : ""); }

void Disconnect() {
  if (g_socket != INVALID_SOCKET) closesocket(g_socket);
  g_socket = INVALID_SOCKET;
  g_pending.clear();
}

// Sends one request and reads its reply line split into fields. False when
// the connection failed; it is closed then.
bool Exchange(const std::string& request, std::vector<std::string>* reply) {
  if (g_socket == INVALID_SOCKET) return false;
  const std::string line = request + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    int n = send(g_socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) {
      Disconnect();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  size_t newline;
  while ((newline = g_pending.find('\n')) == std::string::npos) {
    char chunk[4096];
    int n = recv(g_socket, chunk, sizeof chunk, 0);
    if (n <= 0) {
      Disconnect();
      return false;
    }
    g_pending.append(chunk, static_cast<size_t>(n));
  }
  std::string answer = g_pending.substr(0, newline);
  g_pending.erase(0, newline + 1);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  std::optional<std::vector<std::string>> fields = wire::SplitFields(answer);
  if (!fields) {
    Disconnect();
    return false;
  }
  *reply = std::move(*fields);
  return true;
}

tagHGCRESULT Connect() {
  DWORD port = 0;
  DWORD size = sizeof port;
  if (ReadValue("Port", REG_DWORD, &port, &size) != ERROR_SUCCESS || port == 0 || port > 65535) {
    return HGC_FAILURE;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return HGC_COMMUNICATION_FAILED;
  DWORD timeoutMs = 30000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return HGC_COMMUNICATION_FAILED;
  }
  g_socket = s;
  std::vector<std::string> reply;
  if (!Exchange("HELLO", &reply)) return HGC_COMMUNICATION_FAILED;
  if (reply[0] != "OK") {
    Disconnect();
    return HGC_FAILURE;
  }
  return HGC_SUCCESS;
}

tagHGCRESULT ReasonOf(const std::vector<std::string>& reply) {
  if (reply.size() > 1 && reply[1] == "not found") return HGC_NOT_FOUND;
  if (reply.size() > 1 && reply[1] == "read-only") return HGC_REFUSED;
  if (reply.size() > 1 && reply[1] == "bad argument") return HGC_INVALID_ARGUMENT;
  return HGC_FAILURE;
}

tagHGCRESULT Query(HGUD_APPID_TYPE appId, int number, const char* keyPath, const char* text2,
                   const char* text3, tagHGCAPPINFO** records, DWORD* count) {
  if (keyPath == nullptr || records == nullptr || count == nullptr || number < 0) {
    return HGC_INVALID_ARGUMENT;
  }
  *records = nullptr;
  *count = 0;
  if (g_socket == INVALID_SOCKET) return HGC_NOT_INITIALIZED;
  std::vector<std::string> reply;
  const std::string request = "QUERY\t" + std::to_string(appId) + "\t" + std::to_string(number) +
                              "\t" + Escape(keyPath) + "\t" + Escape(text2) + "\t" + Escape(text3);
  if (!Exchange(request, &reply)) return HGC_COMMUNICATION_FAILED;
  if (reply[0] != "OK") return ReasonOf(reply);
  if (reply.size() < 2) return HGC_FAILURE;
  const unsigned long n = std::strtoul(reply[1].c_str(), nullptr, 10);
  if (reply.size() != 2 + 2 * n) return HGC_FAILURE;
  // A block even for no record, so that every successful query has one to free.
  auto* block = static_cast<tagHGCAPPINFO*>(std::calloc(n != 0 ? n : 1, sizeof(tagHGCAPPINFO)));
  if (block == nullptr) return HGC_FAILURE;
  for (unsigned long i = 0; i < n; ++i) {
    const std::string& name = reply[2 + 2 * i];
    const std::string& value = reply[3 + 2 * i];
    std::memcpy(block[i].szName, name.data(), name.size() < kNameText ? name.size() : kNameText);
    // A fixed field: a value of 1025 bytes or more fills it without its NUL.
    std::memcpy(block[i].szValue, value.data(),
                value.size() < sizeof block[i].szValue ? value.size() : sizeof block[i].szValue);
  }
  *records = block;
  *count = static_cast<DWORD>(n);
  return HGC_SUCCESS;
}

}  // namespace

extern "C" {

__declspec(dllexport) tagHGCRESULT __cdecl HgcInitialize() {
  Disconnect();
  tagHGCRESULT result = Connect();
  LogCall("HgcInitialize -> " + std::to_string(result));
  return result;
}

__declspec(dllexport) tagHGCRESULT
    __cdecl HgcQueryAppInfo(HGUD_APPID_TYPE appId, int number, const char* keyPath,
                            const char* text2, const char* text3, tagHGCAPPINFO** records,
                            DWORD* count) {
  tagHGCAPPINFO* block = nullptr;
  DWORD n = 0;
  tagHGCRESULT result = Query(appId, number, keyPath, text2, text3, &block, &n);
  if (records != nullptr) *records = block;
  if (count != nullptr) *count = n;
  LogCall("HgcQueryAppInfo " + std::to_string(appId) + "|" + std::to_string(number) + "|" +
          Text(keyPath) + "|" + Text(text2) + "|" + Text(text3) + " -> " + std::to_string(result) +
          " block=" + Pointer(block) + " count=" + std::to_string(n));
  return result;
}

__declspec(dllexport) tagHGCRESULT
    __cdecl HgcModifyAppInfo(HGUD_APPID_TYPE appId, const char* keyPath, const char* text2,
                             const char* text3, const char* text4, const char* value) {
  tagHGCRESULT result = HGC_SUCCESS;
  if (keyPath == nullptr || value == nullptr || std::strlen(value) > kLongestValue) {
    result = HGC_INVALID_ARGUMENT;
  } else if (g_socket == INVALID_SOCKET) {
    result = HGC_NOT_INITIALIZED;
  } else {
    std::vector<std::string> reply;
    const std::string request = "MODIFY\t" + std::to_string(appId) + "\t" + Escape(keyPath) + "\t" +
                                Escape(text2) + "\t" + Escape(text3) + "\t" + Escape(text4) + "\t" +
                                Escape(value);
    if (!Exchange(request, &reply)) {
      result = HGC_COMMUNICATION_FAILED;
    } else if (reply[0] != "OK") {
      result = ReasonOf(reply);
    }
  }
  LogCall("HgcModifyAppInfo " + std::to_string(appId) + "|" + Text(keyPath) + "|" + Text(text2) +
          "|" + Text(text3) + "|" + Text(text4) + "|" + Text(value) + " -> " +
          std::to_string(result));
  return result;
}

__declspec(dllexport) void __cdecl HgcFree(void* block) {
  LogCall("HgcFree block=" + Pointer(block));
  std::free(block);
}

__declspec(dllexport) void __cdecl HgcCleanup() {
  LogCall("HgcCleanup");
  if (g_socket != INVALID_SOCKET) {
    std::vector<std::string> reply;
    Exchange("BYE", &reply);
  }
  Disconnect();
}

}  // extern "C"
