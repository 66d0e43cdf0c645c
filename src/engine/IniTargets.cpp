// "INI", "INI_KCN" and "INI_KVP": server names kept in private INI files.
//
// A missing file, section or key is nothing to change; a file that exists but
// cannot be read fails the command with the platform's code. Every write is
// checked: the file's bytes are read before it, and after the write the value
// is read back and the file's other entries are compared with those before
// it. A write that left anything else (a full disk can cut the file while the
// platform reports success) puts the bytes from before back and fails.
#include <optional>
#include <string>
#include <vector>

#include "engine/Command.h"
#include "engine/MemIniFile.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

namespace {

constexpr char kMissing[] = "FAULT";
constexpr DWORD kFirstReadSize = MAX_PATH;  // most values fit at the first read
constexpr DWORD kLargestValue = 1024 * 1024;
// The longest value written. The profile functions of the Windows 95 family
// read and write at most 32 KB less 2 bytes (Microsoft KB Q230194); Wine's
// writer stores longer values and reports success, but its reader then gives
// the default back. A value that cannot be read back whole is never written.
constexpr std::size_t kMaxValueBytes = 32766;
// A write the platform reported as done that the file does not hold.
constexpr DWORD kWriteNotHeld = ERROR_WRITE_FAULT;

// One key of one INI file, as a configuration line names it.
struct IniTarget {
  std::string file;  // as written in the line
  std::string path;  // the file the profile functions use
  std::string section;
  std::string key;
};

struct IniValue {
  std::string text;  // the value as stored, or "FAULT" when missing
  DWORD bytes = 0;   // what the reader returned
  bool tooLong = false;
  DWORD readError = 0;  // the file exists but cannot be read
};

// The profile functions look for a file given without folder or drive in the
// Windows folder. 0, or the platform's code with its error line.
DWORD ResolveProfilePath(const std::string& file, std::string* path) {
  const bool bare = mbcs::FindLastChar(file, '\\') == std::string::npos &&
                    mbcs::FindLastChar(file, '/') == std::string::npos &&
                    mbcs::FindLastChar(file, ':') == std::string::npos;
  if (!bare) {
    *path = file;
    return 0;
  }
  char windows[MAX_PATH] = {};
  const UINT length = os::sys.GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    const DWORD error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    LOG_ERROR("INIファイル読込み失敗。::GetWindowsDirectory() -> 0x%X", error);
    return error != 0 ? error : ERROR_PATH_NOT_FOUND;
  }
  *path = mbcs::AddBackslash(windows) + file;
  return 0;
}

// Fields 1 to 3 of a line; 0, or the code of a path that cannot be resolved.
DWORD TargetOf(const CStringArray& fields, IniTarget* target) {
  target->file = fields[1];
  target->section = fields[2];
  target->key = fields[3];
  return ResolveProfilePath(target->file, &target->path);
}

// How a report names the key: "<file> [<section>] <key>".
std::string Describe(const IniTarget& t) { return t.file + " [" + t.section + "] " + t.key; }

// Why the reader gave its default: 0 when the file can be opened for reading
// as the profile functions open it, or is missing (file or folder);
// otherwise the platform's code (held without sharing, access denied, ...).
DWORD ReadErrorOf(const std::string& path) {
  HANDLE file = os::sys.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return 0;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
  return LastErrorOr(ERROR_READ_FAULT);
}

// Reads a value whole: a value that fills the first buffer is read again with
// a larger one, so that a long value is never rewritten from a cut copy.
IniValue ReadIniValue(const IniTarget& t) {
  IniValue value;
  for (DWORD size = kFirstReadSize; size <= kLargestValue; size *= 4) {
    std::string buffer(size, '\0');
    DWORD n =
        os::sys.GetPrivateProfileStringA(t.section.c_str(), t.key.c_str(), kMissing, &buffer[0], size, t.file.c_str());
    if (n + 1 < size) {
      value.bytes = n;
      value.text.assign(buffer.data(), n);
      if (value.text == kMissing) value.readError = ReadErrorOf(t.path);
      return value;
    }
  }
  value.tooLong = true;
  return value;
}

bool IsMissing(const IniValue& v) { return v.text == kMissing || v.text.empty(); }

// A file that exists but cannot be read: its error line; returns `error`.
DWORD Unreadable(const IniTarget& t, DWORD error) {
  LOG_ERROR("INIファイル読込み失敗。ファイルを読めません(%s) -> 0x%X", t.file.c_str(), error);
  return error;
}

// A value that could not be read ends the command: its code, or 0 when the
// value was read (or is missing).
DWORD ReadFailure(const IniValue& value, const IniTarget& t) {
  if (value.readError != 0) return Unreadable(t, value.readError);
  if (value.tooLong) {
    LOG_ERROR("INIファイル読込み失敗。値が長すぎます(%s %s %s)", t.file.c_str(), t.section.c_str(), t.key.c_str());
    return kBadCommand;
  }
  return 0;
}

// The steps "INI" and "INI_KCN" share after reading: a value that cannot be
// read or a missing one ends the command (its code is returned); otherwise
// the current value is logged and 0 returned.
DWORD CheckCurrentValue(const IniValue& value, const IniTarget& t) {
  if (DWORD failure = ReadFailure(value, t)) return failure;
  if (IsMissing(value)) {
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  LOG_INFO("[現在値] %s", value.text.c_str());
  return 0;
}

// The value as the platform's reader gives it back: one pair of quotes
// (double or single) around the whole value is dropped.
std::string AsReadBack(const std::string& value) {
  const bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// Every entry of the file, in file order, as "section NUL key NUL value";
// without the entry of `skip` when given (letter case ignored).
std::vector<std::string> EntriesOf(const CMemIniFile& ini, const IniTarget* skip) {
  std::vector<std::string> entries;
  for (const CMemIniFile::Section& section : ini.GetSections()) {
    const std::string name(section.name);
    const bool skipSection = skip != nullptr && mbcs::EqualNoCase(name, mbcs::TrimBlanks(skip->section));
    for (const CMemIniFile::Entry& entry : section.entries) {
      if (skipSection && mbcs::EqualNoCase(std::string(entry.key), mbcs::TrimBlanks(skip->key))) continue;
      entries.push_back(name + '\0' + std::string(entry.key) + '\0' + std::string(entry.value));
    }
  }
  return entries;
}

// True when the file still holds every entry it held before, except the one
// of `changed` when given. `after` receives the bytes read, when they could
// be read.
bool KeepsOtherEntries(const IniTarget& t, const CMemIniFile& before, const IniTarget* changed,
                       std::optional<std::string>& after) {
  std::string bytes;
  CMemIniFile now;
  if (ReadWholeFile(t.path, bytes) == 0) {
    now.LoadFromMemory(bytes.data(), bytes.size());
    after = std::move(bytes);
  }
  if (EntriesOf(now, changed) == EntriesOf(before, changed)) return true;
  LOG_ERROR("INIファイル書込み確認失敗。他の内容が失われました(%s)", t.file.c_str());
  return false;
}

// True when the file holds what the write was to leave: the new value, read
// back through the platform, and every other entry as before.
bool HoldsWrite(const IniTarget& t, const CMemIniFile& before, const std::string& value,
                std::optional<std::string>& after) {
  const IniValue back = ReadIniValue(t);
  if (back.tooLong || back.text != AsReadBack(value)) {
    LOG_ERROR("INIファイル書込み確認失敗。値を読み戻せません(%s %s %s)", t.file.c_str(), t.section.c_str(),
              t.key.c_str());
    return false;
  }
  return KeepsOtherEntries(t, before, &t, after);
}

// Puts the bytes the file held before the write back in its place; 0, or the
// platform's code with its error line. A new file that holds them but cannot
// be moved over the file stays, and the line names it.
DWORD PutBack(const IniTarget& t, const std::string& bytes) {
  const FileReplacement r = ReplaceWholeFile(t.path, bytes, kIniScratchPrefix, OnFailedMove::kKeepNewFile);
  if (r.error == 0) {
    LOG_INFO("INIファイルを書込み前の内容に戻しました(%s)", t.path.c_str());
  } else if (!r.newFile.empty()) {
    LOG_ERROR("INIファイル復元失敗。::%s(%s,%s) -> 0x%X", r.step, r.newFile.c_str(), t.path.c_str(), r.error);
  } else {
    LOG_ERROR("INIファイル復元失敗。::%s(%s) -> 0x%X", r.step, r.folder.c_str(), r.error);
  }
  return r.error;
}

// Writes one value into a file that held `bytes` and checks the file
// afterwards; a file the write left cut or changed elsewhere gets those bytes
// back. 0 or the failure's code; `after` receives the bytes read back.
DWORD WriteIniValue(const IniTarget& t, const std::string& bytes, const std::string& value,
                    std::optional<std::string>& after) {
  CMemIniFile before;
  before.LoadFromMemory(bytes.data(), bytes.size());

  if (!os::sys.WritePrivateProfileStringA(t.section.c_str(), t.key.c_str(), value.c_str(), t.file.c_str())) {
    const DWORD error = GetLastError();
    LOG_ERROR("INIファイル書込み失敗。::WritePrivateProfileString(%s,%s,\"%s\",%s) -> 0x%X", t.section.c_str(),
              t.key.c_str(), value.c_str(), t.file.c_str(), error);
    // A writer that fails half-way may leave the file cut.
    if (!KeepsOtherEntries(t, before, nullptr, after)) PutBack(t, bytes);
    return error;
  }
  if (HoldsWrite(t, before, value, after)) return 0;
  PutBack(t, bytes);
  return kWriteNotHeld;
}

// Writes the value the line decided on, journaled: the file is read once,
// for the journal's copy and the check after the write. 0 or the code.
DWORD WriteJournaled(CCommand& command, const IniTarget& t, const std::string& value) {
  std::string bytes;
  if (const DWORD error = ReadWholeFile(t.path, bytes)) return Unreadable(t, error);
  std::optional<std::string> after;
  return command.Journaled(FileWrite(t.path, &bytes, &after), [&] { return WriteIniValue(t, bytes, value, after); });
}

// True when the file can give the value back whole; false with an error line.
bool FitsTheFile(const IniTarget& t, const std::string& value) {
  if (value.size() <= kMaxValueBytes) return true;
  LOG_ERROR("INIファイル書込み中止。値が長すぎます(%s %s %s) 長さ:%u 上限:%u", t.file.c_str(), t.section.c_str(),
            t.key.c_str(), static_cast<unsigned>(value.size()), static_cast<unsigned>(kMaxValueBytes));
  return false;
}

// What every INI kind does once its new value is decided: a value the file
// cannot give back ends the command, in a plan as in a run; a plan ends the
// line here; a run writes the value. 0 or the code.
DWORD WriteDecided(CCommand& command, const IniTarget& t, const std::string& value) {
  if (!FitsTheFile(t, value)) return ERROR_INSUFFICIENT_BUFFER;
  command.ReportNext(value);
  if (command.PlanOnly()) return kResultOk;
  return WriteJournaled(command, t, value);
}

// What "INI" and "INI_KCN" do before deciding: the line's fields checked
// (at least `fieldCount` of them), the key the line names and its current
// value; 0, or the code that ends the command.
DWORD ReadCurrent(CCommand& command, const CStringArray& fields, std::size_t fieldCount, const char* kind,
                  IniTarget& target, IniValue& value) {
  LOG_INFO("INIファイル変更開始");
  if (!command.HasFields(fields, fieldCount, kind)) return kBadCommand;
  if (DWORD rc = TargetOf(fields, &target)) return rc;
  command.ReportTarget(Describe(target));
  value = ReadIniValue(target);
  if (DWORD early = CheckCurrentValue(value, target)) return early;
  command.ReportCurrent(value.text);
  return 0;
}

}  // namespace

DWORD CCommand::ChangeIni(CStringArray& fields) {
  IniTarget target;
  IniValue value;
  if (DWORD early = ReadCurrent(*this, fields, 6, "INI", target, value)) return early;

  if (rule::ReadSeparator(fields[5]).has_value() && !HasFields(fields, 7, "INI")) return kBadCommand;
  const std::string tokenField = fields.size() > 6 ? fields[6] : std::string();
  rule::FieldResult result = rule::FieldRule(value.text, fields[4], fields[5], tokenField, ServerName(),
                                             rule::FieldRuleChoices{true, true});
  const char *file = target.file.c_str(), *section = target.section.c_str(), *key = target.key.c_str();
  return rule::Handle(
      result,
      [&](const std::string& newValue) -> DWORD {
        LOG_INFO("[置換後] %s", newValue.c_str());
        return WriteDecided(*this, target, newValue);
      },
      [&]() -> DWORD {
        LOG_INFO("変更対象なし");
        return kNothingToChange;
      },
      [&]() -> DWORD {
        LOG_ERROR("コマンド不正(%s %s %s) Field:%s", file, section, key, fields[4].c_str());
        return kBadCommand;
      },
      [&]() -> DWORD {
        LOG_ERROR("コマンド不正(%s %s %s) Replace:%s", file, section, key, result.selectedField.c_str());
        return kBadCommand;
      });
}

DWORD CCommand::ChangeIniKcn(CStringArray& fields) {
  IniTarget target;
  IniValue value;
  if (DWORD early = ReadCurrent(*this, fields, 4, "INI_KCN", target, value)) return early;

  const std::string& text = value.text;
  const long p1 = text.find("//") == std::string::npos ? -1 : static_cast<long>(text.find("//"));
  const std::size_t slash = text.find('/', static_cast<std::size_t>(p1 + 2));
  const long p2 = slash == std::string::npos ? -1 : static_cast<long>(slash);
  const long length = p2 - p1 - 2;
  const std::string host = length < 0 ? std::string() : text.substr(p1 + 2, length);

  CStringArray pieces;
  SplitString(host, pieces, ":");
  std::string newValue;
  if (pieces.size() == 1) {
    newValue = "http://" + ServerName() + "/kcnote/index2.php";
  } else if (pieces.size() == 2) {
    newValue = "http://" + ServerName() + ":" + pieces[1] + "/kcnote/index2.php";
  } else {
    LOG_ERROR("設定内容不正[%s]", host.c_str());
    return kBadCommand;
  }
  return WriteDecided(*this, target, newValue);
}

DWORD CCommand::ChangeIniKvp(CStringArray& fields) {
  if (!HasFields(fields, 4, "INI_KVP")) return kBadCommand;
  IniTarget target;
  if (DWORD rc = TargetOf(fields, &target)) return rc;
  ReportTarget(Describe(target));
  IniValue value = ReadIniValue(target);
  if (DWORD failure = ReadFailure(value, target)) return failure;
  if (value.bytes == 0) return 0;
  ReportCurrent(value.text);
  if (value.text.compare(0, 2, "\\\\") != 0) return 0;
  const std::string newValue = "\\\\" + ServerName() + "\\KORVANI12$";
  return WriteDecided(*this, target, newValue);
}
