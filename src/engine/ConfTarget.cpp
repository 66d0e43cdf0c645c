// "CONF": the server's own name in the web server's httpd.conf.
//
//   CONF,<file>,<directive>,<field number>,<separator>[,<token number>]
#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "support/TarnLog.h"
#include "targets/HttpdConf.h"

namespace {

// Opens the file and reads the directive's first top-level value, logged as
// the current value. 0, kNothingToChange when the directive has no such
// line, or the code of a file that cannot be opened (each with its line).
DWORD ReadDirective(CHttpdConf& conf, const std::string& file, const std::string& directive, CString& value) {
  const DWORD rc = conf.Initialize(file.c_str());
  if (rc != ERROR_SUCCESS) {
    LOG_ERROR("CHttpdConf::Initialize(%s)失敗", file.c_str());
    return rc;
  }
  if (conf.ReadGlobalKey(directive.c_str(), value) != ERROR_SUCCESS) {
    LOG_ERROR("CHttpdConf::ReadGlobalKey(%s,%s)失敗", directive.c_str(), value.c_str());
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  LOG_INFO("[現在値] %s", value.c_str());
  return 0;
}

}  // namespace

DWORD CCommand::ChangeConf(CStringArray& fields) {
  LOG_INFO("httpd.conf変更開始");
  CHttpdConf conf;
  if (!HasFields(fields, 5, "CONF")) return kBadCommand;
  const std::string &file = fields[1], &directive = fields[2];
  ReportTarget(file + " " + directive);

  if (!m_webServerInstalled) {
    LOG_INFO("Apacheがインストールされていないため変更なし(%s)", directive.c_str());
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }
  if (rule::ReadSeparator(fields[4]).has_value() && !HasFields(fields, 6, "CONF")) return kBadCommand;

  CString value;
  if (const DWORD rc = ReadDirective(conf, file, directive, value)) return rc;
  ReportCurrent(value);

  const std::string tokenField = fields.size() > 5 ? fields[5] : std::string();
  rule::FieldResult result =
      rule::FieldRule(value, fields[3], fields[4], tokenField, ServerName(), rule::FieldRuleChoices{});
  return rule::Handle(
      result,
      [&](const std::string& newValue) -> DWORD {
        LOG_INFO("[置換後] %s", newValue.c_str());
        ReportNext(newValue);
        if (PlanOnly()) return kResultOk;
        const DWORD written =
            Journaled(FileWrite(file), [&] { return conf.WriteGlobalKey(directive.c_str(), newValue.c_str()); });
        if (written != ERROR_SUCCESS) LOG_ERROR("[SetHttpdConfData](%sの設定失敗)", directive.c_str());
        return written;
      },
      [&]() -> DWORD {  // not asked for: an empty field is replaced like any other
        LOG_INFO("変更対象なし");
        return kNothingToChange;
      },
      [&]() -> DWORD {  // also a directive with no top-level line, or with no value
        LOG_ERROR("コマンド不正(%s %s) Field:%s Value:%s", file.c_str(), directive.c_str(), fields[3].c_str(),
                  value.c_str());
        return kBadCommand;
      },
      [&]() -> DWORD {
        LOG_ERROR("コマンド不正(%s %s) Replace:%s", file.c_str(), directive.c_str(), result.selectedField.c_str());
        return kBadCommand;
      });
}
