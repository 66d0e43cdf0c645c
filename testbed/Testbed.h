// Builds a Windows machine with the suite installed, inside a Wine prefix, and
// reads its targets back. Used by the tests and by the demo.
//
// A machine is described in a small UTF-8 text, one item a line, fields split
// at " | ":
//
//   # comment
//   reg  HKLM32\SOFTWARE\Tandor Product\KORVANI\Common | InstallPath | sz | C:\KORVANI\Common
//   reg  HKLM32\SOFTWARE\Tandor Product\ZEPH\ClientService | Condition | dword | 1
//   dir  C:\KORVANI\Common
//   file C:\KORVANI\Common\a.txt | first line\r\nsecond line
//   suite TandorZephC.dll | C:\Program Files\Tandor\ZEPH\TandorZephC\TandorZephC.dll
//
// "suite" copies a stand-in of the suite from the build's suite folder
// (HS_SUITE_DIR, or "suite" beside the running program).
//
// Roots: HKLM32 / HKLM64 (HKEY_LOCAL_MACHINE in the 32- or 64-bit view),
// HKCU. Types: sz, expand_sz, multi_sz (items split at "\0"), dword, binary
// (hex digits). Texts are converted to code page 932; in "file" contents
// "\r", "\n", "\t", "\0" and "\\" are escapes; registry data is taken as
// written (so paths keep their backslashes), except that "\0" splits the
// items of a multi_sz.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

// Texts between a code page and UTF-16.
std::wstring Widen(const std::string& s, UINT codePage);
std::string Narrow(const std::wstring& w, UINT codePage);

std::string Utf8ToAnsi(const std::string& utf8, UINT codePage = 932);

// The folder part of a code page 932 path (before its last backslash that is
// not the second byte of a double-byte character), or "" without one.
std::string ParentFolder(const std::string& ansiPath);

// Folder of the suite's stand-ins in the build.
std::string SuiteDir();
std::string AnsiToUtf8(const std::string& ansi, UINT codePage = 932);
std::string WideToUtf8(const std::wstring& wide);

struct RegPath {
  HKEY root = HKEY_LOCAL_MACHINE;
  REGSAM view = KEY_WOW64_32KEY;
  std::string key;  // below the root
};

// Parses "HKLM32\\SOFTWARE\\..." and friends; throws std::runtime_error on a bad root.
RegPath ParseRegPath(const std::string& text);

// Writes one value, creating the key. Returns a Win32 error code.
LONG SetRegValue(const RegPath& path, const std::string& name, DWORD type, const std::string& data);
LONG SetRegString(const RegPath& path, const std::string& name, const std::string& value);
LONG SetRegDword(const RegPath& path, const std::string& name, DWORD value);

// Reads a value whatever its type; nullopt when the key or the value is missing.
struct RegData {
  DWORD type = REG_NONE;
  std::string bytes;
};
std::optional<RegData> ReadRegValue(const RegPath& path, const std::string& name);

// Removes a key with everything below it (missing is fine).
void DeleteRegTree(const RegPath& path);
bool RegKeyExists(const RegPath& path);

// Files.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::string& path);
bool MakeDirectories(const std::string& path);
// Removes a folder tree (missing is fine).
void RemoveTree(const std::string& path);

// One item of a machine description.
struct Item {
  std::string kind;                 // reg, dir, file
  std::vector<std::string> fields;  // as written, UTF-8, after the kind
  int line = 0;
};

class Machine {
 public:
  // Throws std::runtime_error naming the line of a malformed item.
  static Machine Parse(const std::string& utf8Text);
  static Machine Load(const std::string& path);

  // Makes every item true in this machine. Throws std::runtime_error on failure.
  void Apply() const;

  // One line per item with what the machine holds now (UTF-8).
  std::vector<std::string> Dump() const;

  const std::vector<Item>& Items() const { return m_items; }

 private:
  std::vector<Item> m_items;
};

// Further item kinds live in their own files of testbed/ and register
// themselves with a static ItemKind object:
//
//   static testbed::ItemKind kIni("ini", 4, ApplyIni, DumpIni);
//
// `apply` makes the item true (throw std::runtime_error on failure); `dump`
// returns the line that shows what the machine holds for it.
struct ItemKind {
  using ApplyFn = void (*)(const Item& item);
  using DumpFn = std::string (*)(const Item& item);
  ItemKind(const char* name, std::size_t fieldCount, ApplyFn apply, DumpFn dump);
};

// Throws std::runtime_error naming the item's line.
[[noreturn]] void Fail(const Item& item, const std::string& what);

// Decodes the escapes \r \n \t \0 \\ of description texts.
std::string Unescape(const std::string& text);
// The other way: a text as a "file" item's content writes it.
std::string Escape(const std::string& text);

// Runs a command line and waits for it; returns its exit code, or nullopt when
// it could not be started or did not end within the limit.
constexpr DWORD kDefaultRunTimeoutMs = 120000;
std::optional<DWORD> RunAndWait(const std::string& commandLine,
                                DWORD timeoutMs = kDefaultRunTimeoutMs,
                                const std::string& currentDirectory = "");

// The same, calling `poll` with the process id a few times a second while the
// program runs.
using RunPoll = std::function<void(DWORD processId)>;
std::optional<DWORD> RunAndPoll(const std::string& commandLine, DWORD timeoutMs,
                                const std::string& currentDirectory, const RunPoll& poll);

}  // namespace testbed
