/*
 * Writes and reads Windows shortcut files through the shell's COM objects, and offers two views
 * that bypass them: the raw file header and the output of a program of the build machine. The wide
 * functions do the work, and the ANSI ones convert and call them. Paths of shortcut files are ANSI
 * throughout, while the texts inside a link stay wide until a caller asks for ANSI. RunInUnixShell
 * gets its result through a temporary file that both sides can reach, as it has no process to wait
 * for.
 */
#include "Shortcuts.h"

#include <shlobj.h>

#include <cstring>

#include "CoreDb.h"
#include "Testbed.h"

namespace testbed {

namespace {

// One shell-link object with COM held for its lifetime.
class Link {
 public:
  Link() {
    m_status = CoInitialize(nullptr);
    // S_FALSE, for a thread that had COM already, counts as success too and needs its own
    // CoUninitialize.
    m_initialised = SUCCEEDED(m_status);
    if (FAILED(m_status)) return;
    m_status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&m_link));
    if (SUCCEEDED(m_status)) {
      // m_status holds the result of the last step tried, so a success means that both interfaces
      // can be used. Check Status() before using -> or File().
      m_status = m_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&m_file));
    }
  }
  ~Link() {
    // The interfaces must be released while COM is still up, so CoUninitialize comes last.
    if (m_file != nullptr) m_file->Release();
    if (m_link != nullptr) m_link->Release();
    if (m_initialised) CoUninitialize();
  }
  HRESULT Status() const { return m_status; }
  IShellLinkW* operator->() const { return m_link; }
  IPersistFile* File() const { return m_file; }

 private:
  HRESULT m_status = S_OK;
  bool m_initialised = false;
  IShellLinkW* m_link = nullptr;
  IPersistFile* m_file = nullptr;
};

std::wstring Wide(const std::string& ansi) { return Widen(ansi, CP_ACP); }

// `To` has to be named by the caller, while `From` is deduced. Only the texts are converted; the
// numbers are copied as they are.
template <typename To, typename From, typename Convert>
BasicShortcut<To> Converted(const BasicShortcut<From>& from, Convert convert) {
  BasicShortcut<To> to;
  to.target = convert(from.target);
  to.arguments = convert(from.arguments);
  to.workingDir = convert(from.workingDir);
  to.description = convert(from.description);
  to.iconFile = convert(from.iconFile);
  to.hotKey = from.hotKey;
  to.iconIndex = from.iconIndex;
  to.showCmd = from.showCmd;
  return to;
}

std::wstring FromUtf8(const std::string& utf8) { return Widen(utf8, CP_UTF8); }
std::string ToUtf8(const std::wstring& wide) { return Narrow(wide, CP_UTF8); }

void ApplyShortcut(const Item& item) {
  const auto& f = item.fields;
  WideShortcut link;
  link.target = FromUtf8(f[1]);
  link.arguments = FromUtf8(f[2]);
  link.workingDir = FromUtf8(f[3]);
  link.description = FromUtf8(f[4]);
  link.iconFile = FromUtf8(f[5]);
  // The path becomes ANSI for SaveShortcut, but the other texts go from UTF-8 straight to wide and
  // so keep characters that the code page lacks. Icon index, hot key and show command have no
  // field in the item and keep their defaults.
  const std::string path = Utf8ToAnsi(f[0]);
  const std::string folder = ParentFolder(path);
  if (!folder.empty()) MakeDirectories(folder);
  const HRESULT hr = SaveShortcut(path, link);
  // The cast prints the code as a positive decimal: 0x80004005 appears as 2147500037.
  if (FAILED(hr)) Fail(item, "cannot save the shortcut (" + std::to_string(static_cast<unsigned long>(hr)) + ")");
}

std::string DumpShortcut(const Item& item) {
  auto link = LoadWideShortcut(Utf8ToAnsi(item.fields[0]));
  if (!link) return item.fields[0] + " (missing)";
  return item.fields[0] + " -> " + ToUtf8(link->target) + " | " + ToUtf8(link->arguments) + " | " +
         ToUtf8(link->workingDir) + " | " + ToUtf8(link->description) + " | " + ToUtf8(link->iconFile);
}

const ItemKind kShortcutKind("shortcut", 6, ApplyShortcut, DumpShortcut);

}  // namespace

HRESULT SaveShortcut(const std::string& path, const WideShortcut& s) {
  Link link;
  if (FAILED(link.Status())) return link.Status();
  // After the first failure the remaining steps are skipped, Save among them, so a partly filled
  // link is not written.
  HRESULT hr = link->SetPath(s.target.c_str());
  if (SUCCEEDED(hr)) hr = link->SetArguments(s.arguments.c_str());
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(s.workingDir.c_str());
  if (SUCCEEDED(hr)) hr = link->SetDescription(s.description.c_str());
  if (SUCCEEDED(hr)) hr = link->SetIconLocation(s.iconFile.c_str(), s.iconIndex);
  if (SUCCEEDED(hr)) hr = link->SetHotkey(s.hotKey);
  if (SUCCEEDED(hr)) hr = link->SetShowCmd(s.showCmd);
  if (SUCCEEDED(hr)) hr = link.File()->Save(Wide(path).c_str(), TRUE);
  return hr;
}

HRESULT SaveShortcut(const std::string& path, const Shortcut& s) {
  return SaveShortcut(path, Converted<std::wstring>(s, Wide));
}

std::optional<WideShortcut> LoadWideShortcut(const std::string& path) {
  // A missing file is settled here, before any COM object is made.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  Link link;
  if (FAILED(link.Status()) || FAILED(link.File()->Load(Wide(path).c_str(), STGM_READ))) return std::nullopt;
  // Large buffers, each ended at its last character (the shell does not always).
  constexpr int kSize = 4096;
  wchar_t buffer[kSize];
  // The call that fills the buffer is the argument, so it has finished before this body runs. A
  // failed call gives an empty text.
  auto read = [&](HRESULT hr) {
    buffer[kSize - 1] = L'\0';
    return FAILED(hr) ? std::wstring() : std::wstring(buffer);
  };
  WideShortcut s;
  WIN32_FIND_DATAW found;
  // Emptied before each call: one that succeeds without writing anything would otherwise return
  // the text of the field before it.
  buffer[0] = L'\0';
  s.target = read(link->GetPath(buffer, kSize, &found, SLGP_UNCPRIORITY));
  buffer[0] = L'\0';
  s.arguments = read(link->GetArguments(buffer, kSize));
  buffer[0] = L'\0';
  s.workingDir = read(link->GetWorkingDirectory(buffer, kSize));
  buffer[0] = L'\0';
  s.description = read(link->GetDescription(buffer, kSize));
  buffer[0] = L'\0';
  s.iconFile = read(link->GetIconLocation(buffer, kSize, &s.iconIndex));
  link->GetHotkey(&s.hotKey);
  link->GetShowCmd(&s.showCmd);
  return s;
}

std::optional<Shortcut> LoadShortcut(const std::string& path) {
  auto link = LoadWideShortcut(path);
  if (!link) return std::nullopt;
  return Converted<std::string>(*link, [](const std::wstring& w) { return Narrow(w, CP_ACP); });
}

std::optional<LinkHeader> ReadLinkHeader(const std::string& path) {
  // ShellLinkHeader: 76 bytes; IconIndex at 56, ShowCommand at 60, HotKey at 64.
  auto bytes = ReadFileBytes(path);
  // 0x4C is 76, the low byte of the header size that a link file begins with. The length check
  // covers all the reads below, the last of which ends at byte 66.
  if (!bytes || bytes->size() < 76 || (*bytes)[0] != 0x4C) return std::nullopt;
  LinkHeader header;
  std::memcpy(&header.iconIndex, bytes->data() + 56, 4);
  std::memcpy(&header.showCmd, bytes->data() + 60, 4);
  std::memcpy(&header.hotKey, bytes->data() + 64, 2);
  return header;
}

std::optional<std::string> RunInUnixShell(const std::string& shell, const std::string& script, DWORD timeoutMs) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // Process id and tick count keep runs of different processes, and later runs of this one, apart.
  const std::string done = std::string(temp) + "hs-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount()) + ".out";
  const std::string partial = done + ".part";
  testbed::WriteFileBytes(partial, "");  // so that the folder's Unix path is known
  const std::string unixPartial = UnixPath(partial);
  DeleteFileA(partial.c_str());
  if (unixPartial.empty()) return std::nullopt;
  // Cuts the 5 characters of ".part": "/tmp/x.out.part" becomes "/tmp/x.out".
  const std::string unixDone = unixPartial.substr(0, unixPartial.size() - 5);
  // The output goes to a file that gets its final name only when the script
  // has ended: Wine hands a program of the build machine neither our pipes
  // nor a process handle.
  const std::string line = "\"" + shell + "\" -c \"(" + script + ") >'" + unixPartial + "' 2>&1; mv '" + unixPartial +
                           "' '" + unixDone + "'\"";
  if (!StartUnixProgram(line)) return std::nullopt;
  for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
    // The final name appears by a rename within one folder, so the file is complete once it can be
    // seen. A script that prints nothing gives an empty string, whereas nullopt means that no
    // result came.
    if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
      auto output = ReadFileBytes(done);
      DeleteFileA(done.c_str());
      return output;
    }
    Sleep(10);
  }
  return std::nullopt;
}

std::optional<std::string> LnkInfo(const std::string& shell, const std::string& lnkinfo, const std::string& path) {
  const std::string unixPath = UnixPath(path);
  if (unixPath.empty()) return std::nullopt;
  auto output = RunInUnixShell(shell, "'" + lnkinfo + "' '" + unixPath + "'");
  // The output also holds error messages, such as the shell's when the program is not found. This
  // heading tells a real report from those.
  if (!output || output->find("Windows Shortcut information:") == std::string::npos) return std::nullopt;
  return output;
}

}  // namespace testbed
