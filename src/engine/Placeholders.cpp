// The install folders behind the placeholders of configuration lines.
#include <windows.h>

#include <cstring>

#include "engine/Command.h"
#include "os/Sys.h"
#include "support/ProductRegistry.h"
#include "targets/RemoteUpdateAgent.h"

namespace {

struct Placeholder {
  const char* text;
  InstallDir dir;
};

// In the order they are replaced.
const Placeholder kPlaceholders[] = {
    {"<KORVANIDIR>", kDirKorvani},
    {"<KORVANIINSTDIR>", kDirKorvaniInst},
    {"<UNINSTDIR>", kDirUninst},
    {"<APACHEDIR>", kDirApache},
    {"<TANDORZEPHCDIR>", kDirTandorZephC},
    {"<KCNINSTDIR>", kDirKcnInst},
    {"<QDXDIR>", kDirQdx},
};

const char kQdxKey[] = "SOFTWARE\\Tandor Product\\QDX\\TandorInstQDX";
const char kQdxOlderKey[] = "SOFTWARE\\QDX\\TandorInstQDX";

// A value of the installer's component, current layout first, then the older one.
CString ReadTandorInst(const char* valueName) { return ReadCurrentOrOlder("TandorInst", valueName); }

// "InstPathQDXCLI" of the QDX installer's key; false when neither key opens
// or the value cannot be read.
bool ReadQdxFolder(CString& folder) {
  HKEY key = nullptr;
  if (os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQdxKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
          ERROR_SUCCESS &&
      os::sys.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQdxOlderKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
          ERROR_SUCCESS) {
    return false;
  }
  // One byte more than is read, so the text is terminated even when the
  // stored value is not.
  char value[MAX_PATH + 1] = {};
  DWORD bytes = MAX_PATH;
  LONG rc = os::sys.RegQueryValueExA(key, "InstPathQDXCLI", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  folder = value;
  return true;
}

}  // namespace

void InstallDirs::Resolve() {
  texts[kDirKorvaniInst] = ReadTandorInst("KORVANIINSTDIR");
  texts[kDirKorvani] = ReadTandorInst("KORVANIDIR");
  texts[kDirUninst] = ReadTandorInst("UNINSTDIR");
  texts[kDirApache] = ReadTandorInst("APACHEDIR");

  // A failed look-up leaves "\TandorZephC".
  texts[kDirTandorZephC] = ReadRemoteUpdateFolder() + "\\" + "TandorZephC";

  CTandorProductRegStrR kcn("KORVANI Campus Note", "Cli", "InstallPath");
  texts[kDirKcnInst] = kcn.Value();

  ReadQdxFolder(texts[kDirQdx]);
}

CString InstallDirs::Expand(const CString& line) const {
  CString text = line;
  for (const Placeholder& p : kPlaceholders) {
    const CString& dir = texts[p.dir];
    const size_t length = std::strlen(p.text);
    // Searching on after each inserted folder: a folder that itself holds
    // the placeholder is not expanded again.
    for (size_t at = text.find(p.text); at != CString::npos;
         at = text.find(p.text, at + dir.size())) {
      text.replace(at, length, dir);
    }
  }
  return text;
}

DWORD CCommand::ResolveInstallDirs() {
  m_installDirs.Resolve();
  return 0;
}

CString CCommand::ExpandPlaceholders(const CString& line) const { return m_installDirs.Expand(line); }
