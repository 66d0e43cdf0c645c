// The suite's core database on a test machine: starts and stops the core
// service (suite/coreservice, a program of the build machine that Wine runs
// outside the prefix), tells RIVazIV.dll where it listens, and seeds and reads
// entries. The protocol is in suite/coreservice/PROTOCOL.md.
//
// Machine description items:
//
//   coreservice C:\KORVANI\CoreDb\core.db
//   dbentry 9 | Setting/ServerName | KVSERVER01:8080
//   dbentry_utf7 22 | SYSTEM/SHAREFLDR/PATH | \\KVSERVER01\share\dir
//
// "coreservice" starts the service for that database file (unless one runs
// for it already) and registers its port; list it before the entries.
// "dbentry" stores its value as it is (code page 932); "dbentry_utf7" is
// written in plain text and stored in UTF-7, and its dump shows both forms.
// The service stops on StopCoreServices (or "hs-coreservice --stop
// --port-file <database>.port" from the build machine), and by itself after
// 15 minutes without a connection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"

namespace testbed {

// The registry key where RIVazIV.dll finds the service (HKLM, 32-bit view).
constexpr char kCoreServiceClientKey[] = "HKLM32\\SOFTWARE\\Tandor Product\\HGC\\Client";

// The service program: HS_CORESERVICE, else "hs-coreservice" in SuiteDir().
std::string CoreServiceProgram();

// The build machine's path of a Windows path, or "" when Wine cannot tell.
std::string UnixPath(const std::string& windowsPath);

// Starts a program of the build machine. Wine gives no handle for it, so it
// can be neither waited for nor ended from here. False when not started.
bool StartUnixProgram(const std::string& commandLine);

// Starts the service for the database `dbPath` (a Windows path; its folder is
// made) on a free loopback port, or finds the one already running for it;
// registers the port for RIVazIV.dll and returns it. Throws
// std::runtime_error when the service does not answer within 10 seconds.
int StartCoreService(const std::string& dbPath, const std::string& program = CoreServiceProgram(),
                     int idleExitSeconds = 900);

// Stops the service of `dbPath` and waits until it has gone; nothing when none
// runs. Throws std::runtime_error when it does not stop within 10 seconds.
void StopCoreService(const std::string& dbPath);

// Stops the service of every "coreservice" item of the machine.
void StopCoreServices(const Machine& machine);

// Writes the port where RIVazIV.dll looks for the service.
void RegisterCoreServicePort(int port);
// The registered port, or 0.
int RegisteredCoreServicePort();

// One request to the service: fields out, reply fields back (escaping done
// here). nullopt when the service cannot be reached.
std::optional<std::vector<std::string>> CoreServiceRequest(int port,
                                                           const std::vector<std::string>& fields);

// Entries (texts in code page 932). Put throws std::runtime_error on failure.
void PutDbEntry(int port, int appId, const std::string& keyPath, const std::string& value,
                const std::string& flags = "");
std::optional<std::string> GetDbEntry(int port, int appId, const std::string& keyPath);

// UTF-7 (code page 65000) and code page 932 through the platform's converters.
std::string AnsiToUtf7(const std::string& ansi);
std::string Utf7ToAnsi(const std::string& utf7);

}  // namespace testbed
