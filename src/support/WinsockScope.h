// Windows Sockets for the core-database client's connections, started for a
// scope and released with it.
#pragma once

// windows.h brings the sockets declarations (winsock.h) that this needs.
#include <windows.h>

#include "os/Sys.h"
#include "support/NoCopy.h"

// The version the core-database client needs.
constexpr WORD kWinsockVersion = MAKEWORD(2, 0);

class WinsockScope : NoCopy {
 public:
  WinsockScope() = default;
  // A scope still started at its end is released silently.
  ~WinsockScope() {
    if (m_started) os::sys.WSACleanup();
  }

  // 0, the code WSAStartup returned, or WSAVERNOTSUPPORTED when it offers
  // another version (started all the same, and released with the scope).
  DWORD Start() {
    WSADATA data = {};
    const int rc = os::sys.WSAStartup(kWinsockVersion, &data);
    if (rc != 0) return static_cast<DWORD>(rc);
    m_started = true;
    return data.wVersion == kWinsockVersion ? 0 : WSAVERNOTSUPPORTED;
  }

  // Releases now, for a caller that reports the release's failure: what
  // WSACleanup returned.
  int Release() {
    m_started = false;
    return os::sys.WSACleanup();
  }
  bool IsStarted() const { return m_started; }

 private:
  bool m_started = false;
};
