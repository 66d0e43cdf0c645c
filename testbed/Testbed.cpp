/*
 * Turns a textual machine description into real registry values, folders and files, and reads the
 * same places back as text. Parse checks the shape of the lines and keeps them as items; Apply and
 * Dump then walk these in order, converting UTF-8 to code page 932 just before each system call.
 * Kinds registered through ItemKind sit in one process-wide table that Parse, Apply and Dump
 * consult, so they must be registered before Parse meets their name. The registry, file and
 * process helpers below report failure by return value, and Apply turns that into an exception
 * carrying the item's line.
 */
#include "Testbed.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testbed {

namespace {

// Carriage returns count as blanks because getline leaves one at the end of each line of a CRLF
// text. A text of blanks alone gives "".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Only a bar with a blank on both sides separates, so "a|b" stays one field. An empty field in the
// middle needs two blanks: "a |  | b" gives "a", "" and "b", while "a | | b" gives "a" and "| b".
// The result has at least one field, even for "".
std::vector<std::string> SplitFields(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = s.find(" | ", start);
    out.push_back(Trim(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return out;
}

// The field count is enforced by Parse, which lets apply and dump index the item's fields without
// checking.
struct KindEntry {
  std::string name;
  std::size_t fieldCount;
  ItemKind::ApplyFn apply;
  ItemKind::DumpFn dump;
};

// The table is a local static so that it exists at its first use: ItemKind objects in other source
// files register during static initialization, whose order between files is not defined.
std::vector<KindEntry>& Kinds() {
  static std::vector<KindEntry> kinds;
  return kinds;
}

// The pointer leads into the vector, so it holds only until the next registration, which may move
// the entries. Of two entries with one name, the first wins.
const KindEntry* FindKind(const std::string& name) {
  for (const KindEntry& k : Kinds()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// Called from Apply, not from Parse: a wrong type name is noticed only when its item's turn comes,
// with the items before it already made.
DWORD ParseType(const std::string& name) {
  if (name == "sz") return REG_SZ;
  if (name == "expand_sz") return REG_EXPAND_SZ;
  if (name == "multi_sz") return REG_MULTI_SZ;
  if (name == "dword") return REG_DWORD;
  if (name == "binary") return REG_BINARY;
  throw std::runtime_error("unknown registry type '" + name + "'");
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "sz";
    case REG_EXPAND_SZ: return "expand_sz";
    case REG_MULTI_SZ: return "multi_sz";
    case REG_DWORD: return "dword";
    case REG_BINARY: return "binary";
    default: return "other";
  }
}

// Registry data bytes for a description's text of a given type (ANSI texts).
std::string EncodeData(DWORD type, const std::string& utf8) {
  switch (type) {
    case REG_DWORD: {
      // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and "010" gives 8.
      DWORD v = static_cast<DWORD>(std::stoul(utf8, nullptr, 0));
      return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    case REG_BINARY: {
      std::string out;
      // Two hex digits make one byte, so "0aff" gives 0A FF; a single digit left at the end makes
      // none.
      for (std::size_t i = 0; i + 1 < utf8.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoul(utf8.substr(i, 2), nullptr, 16)));
      }
      return out;
    }
    case REG_MULTI_SZ: {
      // Items split at "\0"; nothing else is an escape in registry data.
      std::string items = utf8;
      // The search resumes after the NUL just put in, which takes one place where the escape took
      // two.
      for (std::size_t at = items.find("\\0"); at != std::string::npos; at = items.find("\\0", at + 1)) {
        items.replace(at, 2, 1, '\0');
      }
      // One NUL ends the last item and the other ends the list: "a\0b" becomes the five bytes a,
      // NUL, b, NUL, NUL. The conversion works by length, so the inner NULs survive it.
      return Utf8ToAnsi(items) + std::string(2, '\0');
    }
    default: return Utf8ToAnsi(utf8) + std::string(1, '\0');
  }
}

// A number is shown in decimal and a text without its closing NULs. Everything else, including a
// REG_DWORD that is not four bytes long, is shown as hex digits.
std::string DescribeData(const RegData& data) {
  if (data.type == REG_DWORD && data.bytes.size() == 4) {
    DWORD v;
    memcpy(&v, data.bytes.data(), 4);
    return std::string("dword ") + std::to_string(v);
  }
  if (data.type == REG_SZ || data.type == REG_EXPAND_SZ || data.type == REG_MULTI_SZ) {
    std::string text = data.bytes;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return std::string(TypeName(data.type)) + " " + AnsiToUtf8(text);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out = std::string(TypeName(data.type)) + " ";
  // The bytes must be unsigned here: a negative char would index before the table. Byte AB gives
  // 10 and 11, hence "ab".
  for (unsigned char c : data.bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

[[noreturn]] void Fail(const Item& item, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(item.line) + " (" + item.kind + "): " + what);
}

// The object itself keeps nothing; constructing it only adds the entry to the table.
ItemKind::ItemKind(const char* name, std::size_t fieldCount, ApplyFn apply, DumpFn dump) {
  Kinds().push_back(KindEntry{name, fieldCount, apply, dump});
}

// The scan runs from the left because a byte can be told from a trail byte only by knowing what
// precedes it. "C:\a.txt" gives "C:", without the backslash.
std::string ParentFolder(const std::string& ansiPath) {
  std::size_t slash = std::string::npos;
  for (std::size_t i = 0; i < ansiPath.size(); ++i) {
    if (IsDBCSLeadByteEx(932, static_cast<BYTE>(ansiPath[i])) && i + 1 < ansiPath.size()) {
      ++i;
    } else if (ansiPath[i] == '\\') {
      slash = i;
    }
  }
  return slash == std::string::npos ? std::string() : ansiPath.substr(0, slash);
}

std::string SuiteDir() {
  char env[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("HS_SUITE_DIR", env, MAX_PATH);
  // The call returns 0 for an unset variable and the needed size for one that does not fit, so
  // both cases fall through to the folder beside the program.
  if (n > 0 && n < MAX_PATH) return env;
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string dir = module;
  return dir.substr(0, dir.find_last_of('\\')) + "\\suite";
}

// The first call measures and the second converts. Passing the length keeps NULs inside the text
// and adds no terminator; the empty text returns early because the system call rejects a length of
// 0.
std::wstring Widen(const std::string& s, UINT codePage) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// The mirror of Widen. The last two arguments stay null, as CP_UTF8 requires; for other code pages
// that selects the system's default character for what the page lacks.
std::string Narrow(const std::wstring& w, UINT codePage) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string Utf8ToAnsi(const std::string& utf8, UINT codePage) {
  return Narrow(Widen(utf8, CP_UTF8), codePage);
}

std::string AnsiToUtf8(const std::string& ansi, UINT codePage) {
  return Narrow(Widen(ansi, codePage), CP_UTF8);
}

std::string WideToUtf8(const std::wstring& wide) { return Narrow(wide, CP_UTF8); }

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case 'r': out += '\r'; ++i; break;
      case 'n': out += '\n'; ++i; break;
      case 't': out += '\t'; ++i; break;
      case '0': out += '\0'; ++i; break;
      case '\\': out += '\\'; ++i; break;
      // Only the backslash is added; the next round adds the character after it, so "\q" stays as
      // it is. "\new" does not, since it starts with an escape.
      default: out += '\\'; break;  // a lone backslash, as in paths
    }
  }
  return out;
}

// Each backslash is doubled, so Unescape gives the same text back. It works byte by byte and suits
// UTF-8, where the byte 5C is always a real backslash; in code page 932 it may be half of a
// character.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

RegPath ParseRegPath(const std::string& text) {
  RegPath path;
  // The text is split while still UTF-8, because after conversion a backslash byte may belong to a
  // character. Without a backslash the whole text is the root and the key is empty.
  std::size_t slash = text.find('\\');
  std::string root = text.substr(0, slash);
  path.key = slash == std::string::npos ? std::string() : Utf8ToAnsi(text.substr(slash + 1));
  if (root == "HKLM32") {
    path.view = KEY_WOW64_32KEY;
  } else if (root == "HKLM64") {
    path.view = KEY_WOW64_64KEY;
  } else if (root == "HKCU") {
    path.root = HKEY_CURRENT_USER;
    path.view = 0;
  } else {
    throw std::runtime_error("unknown registry root '" + root + "'");
  }
  return path;
}

// Missing keys along the path are created too. The data is stored exactly as given, so texts must
// bring their own closing NUL, as EncodeData and SetRegString see to.
LONG SetRegValue(const RegPath& path, const std::string& name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(path.root, path.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | path.view,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                      static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return rc;
}

LONG SetRegString(const RegPath& path, const std::string& name, const std::string& value) {
  return SetRegValue(path, name, REG_SZ, value + std::string(1, '\0'));
}

LONG SetRegDword(const RegPath& path, const std::string& name, DWORD value) {
  return SetRegValue(path, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
}

std::optional<RegData> ReadRegValue(const RegPath& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(path.root, path.key.c_str(), 0, KEY_READ | path.view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegData data;
  DWORD size = 0;
  // The first query gets only the type and size, the second the bytes. A value that grows in
  // between makes the second one fail, and the result is nullopt.
  LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &data.type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.bytes.assign(size, '\0');
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &data.type,
                          reinterpret_cast<BYTE*>(&data.bytes[0]), &size);
    data.bytes.resize(size);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return data;
}

void DeleteRegTree(const RegPath& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(path.root, path.key.c_str(), 0, KEY_ALL_ACCESS | path.view, &key) != ERROR_SUCCESS) {
    return;
  }
  // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExA then
  // removes; that call refuses a key that still has subkeys. It opens the path anew and so needs
  // the view again.
  RegDeleteTreeA(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExA(path.root, path.key.c_str(), path.view, 0);
}

// False means that the key could not be opened for reading, for whatever reason.
bool RegKeyExists(const RegPath& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(path.root, path.key.c_str(), 0, KEY_READ | path.view, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  const std::string folder = ParentFolder(path);
  // The stream does not create folders. The result is not looked at, since a missing folder makes
  // the open fail and the final test of the stream shows it.
  if (!folder.empty()) MakeDirectories(folder);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file gives an empty string, not nullopt, which is kept for a file that cannot be
  // opened.
  s << in.rdbuf();
  return s.str();
}

bool MakeDirectories(const std::string& path) {
  // The loop goes one step past the last character so that the full path is made as well. For
  // "C:\A\B" it makes "C:\A" at 4 and "C:\A\B" at 6; starting at 3 leaves out the drive root.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && IsDBCSLeadByteEx(932, static_cast<BYTE>(path[i]))) {
      ++i;  // a trail byte may equal the backslash
    } else if (i >= 3 && (i == path.size() || path[i] == '\\')) {
      // The result is ignored because the call also fails for a folder that is already there; the
      // check at the end decides.
      CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
  }
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // In a do-while loop, continue still evaluates the condition, so the search moves on.
      // Without this test the recursion would enter the folder itself and its parent.
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileA refuses read-only files, so the attributes are reset first.
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  // Only an empty folder can be removed, so this comes after the loop and after the search handle
  // is closed.
  RemoveDirectoryA(path.c_str());
}

Machine Machine::Parse(const std::string& utf8Text) {
  Machine machine;
  std::istringstream in(utf8Text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments are counted too, so that the number matches the line in an editor.
    ++number;
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    Item item;
    item.line = number;
    // Only a blank ends the kind; a tab would become part of its name. A kind standing alone gets
    // no fields.
    std::size_t space = text.find(' ');
    item.kind = text.substr(0, space);
    if (space != std::string::npos) item.fields = SplitFields(Trim(text.substr(space + 1)));
    static const std::pair<const char*, std::size_t> kArity[] = {
        {"reg", 4}, {"dir", 1}, {"file", 2}, {"suite", 2}};
    bool known = false;
    for (const auto& a : kArity) {
      if (item.kind == a.first) {
        known = true;
        if (item.fields.size() != a.second) Fail(item, "expected " + std::to_string(a.second) + " fields");
      }
    }
    // A registered kind that shares a built-in name has to pass both count checks; Apply and Dump
    // then use the registered one.
    if (const KindEntry* kind = FindKind(item.kind)) {
      known = true;
      if (item.fields.size() != kind->fieldCount) {
        Fail(item, "expected " + std::to_string(kind->fieldCount) + " fields");
      }
    }
    if (!known) Fail(item, "unknown item kind");
    machine.m_items.push_back(item);
  }
  return machine;
}

Machine Machine::Load(const std::string& path) {
  auto text = ReadFileBytes(path);
  if (!text) throw std::runtime_error("cannot read " + path);
  return Parse(*text);
}

// Items are made in the order written, and the first failure stops the run without undoing the
// earlier ones.
void Machine::Apply() const {
  for (const Item& item : m_items) {
    const auto& f = item.fields;
    if (const KindEntry* kind = FindKind(item.kind)) {
      kind->apply(item);
    } else if (item.kind == "reg") {
      DWORD type = ParseType(f[2]);
      LONG rc = SetRegValue(ParseRegPath(f[0]), Utf8ToAnsi(f[1]), type, EncodeData(type, f[3]));
      if (rc != ERROR_SUCCESS) Fail(item, "registry write failed with " + std::to_string(rc));
    } else if (item.kind == "dir") {
      if (!MakeDirectories(Utf8ToAnsi(f[0]))) Fail(item, "cannot make the folder");
    } else if (item.kind == "file") {
      // Escapes are decoded before the conversion, since a code page 932 trail byte can look like
      // a backslash.
      if (!WriteFileBytes(Utf8ToAnsi(f[0]), Utf8ToAnsi(Unescape(f[1])))) Fail(item, "cannot write the file");
    } else if (item.kind == "suite") {
      const std::string target = Utf8ToAnsi(f[1]);
      const std::string folder = ParentFolder(target);
      if (!folder.empty()) MakeDirectories(folder);
      // FALSE lets the copy replace a file already at the target, so a description can be applied
      // again.
      if (!CopyFileA((SuiteDir() + "\\" + f[0]).c_str(), target.c_str(), FALSE)) {
        Fail(item, "cannot copy " + SuiteDir() + "\\" + f[0] + " to " + f[1] + " (" + std::to_string(GetLastError()) + ")");
      }
    }
  }
}

// Reads the machine afresh and changes nothing for the built-in kinds. A dword value ends up as
// "PATH | NAME = dword 1".
std::vector<std::string> Machine::Dump() const {
  std::vector<std::string> out;
  for (const Item& item : m_items) {
    const auto& f = item.fields;
    if (const KindEntry* kind = FindKind(item.kind)) {
      out.push_back(kind->dump(item));
    } else if (item.kind == "reg") {
      auto data = ReadRegValue(ParseRegPath(f[0]), Utf8ToAnsi(f[1]));
      out.push_back(f[0] + " | " + f[1] + " = " + (data ? DescribeData(*data) : "(missing)"));
    } else if (item.kind == "dir") {
      bool exists = GetFileAttributesA(Utf8ToAnsi(f[0]).c_str()) != INVALID_FILE_ATTRIBUTES;
      out.push_back(f[0] + (exists ? " (folder)" : " (missing)"));
    } else if (item.kind == "file") {
      auto bytes = ReadFileBytes(Utf8ToAnsi(f[0]));
      out.push_back(f[0] + " = " + (bytes ? AnsiToUtf8(*bytes) : "(missing)"));
    } else if (item.kind == "suite") {
      bool exists = GetFileAttributesA(Utf8ToAnsi(f[1]).c_str()) != INVALID_FILE_ATTRIBUTES;
      out.push_back(f[1] + (exists ? " (installed)" : " (missing)"));
    }
  }
  return out;
}

std::optional<DWORD> RunAndWait(const std::string& commandLine, DWORD timeoutMs,
                                const std::string& currentDirectory) {
  // An empty RunPoll makes RunAndPoll wait once for the whole limit.
  return RunAndPoll(commandLine, timeoutMs, currentDirectory, RunPoll());
}

std::optional<DWORD> RunAndPoll(const std::string& commandLine, DWORD timeoutMs,
                                const std::string& currentDirectory, const RunPoll& poll) {
  constexpr DWORD kPollMs = 200;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes a writable buffer, hence the copy.
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &si, &pi)) {
    return std::nullopt;
  }
  CloseHandle(pi.hThread);
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // With a poll this only looks, without waiting, so a program that has already ended is not
  // polled.
  DWORD wait = WaitForSingleObject(pi.hProcess, poll ? 0 : timeoutMs);
  // The deadline is tested between rounds, so the limit can be overrun by up to one 200 ms wait
  // plus the time poll takes.
  while (poll && wait == WAIT_TIMEOUT && GetTickCount64() < deadline) {
    poll(pi.dwProcessId);
    wait = WaitForSingleObject(pi.hProcess, kPollMs);
  }
  DWORD code = 0;
  // The exit code is asked for only after the process has ended; a running one would report
  // STILL_ACTIVE (259) as if it were its code.
  bool ok = wait == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
  // A program over its limit is ended here, though processes it started itself keep running.
  if (wait != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  if (!ok) return std::nullopt;
  return code;
}

}  // namespace testbed
