// "INI", "INI_KCN" and "INI_KVP": server names kept in private INI files.
#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/TarnLog.h"

namespace {

constexpr char kMissing[] = "FAULT";
constexpr DWORD kFirstReadSize = 260;
constexpr DWORD kLargestValue = 1024 * 1024;

struct IniValue {
  std::string text;  // the value as stored, or "FAULT" when missing
  DWORD bytes = 0;   // what the reader returned
  bool tooLong = false;
};

// Reads a value whole: a value that fills the first buffer is read again with
// a larger one, so that a long value is never rewritten from a cut copy.
IniValue ReadIniValue(const std::string& file, const std::string& section, const std::string& key) {
  IniValue value;
  for (DWORD size = kFirstReadSize; size <= kLargestValue; size *= 4) {
    std::string buffer(size, '\0');
    DWORD n = os::sys.GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, &buffer[0],
                                               size, file.c_str());
    if (n + 1 < size) {
      value.bytes = n;
      value.text.assign(buffer.data(), n);
      return value;
    }
  }
  value.tooLong = true;
  return value;
}

bool IsMissing(const IniValue& v) { return v.text == kMissing || v.text.empty(); }

DWORD WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  if (os::sys.WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
    return 0;
  }
  DWORD error = GetLastError();
  LOG_ERROR("INIファイル書込み失敗。::WritePrivateProfileString(%s,%s,\"%s\",%s) -> 0x%X", section.c_str(),
            key.c_str(), value.c_str(), file.c_str(), error);
  return error;
}

void LogTooLong(const std::string& file, const std::string& section, const std::string& key) {
  LOG_ERROR("INIファイル読込み失敗。値が長すぎます(%s %s %s)", file.c_str(), section.c_str(), key.c_str());
}

// The steps "INI" and "INI_KCN" share after reading: a value too long to
// handle or a missing one ends the command (its code is returned); otherwise
// the current value is logged and 0 returned.
DWORD CheckCurrentValue(const IniValue& value, const std::string& file, const std::string& section,
                        const std::string& key) {
  if (value.tooLong) {
    LogTooLong(file, section, key);
    return kBadCommand;
  }
  if (IsMissing(value)) {
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  LOG_INFO("[現在値] %s", value.text.c_str());
  return 0;
}

}  // namespace

DWORD CCommand::ChangeIni(CStringArray& fields) {
  LOG_INFO("INIファイル変更開始");
  if (!HasFields(fields, 6, "INI")) return kBadCommand;
  const std::string &file = fields[1], &section = fields[2], &key = fields[3];
  IniValue value = ReadIniValue(file, section, key);
  if (DWORD early = CheckCurrentValue(value, file, section, key)) return early;

  if (rule::ReadSeparator(fields[5]).has_value() && !HasFields(fields, 7, "INI")) return kBadCommand;
  const std::string tokenField = fields.size() > 6 ? fields[6] : std::string();
  rule::FieldResult result = rule::FieldRule(value.text, fields[4], fields[5], tokenField, ServerName(),
                                             rule::FieldRuleChoices{true, true});
  return rule::Handle(
      result,
      [&](const std::string& newValue) -> DWORD {
        LOG_INFO("[置換後] %s", newValue.c_str());
        return WriteIniValue(file, section, key, newValue);
      },
      [&]() -> DWORD {
        LOG_INFO("変更対象なし");
        return kNothingToChange;
      },
      [&]() -> DWORD {
        LOG_ERROR("コマンド不正(%s %s %s) Field:%s", file.c_str(), section.c_str(), key.c_str(),
                  fields[4].c_str());
        return kBadCommand;
      },
      [&]() -> DWORD {
        LOG_ERROR("コマンド不正(%s %s %s) Replace:%s", file.c_str(), section.c_str(), key.c_str(),
                  result.selectedField.c_str());
        return kBadCommand;
      });
}

DWORD CCommand::ChangeIniKcn(CStringArray& fields) {
  LOG_INFO("INIファイル変更開始");
  if (!HasFields(fields, 4, "INI_KCN")) return kBadCommand;
  const std::string &file = fields[1], &section = fields[2], &key = fields[3];
  IniValue value = ReadIniValue(file, section, key);
  if (DWORD early = CheckCurrentValue(value, file, section, key)) return early;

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
  return WriteIniValue(file, section, key, newValue);
}

DWORD CCommand::ChangeIniKvp(CStringArray& fields) {
  if (!HasFields(fields, 4, "INI_KVP")) return kBadCommand;
  const std::string &file = fields[1], &section = fields[2], &key = fields[3];
  IniValue value = ReadIniValue(file, section, key);
  if (value.tooLong) {
    LogTooLong(file, section, key);
    return kBadCommand;
  }
  if (value.bytes == 0) return 0;
  if (value.text.compare(0, 2, "\\\\") != 0) return 0;
  const std::string newValue = "\\\\" + ServerName() + "\\KORVANI12$";
  WriteIniValue(file, section, key, newValue);
  return 0;
}
