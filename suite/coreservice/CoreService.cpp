// Stand-in for the suite's core service: owns the core database and answers
// the client library RIVazIV.dll over loopback TCP (see PROTOCOL.md).
//
// A native Linux program (SQLite through libsqlite3). Started by the test
// bench or the demo, usually from inside Wine:
//
//   hs-coreservice --db FILE --port-file FILE [--port N] [--idle-exit SECONDS] [--log FILE]
//   hs-coreservice --stop --port-file FILE
//
// It listens on 127.0.0.1 only, on the given port or a free one that the
// kernel picks, and writes the port number to the port file once it accepts
// connections; it removes that file as the very last step of stopping. It
// stops on the SHUTDOWN request, on SIGTERM or SIGINT, or after --idle-exit
// seconds without any connection (default 900), so that a test that died
// never leaves it behind for long.
//
// Entries live in the table appinfo (app_id, key_path, value, flags, changed).
// Key paths and values travel as code page 932 bytes; they are stored as
// UTF-8 text so that a person can read them with the sqlite3 shell, or as the
// raw bytes (a BLOB) when they do not survive the conversion both ways.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WireFields.h"

namespace {

// Serves a small SQLite table to loopback clients, one thread per connection. The main thread
// reads the options, detaches, opens the database, listens and publishes the port, then loops over
// accepting, reaping and the idle check. Each connection thread cuts its input into lines, lets
// Handle turn the unescaped fields into one reply line, and marks itself done for the main thread
// to join. The threads share the database behind its mutex, an atomic stop flag and the time of
// last activity. Stopping has a fixed order: listener, threads, database, port file.
constexpr size_t kMaxLine = 1 << 20;  // longest request line accepted
constexpr char kWireCodePage[] = "CP932";

struct Options {
  std::string db;
  std::string portFile;
  std::string log;
  int port = 0;
  // Zero or a negative number turns the idle exit off.
  int idleExitSeconds = 900;
  bool stop = false;
};

std::atomic<bool> g_stopping{false};
std::mutex g_logMutex;
// Log writes nothing while this is empty. Detach sets it before the first connection thread
// starts, so the threads read it without a lock.
std::string g_logPath;

// Opens and closes the file for each line. The mutex keeps lines of different threads apart and
// also covers localtime, which returns a shared buffer.
void Log(const std::string& line) {
  if (g_logPath.empty()) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  FILE* f = std::fopen(g_logPath.c_str(), "a");
  if (f == nullptr) return;
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(f, "%s %s\n", stamp, line.c_str());
  std::fclose(f);
}

// Takes a whole decimal number of at most 11 characters, enough for -2147483648. For "12x" strtol
// stops at the x, so *end is not the terminating zero and the result is nullopt.
std::optional<long> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// Code pages ----------------------------------------------------------------

std::optional<std::string> Convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four bytes for each input byte plus 16 leave room in both directions: a one-byte half-width
  // katakana of code page 932 becomes three bytes of UTF-8.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = &out[0];
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // iconv gives -1 for an invalid or cut-off sequence, so a text that converts only in part yields
  // nullopt, not a shortened string.
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Binds a wire text: UTF-8 text when it converts both ways unchanged, else the bytes.
void BindWireText(sqlite3_stmt* st, int index, const std::string& wire) {
  std::optional<std::string> utf8 = Convert(wire, kWireCodePage, "UTF-8");
  // Code page 932 has more than one byte pair for some characters, so a pair can come back as a
  // different one; only the comparison shows that. The choice depends on the bytes alone, so equal
  // keys are bound with the same type. SQLite treats a text and a BLOB as unequal, and a key bound
  // the other way would miss its row.
  if (utf8 && Convert(*utf8, "UTF-8", kWireCodePage) == wire) {
    sqlite3_bind_text(st, index, utf8->data(), static_cast<int>(utf8->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_blob(st, index, wire.data(), static_cast<int>(wire.size()), SQLITE_TRANSIENT);
  }
}

// A stored column as wire text; nullopt when a text has no code page 932 form.
std::optional<std::string> ColumnWireText(sqlite3_stmt* st, int column) {
  // The data is fetched before its length, the order SQLite asks for. A zero-length BLOB comes
  // back as a null pointer and becomes an empty string.
  const char* data = static_cast<const char*>(sqlite3_column_blob(st, column));
  std::string bytes(data != nullptr ? data : "",
                    static_cast<size_t>(sqlite3_column_bytes(st, column)));
  if (sqlite3_column_type(st, column) == SQLITE_BLOB) return bytes;
  return Convert(bytes, "UTF-8", kWireCodePage);
}

// The database ----------------------------------------------------------------

class Database {
 public:
  bool Open(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      return false;
    }
    // Waits up to 5 s for a lock held by another program, such as the sqlite3 shell, before a
    // statement fails.
    sqlite3_busy_timeout(db_, 5000);
    // key_path and value have no declared type, so SQLite keeps text and BLOB as they were bound.
    // The ON CONFLICT clauses in Put need this primary key.
    return Exec(
        "CREATE TABLE IF NOT EXISTS appinfo ("
        " app_id INTEGER NOT NULL,"
        " key_path NOT NULL,"
        " value NOT NULL,"
        " flags TEXT NOT NULL DEFAULT '',"
        " changed TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
        " PRIMARY KEY (app_id, key_path))");
  }
  // sqlite3_close refuses while a statement is open, which is why Get, Put and Delete finalize
  // theirs before they return.
  void Close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  struct Entry {
    std::string value;
    std::string flags;
  };
  enum class Found { kYes, kNo, kError };

  // Holds the mutex from prepare to finalize, so threads take turns on the one connection. The
  // entry is filled only for kYes; a stored text that has no wire form counts as an error, not as
  // missing.
  Found Get(long appId, const std::string& key, Entry* entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* st =
        Prepare("SELECT value, flags FROM appinfo WHERE app_id = ?1 AND key_path = ?2");
    if (st == nullptr) return Found::kError;
    sqlite3_bind_int64(st, 1, appId);
    BindWireText(st, 2, key);
    Found found = Found::kNo;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      std::optional<std::string> value = ColumnWireText(st, 0);
      const unsigned char* flags = sqlite3_column_text(st, 1);
      if (value) {
        entry->value = *value;
        entry->flags = flags != nullptr ? reinterpret_cast<const char*>(flags) : "";
        found = Found::kYes;
      } else {
        found = Found::kError;
      }
    } else if (rc != SQLITE_DONE) {
      found = Found::kError;
    }
    sqlite3_finalize(st);
    return found;
  }

  // Writes the value; flags are replaced only when `flags` is given.
  bool Put(long appId, const std::string& key, const std::string& value,
           const std::optional<std::string>& flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The short statement leaves the flags column out, so a new row gets the default empty text.
    // An empty flags string still counts as given and clears the old flags. The time of change is
    // set explicitly on conflict, because a column default applies only to inserts.
    sqlite3_stmt* st = Prepare(
        flags ? "INSERT INTO appinfo (app_id, key_path, value, flags) VALUES (?1, ?2, ?3, ?4)"
                " ON CONFLICT (app_id, key_path) DO UPDATE SET value = excluded.value,"
                " flags = excluded.flags, changed = datetime('now','localtime')"
              : "INSERT INTO appinfo (app_id, key_path, value) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (app_id, key_path) DO UPDATE SET value = excluded.value,"
                " changed = datetime('now','localtime')");
    if (st == nullptr) return false;
    sqlite3_bind_int64(st, 1, appId);
    BindWireText(st, 2, key);
    BindWireText(st, 3, value);
    if (flags)
      sqlite3_bind_text(st, 4, flags->data(), static_cast<int>(flags->size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
  }

  // True means that the statement ran, not that a row was there: deleting an absent key also ends
  // in SQLITE_DONE.
  bool Delete(long appId, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* st = Prepare("DELETE FROM appinfo WHERE app_id = ?1 AND key_path = ?2");
    if (st == nullptr) return false;
    sqlite3_bind_int64(st, 1, appId);
    BindWireText(st, 2, key);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
  }

 private:
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
    return st;
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

Database g_db;

// Compares whole items of a comma-separated list. For "readonly,norecord" and norecord, the first
// turn compares characters 0 to 7 and fails, start moves to 9, and the rest matches. An item that
// merely begins with the flag does not match.
bool HasFlag(const std::string& flags, const char* flag) {
  size_t start = 0;
  while (start <= flags.size()) {
    size_t comma = flags.find(',', start);
    if (flags.compare(start, comma == std::string::npos ? std::string::npos : comma - start,
                      flag) == 0) {
      return true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// Requests ------------------------------------------------------------------

struct Reply {
  std::string line;
  bool close = false;
};

std::string Err(const char* reason) { return std::string("ERR\t") + reason; }

// The error reply for an entry that was not read, or none when it was.
std::optional<std::string> Missing(Database::Found found) {
  switch (found) {
    case Database::Found::kNo:
      return Err("not found");
    case Database::Found::kError:
      return Err("database error");
    case Database::Found::kYes:
      break;
  }
  return std::nullopt;
}

// Tests the verb together with the exact number of fields, so a known verb with a field too many
// or too few falls through to "unknown request". f[0] exists even for an empty line, because
// SplitFields starts with one field.
Reply Handle(const std::vector<std::string>& f) {
  const std::string& verb = f[0];
  auto want = [&](size_t n) { return f.size() == n; };
  const std::optional<long> parsedAppId = f.size() > 1 ? ParseNumber(f[1]) : std::nullopt;
  const bool haveAppId = parsedAppId.has_value();
  // A bad number also gives 0 here, so each verb that uses appId tests haveAppId first.
  const long appId = parsedAppId.value_or(0);

  if (verb == "HELLO" && want(1)) return {"OK\tHGC-STANDIN 1"};
  if (verb == "BYE" && want(1)) return {"OK", true};
  if (verb == "SHUTDOWN" && want(1)) {
    // Only raises the flag; the main loop sees it on its next turn and does the stopping.
    g_stopping = true;
    return {"OK", true};
  }
  if (verb == "QUERY" && want(6)) {
    std::optional<long> number = ParseNumber(f[2]);
    if (!haveAppId || !number || *number < 0) return {Err("bad argument")};
    Database::Entry entry;
    if (std::optional<std::string> missing = Missing(g_db.Get(appId, f[3], &entry))) return {*missing};
    // The entry exists but is answered with 0. After a PUT of application 7, key K, value V and
    // flags norecord, GET returns V and norecord while QUERY returns OK and 0. Without the flag
    // QUERY returns OK, 1, K and V.
    if (HasFlag(entry.flags, "norecord")) return {"OK\t0"};
    return {"OK\t1\t" + wire::EscapeField(f[3]) + "\t" + wire::EscapeField(entry.value)};
  }
  if (verb == "MODIFY" && want(7)) {
    if (!haveAppId) return {Err("bad argument")};
    Database::Entry entry;
    Database::Found found = g_db.Get(appId, f[2], &entry);
    if (found == Database::Found::kError) return {Err("database error")};
    // Only an existing entry can be read-only; a missing one is created by the Put below with
    // empty flags.
    if (found == Database::Found::kYes && HasFlag(entry.flags, "readonly"))
      return {Err("read-only")};
    return {g_db.Put(appId, f[2], f[6], std::nullopt) ? "OK" : Err("database error")};
  }
  if (verb == "PUT" && want(5)) {
    if (!haveAppId) return {Err("bad argument")};
    // Unlike MODIFY, this replaces the flags as well and does not look at readonly, so it can set
    // or lift that protection.
    return {g_db.Put(appId, f[2], f[3], f[4]) ? "OK" : Err("database error")};
  }
  if (verb == "GET" && want(3)) {
    if (!haveAppId) return {Err("bad argument")};
    Database::Entry entry;
    if (std::optional<std::string> missing = Missing(g_db.Get(appId, f[2], &entry))) return {*missing};
    return {"OK\t" + wire::EscapeField(entry.value) + "\t" + wire::EscapeField(entry.flags)};
  }
  if (verb == "DELETE" && want(3)) {
    if (!haveAppId) return {Err("bad argument")};
    return {g_db.Delete(appId, f[2]) ? "OK" : Err("database error")};
  }
  return {Err("unknown request")};
}

// send may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Connections -----------------------------------------------------------------

struct Connection {
  // Stays open until Reap has joined the thread, so the kernel cannot give the number to a new
  // connection while Reap may still call shutdown on it.
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

// Serve must not take this mutex: Reap holds it while joining, and the two would wait for each
// other.
std::mutex g_connMutex;
std::vector<Connection*> g_connections;
std::atomic<long long> g_lastActivity{0};

// The steady clock keeps the idle time right when the system time is changed.
long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Receives until the buffer holds an LF, then handles one line per turn. Bytes behind the LF stay
// in the buffer, so requests sent together are answered in order: HELLO and BYE in one chunk give
// two replies without a second recv.
void Serve(Connection* conn) {
  std::string buffer;
  char chunk[4096];
  bool open = true;
  while (open) {
    size_t nl = buffer.find('\n');
    if (nl == std::string::npos) {
      if (buffer.size() > kMaxLine) {
        SendAll(conn->fd, Err("line too long") + "\n");
        break;
      }
      ssize_t n = recv(conn->fd, chunk, sizeof chunk, 0);
      // 0 means that the peer closed or that Reap shut the socket down; an unfinished line is
      // dropped.
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    g_lastActivity = NowSeconds();
    std::optional<std::vector<std::string>> fields = wire::SplitFields(line);
    Reply reply = fields ? Handle(*fields) : Reply{Err("bad escape")};
    Log(line.substr(0, 200) + " -> " + reply.line.substr(0, 200));
    if (!SendAll(conn->fd, reply.line + "\n") || reply.close) open = false;
  }
  // Tells the peer at once that the connection is over, since the descriptor is closed only later,
  // in Reap.
  shutdown(conn->fd, SHUT_RDWR);
  g_lastActivity = NowSeconds();
  conn->done = true;
}

// Joins finished connections; with `all`, ends and joins every one.
void Reap(bool all) {
  std::lock_guard<std::mutex> lock(g_connMutex);
  for (auto it = g_connections.begin(); it != g_connections.end();) {
    Connection* c = *it;
    // Wakes a thread that is blocked in recv; without this the join would last until the peer
    // closed.
    if (all && !c->done) shutdown(c->fd, SHUT_RDWR);
    if (all || c->done) {
      c->thread.join();
      close(c->fd);
      delete c;
      it = g_connections.erase(it);
    } else {
      ++it;
    }
  }
}

size_t ActiveConnections() {
  std::lock_guard<std::mutex> lock(g_connMutex);
  return g_connections.size();
}

// Start and stop --------------------------------------------------------------

void OnSignal(int) { g_stopping = true; }

// Leaves the starter's terminal, pipes and descriptors behind, so that whoever
// waits for the starter's output is never held by this process.
void Detach(const std::string& logPath) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // If a standard descriptor was closed at the start, open may return 0, 1 or 2, and closing
    // that would undo the redirection.
    if (null > 2) close(null);
  }
  // Closes whatever it finds, so Detach must run before the database and the listener are opened.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  g_logPath = logPath;
}

// Renaming a finished temporary file means that a starter polling the path does not read a
// half-written number.
bool WritePortFile(const std::string& path, int port) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%d\n", port);
  bool ok = std::fclose(f) == 0;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

std::optional<int> ReadPortFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  int port = 0;
  bool ok = std::fscanf(f, "%d", &port) == 1;
  std::fclose(f);
  if (!ok || port <= 0 || port > 65535) return std::nullopt;
  return port;
}

// A missing port file counts as stopped and gives 0. Otherwise the function sends SHUTDOWN and
// waits for the file to vanish, because its removal, not the reply, shows that the database is
// closed.
int StopRunning(const Options& o) {
  std::optional<int> port = ReadPortFile(o.portFile);
  if (!port) {
    std::fprintf(stderr, "hs-coreservice: not running (no port file)\n");
    return 0;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(*port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    std::fprintf(stderr, "hs-coreservice: nothing answers on port %d\n", *port);
    return 1;
  }
  SendAll(fd, "SHUTDOWN\n");
  char reply[64];
  (void)recv(fd, reply, sizeof reply, 0);
  close(fd);
  // 200 turns of 50 ms make the 10 s named in the message.
  for (int i = 0; i < 200; ++i) {
    struct stat st;
    if (stat(o.portFile.c_str(), &st) != 0) return 0;
    usleep(50 * 1000);
  }
  std::fprintf(stderr, "hs-coreservice: did not stop within 10 s\n");
  return 1;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it. With none left it gives null, so the option's
    // branch fails, no later one matches and the command line is refused.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--stop") {
      o->stop = true;
    } else if (a == "--db" && (v = value())) {
      o->db = v;
    } else if (a == "--port-file" && (v = value())) {
      o->portFile = v;
    } else if (a == "--log" && (v = value())) {
      o->log = v;
    } else if (a == "--port" && (v = value())) {
      o->port = std::atoi(v);
    } else if (a == "--idle-exit" && (v = value())) {
      o->idleExitSeconds = std::atoi(v);
    } else {
      return false;
    }
  }
  if (o->portFile.empty()) return false;
  return o->stop || !o->db.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(
        stderr,
        "usage: hs-coreservice --db FILE --port-file FILE [--port N] [--idle-exit S] [--log FILE]\n"
        "       hs-coreservice --stop --port-file FILE\n");
    return 2;
  }
  if (o.stop) return StopRunning(o);

  // Messages up to here reach the starter's stderr; later ones go only to the log.
  Detach(o.log);
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  signal(SIGPIPE, SIG_IGN);

  if (!g_db.Open(o.db)) {
    Log("cannot open " + o.db);
    return 1;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a fixed port be bound again while connections of an earlier run are still in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // getsockname puts the bound port into addr, which is needed when port 0 left the choice to the
  // kernel.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Log("cannot listen: " + std::string(std::strerror(errno)));
    g_db.Close();
    return 1;
  }
  const int port = ntohs(addr.sin_port);
  // Comes after listen, so a client that reads the file can connect at once and is queued until
  // the loop accepts it.
  if (!WritePortFile(o.portFile, port)) {
    Log("cannot write " + o.portFile);
    g_db.Close();
    return 1;
  }
  Log("listening on 127.0.0.1:" + std::to_string(port) + ", database " + o.db);

  g_lastActivity = NowSeconds();
  while (!g_stopping) {
    pollfd p{listener, POLLIN, 0};
    // The 200 ms limit bounds how long a stop request or the idle check waits. A signal makes poll
    // return -1, and the loop then looks at g_stopping again.
    int ready = poll(&p, 1, 200);
    Reap(false);
    if (ready > 0 && (p.revents & POLLIN)) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        g_lastActivity = NowSeconds();
        auto* conn = new Connection;
        conn->fd = fd;
        std::lock_guard<std::mutex> lock(g_connMutex);
        g_connections.push_back(conn);
        conn->thread = std::thread(Serve, conn);
      }
    }
    // Reap has run in this turn, so finished connections no longer count. With the default of 900,
    // a last connection ending at second 100 lets the service stop from second 1000 on.
    if (o.idleExitSeconds > 0 && ActiveConnections() == 0 &&
        NowSeconds() - g_lastActivity >= o.idleExitSeconds) {
      Log("idle, stopping");
      break;
    }
  }
  close(listener);
  // The threads use g_db, so they are joined before it closes.
  Reap(true);
  g_db.Close();
  Log("stopped");
  // Whoever waits for the stop takes the missing file as the sign that the database is closed.
  std::remove(o.portFile.c_str());
  return 0;
}
