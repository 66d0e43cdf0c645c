// Windows Sockets come with windows.h (winsock.h), which Testbed.h includes.
#include "CoreDb.h"

#include <cstdlib>
#include <stdexcept>

#include "coreservice/WireFields.h"

namespace testbed {

namespace {

// Starts, probes, stops and queries core services for the test bench. StartCoreService launches
// the native program, polls the port file beside the database until HELLO is answered, and stores
// the port in the registry; the entry items take it from there and become PUT and GET requests.
// Each request goes through CoreServiceRequest on a connection of its own. One registry value
// holds the port, so a coreservice item must be applied before the entries meant for it, and a
// later one redirects the entries that follow.
constexpr DWORD kWaitMs = 10000;

std::wstring Utf8ToWide(const std::string& utf8) {
  // MultiByteToWideChar fails for a length of 0, so empty text is answered before the call.
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string PortFile(const std::string& dbPath) { return dbPath + ".port"; }

int ReadPort(const std::string& dbPath) {
  auto text = ReadFileBytes(PortFile(dbPath));
  return text ? std::atoi(text->c_str()) : 0;
}

// A port file can outlive its service, so a port counts only when HELLO is answered with OK.
bool Answers(int port) {
  auto reply = CoreServiceRequest(port, {"HELLO"});
  return reply && (*reply)[0] == "OK";
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int ParseAppId(const Item& item) {
  char* end = nullptr;
  long id = std::strtol(item.fields[0].c_str(), &end, 10);
  // For empty text strtol leaves end at the terminating zero, so *end alone would let it pass as
  // 0.
  if (item.fields[0].empty() || *end != '\0') Fail(item, "application id is not a number");
  return static_cast<int>(id);
}

int PortFor(const Item& item) {
  int port = RegisteredCoreServicePort();
  if (port == 0) Fail(item, "no core service registered: list a coreservice item first");
  return port;
}

// Items --------------------------------------------------------------------

void ApplyCoreService(const Item& item) { StartCoreService(Utf8ToAnsi(item.fields[0])); }

std::string DumpCoreService(const Item& item) {
  int port = ReadPort(Utf8ToAnsi(item.fields[0]));
  bool running = port != 0 && Answers(port);
  return "coreservice " + item.fields[0] + (running ? " (running)" : " (stopped)");
}

void ApplyEntry(const Item& item) {
  PutDbEntry(PortFor(item), ParseAppId(item), Utf8ToAnsi(item.fields[1]),
             Utf8ToAnsi(item.fields[2]));
}

void ApplyUtf7Entry(const Item& item) {
  PutDbEntry(PortFor(item), ParseAppId(item), Utf8ToAnsi(item.fields[1]),
             AnsiToUtf7(Utf8ToAnsi(item.fields[2])));
}

std::string DumpEntryAs(const Item& item, bool utf7) {
  std::string head = item.kind + " " + item.fields[0] + " | " + item.fields[1] + " = ";
  int port = RegisteredCoreServicePort();
  // Stopping a service leaves its port in the registry, so the port is probed before use.
  if (port == 0 || !Answers(port)) return head + "(core service not running)";
  auto value = GetDbEntry(port, ParseAppId(item), Utf8ToAnsi(item.fields[1]));
  if (!value) return head + "(missing)";
  if (!utf7) return head + AnsiToUtf8(*value);
  return head + AnsiToUtf8(Utf7ToAnsi(*value)) + " (UTF-7 " + *value + ")";
}

std::string DumpEntry(const Item& item) { return DumpEntryAs(item, false); }
std::string DumpUtf7Entry(const Item& item) { return DumpEntryAs(item, true); }

ItemKind kCoreServiceKind("coreservice", 1, ApplyCoreService, DumpCoreService);
ItemKind kEntryKind("dbentry", 3, ApplyEntry, DumpEntry);
ItemKind kUtf7EntryKind("dbentry_utf7", 3, ApplyUtf7Entry, DumpUtf7Entry);

}  // namespace

std::string CoreServiceProgram() {
  const char* env = std::getenv("HS_CORESERVICE");
  if (env != nullptr && *env != '\0') return env;
  return SuiteDir() + "\\hs-coreservice";
}

std::string UnixPath(const std::string& windowsPath) {
  using UnixFileNameFn = char*(CDECL*)(const wchar_t*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto toUnix = reinterpret_cast<UnixFileNameFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  // Wine exports this function and Windows itself does not; there the result is an empty path,
  // which StartCoreService refuses.
  if (toUnix == nullptr) return std::string();
  std::wstring wide = Utf8ToWide(AnsiToUtf8(windowsPath));
  char* unixPath = toUnix(wide.c_str());
  if (unixPath == nullptr) return std::string();
  std::string out = unixPath;
  // Wine allocates the returned string on the process heap and leaves freeing it to the caller.
  HeapFree(GetProcessHeap(), 0, unixPath);
  return out;
}

bool StartUnixProgram(const std::string& commandLine) {
  std::wstring line = Utf8ToWide(commandLine);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, hence the mutable wstring. Success means only
  // that the program was started; StartCoreService finds out whether it answers.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
  return true;
}

int StartCoreService(const std::string& dbPath, const std::string& program, int idleExitSeconds) {
  const std::string folder = ParentFolder(dbPath);
  if (!folder.empty()) MakeDirectories(folder);
  int port = ReadPort(dbPath);
  // A service that already answers is kept as it is, so program and idleExitSeconds have no effect
  // then.
  if (port != 0 && Answers(port)) {
    RegisterCoreServicePort(port);
    return port;
  }
  // Removes what a dead service left behind; otherwise the loop below would probe the old port
  // until the new file replaced it.
  DeleteFileA(PortFile(dbPath).c_str());

  const std::string unixDb = UnixPath(dbPath);
  const std::string unixPort = UnixPath(PortFile(dbPath));
  const std::string unixLog = UnixPath(dbPath + ".log");
  if (unixDb.empty() || unixPort.empty())
    throw std::runtime_error("no build-machine path for " + dbPath);
  const std::string line = "\"" + AnsiToUtf8(program) + "\" --db \"" + unixDb +
                           "\" --port-file \"" + unixPort + "\" --log \"" + unixLog +
                           "\" --idle-exit " + std::to_string(idleExitSeconds);
  if (!StartUnixProgram(line)) {
    throw std::runtime_error("cannot start " + program + " (" + std::to_string(GetLastError()) +
                             ")");
  }
  // 500 turns of 20 ms make 10 s of sleep; the time the probes take comes on top.
  for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
    port = ReadPort(dbPath);
    if (port != 0 && Answers(port)) {
      RegisterCoreServicePort(port);
      return port;
    }
    Sleep(20);
  }
  throw std::runtime_error("the core service for " + dbPath + " did not answer within 10 s");
}

void StopCoreService(const std::string& dbPath) {
  const int port = ReadPort(dbPath);
  if (port == 0) return;
  auto reply = CoreServiceRequest(port, {"SHUTDOWN"});
  if (!reply) {
    // Without this the file would go on naming a port where no core service replies.
    DeleteFileA(PortFile(dbPath).c_str());  // left by a service that is gone
    return;
  }
  // The service removes the file after closing its database, so returning here means that the
  // database is no longer in use by it.
  for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
    if (!Exists(PortFile(dbPath))) return;
    Sleep(20);
  }
  throw std::runtime_error("the core service for " + dbPath + " did not stop within 10 s");
}

void StopCoreServices(const Machine& machine) {
  for (const Item& item : machine.Items()) {
    if (item.kind == "coreservice") StopCoreService(Utf8ToAnsi(item.fields[0]));
  }
}

void RegisterCoreServicePort(int port) {
  LONG rc = SetRegDword(ParseRegPath(kCoreServiceClientKey), "Port", static_cast<DWORD>(port));
  if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot register the core service port");
}

int RegisteredCoreServicePort() {
  auto data = ReadRegValue(ParseRegPath(kCoreServiceClientKey), "Port");
  // The size test keeps the memcpy below within one DWORD. A missing value or one of another type
  // reads as 0, which callers take as no port registered.
  if (!data || data->type != REG_DWORD || data->bytes.size() != sizeof(DWORD)) return 0;
  DWORD port = 0;
  memcpy(&port, data->bytes.data(), sizeof port);
  return static_cast<int>(port);
}

// Gives the fields of the reply, at least one, and does so for an ERR reply too, so callers test
// the first. nullopt means that no usable line came: no connection, a timeout, an early close or a
// bad escape.
std::optional<std::vector<std::string>> CoreServiceRequest(int port,
                                                           const std::vector<std::string>& fields) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
  std::optional<std::vector<std::string>> reply;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    // Limits each recv to 10 s; a timeout makes it return -1, which ends the loop below without an
    // LF.
    DWORD timeout = kWaitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string line = wire::JoinFields(fields) + "\n";
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size())) {
      std::string received;
      char chunk[4096];
      int n;
      // TCP may deliver the reply in pieces, so chunks are gathered until an LF has arrived.
      while (received.find('\n') == std::string::npos &&
             (n = recv(s, chunk, sizeof chunk, 0)) > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
      }
      std::size_t newline = received.find('\n');
      if (newline != std::string::npos) reply = wire::SplitFields(received.substr(0, newline));
    }
    closesocket(s);
  }
  WSACleanup();
  return reply;
}

void PutDbEntry(int port, int appId, const std::string& keyPath, const std::string& value,
                const std::string& flags) {
  // Empty flags still travel as a field: PUT, 7, K, V and an empty text make a line ending in TAB,
  // which the service splits into the five fields it demands. Flags stored earlier are then
  // cleared.
  auto reply = CoreServiceRequest(port, {"PUT", std::to_string(appId), keyPath, value, flags});
  if (!reply || (*reply)[0] != "OK") {
    throw std::runtime_error("cannot store core database entry " + std::to_string(appId) + " " +
                             keyPath);
  }
}

std::optional<std::string> GetDbEntry(int port, int appId, const std::string& keyPath) {
  auto reply = CoreServiceRequest(port, {"GET", std::to_string(appId), keyPath});
  // An absent entry and a failed request both give nullopt. The value is the second field; the
  // flags behind it are dropped.
  if (!reply || (*reply)[0] != "OK" || reply->size() < 2) return std::nullopt;
  return (*reply)[1];
}

// Goes from code page 932 to UTF-8 and on to code page 65000, which is UTF-7. A plus sign changes
// on the way: a+b becomes a+-b.
std::string AnsiToUtf7(const std::string& ansi) { return Utf8ToAnsi(AnsiToUtf8(ansi, 932), 65000); }

// The same two steps backwards, so a+-b reads as a+b again.
std::string Utf7ToAnsi(const std::string& utf7) { return Utf8ToAnsi(AnsiToUtf8(utf7, 65000), 932); }

}  // namespace testbed
