// The audit's file part: INI files, shortcuts and httpd.conf below the
// suite's folders, shortcuts on the desktops and in the start menus, and the
// files that the configuration names.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audit/AuditPlaces.h"
#include "engine/MemIniFile.h"
#include "engine/ReportWords.h"
#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/Journal.h"
#include "support/CodePage.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/WholeFile.h"
#include "targets/HttpdLines.h"
#include "targets/ShellLink.h"

namespace audit {

namespace {

enum class FileKind { kIni, kShortcut, kConf };

constexpr char kIniSuffix[] = ".ini";
constexpr char kShortcutSuffix[] = ".lnk";
constexpr char kWebServerConf[] = "httpd.conf";
constexpr char kFolderKind[] = "FOLDER";
// The largest INI file or httpd.conf the audit reads: far beyond any real one.
// A larger file is listed as unreadable (ERROR_FILE_TOO_LARGE), never read.
constexpr DWORD kLargestAuditedFile = 32 << 20;
// Shortcuts are looked for on the desktops' top level, and in every folder of the start menus.
const int kDesktops[] = {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY};
const int kStartMenus[] = {CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU};
// "C:" or "C:\": a whole drive is no install folder.
constexpr std::size_t kLongestDriveRoot = 3;

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && mbcs::EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool KindOfName(const std::string& name, FileKind& kind) {
  if (EndsWithNoCase(name, kIniSuffix)) {
    kind = FileKind::kIni;
  } else if (EndsWithNoCase(name, kShortcutSuffix)) {
    kind = FileKind::kShortcut;
  } else if (mbcs::EqualNoCase(name, kWebServerConf)) {
    kind = FileKind::kConf;
  } else {
    return false;
  }
  return true;
}

bool KindOfConfigured(const std::string& configKind, FileKind& kind) {
  if (configKind == "INI") {
    kind = FileKind::kIni;
  } else if (configKind == "CONF") {
    kind = FileKind::kConf;
  } else if (configKind == "SHORTCUT") {
    kind = FileKind::kShortcut;
  } else {
    return false;
  }
  return true;
}

// A folder below `folder`, or `folder` itself, compared as folded texts with a closing backslash.
bool IsWithin(const std::string& folder, const std::string& outer) {
  const std::string inner = mbcs::ToLower(mbcs::AddBackslash(folder));
  const std::string prefix = mbcs::ToLower(mbcs::AddBackslash(outer));
  return inner.compare(0, prefix.size(), prefix) == 0;
}

// The files to read, each once, in the order of their paths.
class FileList {
 public:
  explicit FileList(Findings& findings) : m_findings(findings) {}

  void Add(const std::string& path, FileKind kind) { m_files.emplace(mbcs::ToLower(path), File{path, kind}); }

  // Every file of a kind below `folder`; with `shortcutsOnly` only the shortcuts.
  void Walk(const std::string& folder, bool recursive, bool shortcutsOnly) {
    WIN32_FIND_DATAA found;
    const std::string base = mbcs::AddBackslash(folder);
    HANDLE search = os::sys.FindFirstFileA((base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (!IsNotFoundError(error) && error != ERROR_NO_MORE_FILES) m_findings.Fail(folder, kFolderKind, "", error);
      return;
    }
    std::vector<std::string> subFolders;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A junction may lead back up the tree. The undo journals beside the
        // log hold copies of old files, which no program of the suite reads.
        const bool journals = mbcs::EqualNoCase(name, kJournalRootName);
        if (recursive && !journals && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          subFolders.push_back(base + name);
        }
        continue;
      }
      FileKind kind;
      if (KindOfName(name, kind) && (!shortcutsOnly || kind == FileKind::kShortcut)) Add(base + name, kind);
    } while (os::sys.FindNextFileA(search, &found));
    const DWORD end = GetLastError();
    os::sys.FindClose(search);
    if (end != ERROR_NO_MORE_FILES) m_findings.Fail(folder, kFolderKind, "", end);
    for (const std::string& subFolder : subFolders) Walk(subFolder, recursive, shortcutsOnly);
  }

  struct File {
    std::string path;
    FileKind kind;
  };
  const std::map<std::string, File>& Files() const { return m_files; }

 private:
  Findings& m_findings;
  std::map<std::string, File> m_files;  // by folded path
};

// The install folders, without empty ones, whole drives and folders inside another one.
std::vector<std::string> OutermostFolders(std::vector<std::string> folders) {
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string& f) { return f.size() <= kLongestDriveRoot; }),
                folders.end());
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::vector<std::string> outermost;
  for (const std::string& folder : folders) {
    const bool inner = std::any_of(outermost.begin(), outermost.end(),
                                   [&](const std::string& outer) { return IsWithin(folder, outer); });
    if (!inner) outermost.push_back(folder);
  }
  return outermost;
}

std::string ShellFolder(int csidl) {
  char path[MAX_PATH + 1] = {};
  if (os::sys.SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return std::string();
  return path;
}

void ReadIni(const std::string& path, const ConfiguredPlaces& configured, Findings& findings) {
  std::string bytes;
  if (const DWORD error = ReadWholeFile(path, bytes, kLargestAuditedFile)) return findings.Fail(path, "INI", "", error);
  CMemIniFile ini;
  ini.LoadFromMemory(bytes.data(), bytes.size());
  for (const CMemIniFile::Section& section : ini.GetSections()) {
    const std::string name(section.name);
    for (const CMemIniFile::Entry& entry : section.entries) {
      const std::string key(entry.key);
      findings.Check(path, "INI", "[" + name + "] " + key, std::string(entry.value),
                     configured.NamesIniKey(path, name, key));
    }
  }
}

// The host of a UNC path ("\\host\share..."), or "".
std::string UncHost(const std::string& text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return std::string();
  const std::string rest = text.substr(2);
  const std::size_t end = mbcs::Find(rest, "\\");
  return end == std::string::npos ? rest : rest.substr(0, end);
}

// A shortcut line puts the new server into every text that is a UNC path, as its host.
void ReadShortcut(const std::string& path, const ConfiguredPlaces& configured, Findings& findings) {
  ShortcutInfo info;
  const HRESULT hr = ReadShellLink(path.c_str(), info);
  if (FAILED(hr)) return findings.Fail(path, "SHORTCUT", "", static_cast<DWORD>(hr));
  const bool named = configured.NamesShortcut(path);
  for (int i = 0; i < kLinkTextCount; ++i) {
    const std::string text = codepage::ForLog(info.texts[i]);
    const bool covered = named && mbcs::EqualNoCase(UncHost(text), findings.Name());
    findings.Check(path, "SHORTCUT", words::LinkTextLocation(i), text, covered);
  }
}

// A CONF line rewrites every top-level line of its directive.
void ReadConf(const std::string& path, const ConfiguredPlaces& configured, Findings& findings) {
  std::string bytes;
  if (const DWORD error = ReadWholeFile(path, bytes, kLargestAuditedFile)) return findings.Fail(path, "CONF", "", error);
  httpd::MemoryPieceSource source(bytes);
  std::vector<httpd::TopLevelMatcher> matchers;
  for (const std::string& directive : configured.ConfDirectives(path)) matchers.emplace_back(directive);
  std::uint32_t position = 0;
  std::string line;
  for (int number = 1; httpd::ReadLine(source, position, line) == httpd::kOk; ++number) {
    std::string trimmed = line;
    httpd::Trim(trimmed);
    bool covered = false;
    for (httpd::TopLevelMatcher& matcher : matchers) covered = matcher.Matches(trimmed) || covered;
    findings.Check(path, "CONF", words::ConfLineLocation(number), trimmed, covered);
  }
}

}  // namespace

void AuditFiles(const std::vector<std::string>& folders, const ConfiguredPlaces& configured, Findings& findings) {
  FileList files(findings);
  std::vector<std::string> suiteFolders = folders;
  for (const ConfiguredPlaces::File& file : configured.Files()) {
    FileKind kind;
    if (!KindOfConfigured(file.kind, kind)) continue;
    if (CheckPath(file.path.c_str()) == PathState::kPresent) files.Add(file.path, kind);
    suiteFolders.push_back(mbcs::FolderOf(file.path));
  }
  for (const std::string& folder : OutermostFolders(suiteFolders)) files.Walk(folder, true, false);
  for (int csidl : kDesktops) {
    const std::string folder = ShellFolder(csidl);
    if (!folder.empty()) files.Walk(folder, false, true);
  }
  for (int csidl : kStartMenus) {
    const std::string folder = ShellFolder(csidl);
    if (!folder.empty()) files.Walk(folder, true, true);
  }
  for (const auto& [folded, file] : files.Files()) {
    switch (file.kind) {
      case FileKind::kIni: ReadIni(file.path, configured, findings); break;
      case FileKind::kShortcut: ReadShortcut(file.path, configured, findings); break;
      case FileKind::kConf: ReadConf(file.path, configured, findings); break;
    }
  }
}

}  // namespace audit
