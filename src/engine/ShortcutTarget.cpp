// "SHORTCUT": shortcut files whose target, arguments, working folder, icon or
// description point to a share of the server.
//
//   SHORTCUT,<shortcut file>
//
// The link is read and saved through the platform's wide-character shell-link
// object, so that texts outside the ANSI code page come back as they were.
// Every text property that is a UNC path gets the new server as its host; the
// other properties are written back as they were read. Log lines show the
// texts in the ANSI code page.
#include <windows.h>

#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "support/CodePage.h"
#include "support/PathCheck.h"
#include "support/TarnLog.h"

namespace {

// The properties' names in log lines.
constexpr const char* kTextNames[kLinkTextCount] = {"リンク先", "説明", "引数", "作業フォルダ", "アイコン"};

// A text that begins with two backslashes, as the shell's PathIsUNC sees it;
// a "\\?\" long-path prefix is not a host.
bool IsUncPath(const std::wstring& text) {
  return text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\' && (text.size() == 2 || text[2] != L'?');
}

// A text longer than its property may be was cut on reading; saving it would
// lose its end. 0, or kTooLong with an error line.
DWORD CheckTextsWhole(const ShortcutInfo& info, const std::string& path) {
  for (int i = 0; i < kLinkTextCount; ++i) {
    if (info.texts[i].size() > LongestLinkText(i)) {
      LOG_ERROR("ショートカット情報が長すぎるため変更しない(%s) path:%s", codepage::ForLog(info.texts[i]).c_str(),
                path.c_str());
      return kTooLong;
    }
  }
  return 0;
}

// Puts the server as the host into every UNC text (the token rule with the
// separator '\\' and token 2). 0, or the command's failure code with an error
// line.
DWORD PutNewHost(const CCommand& command, ShortcutInfo& info, const std::string& path) {
  std::wstring server;
  if (!codepage::ToWide(CP_ACP, 0, command.ServerName(), server)) {
    LOG_ERROR("ショートカットリンク先設定失敗 path:%s", path.c_str());
    return 1;
  }
  for (int i = 0; i < kLinkTextCount; ++i) {
    std::wstring& text = info.texts[i];
    if (!IsUncPath(text)) continue;
    const bool replaced = rule::Handle(
        rule::TokenRule(text, L'\\', 2, server),
        [&](const std::wstring& newText) {
          text = newText;
          return true;
        },
        [] { return false; });
    if (!replaced) {  // nothing after the two backslashes
      LOG_ERROR("コマンド不正(%s) Replace:%s", path.c_str(), codepage::ForLog(text).c_str());
      return kBadCommand;
    }
    if (!command.FitsTarget(text.size(), LongestLinkText(i), "SHORTCUT", (path + " " + kTextNames[i]).c_str())) {
      return kTooLong;
    }
  }
  return 0;
}

// The text properties as a report shows them: target, arguments, working
// folder, description, icon file, in the ANSI code page, joined by " | ".
std::string TextsForReport(const ShortcutInfo& info) {
  std::string text;
  for (int property : {kLinkTarget, kLinkArguments, kLinkWorkingDir, kLinkDescription, kLinkIconFile}) {
    if (property != kLinkTarget) text += " | ";
    text += codepage::ForLog(info.texts[property]);
  }
  return text;
}

// What the link is saved with. The target is set again only with a new host:
// the shell cannot give every target as a path (an object outside the file
// system, a name longer than it returns), and setting what it read would
// replace such a target; an empty target leaves the link's own.
ShortcutInfo ForSaving(ShortcutInfo info) {
  if (!IsUncPath(info.texts[kLinkTarget])) info.texts[kLinkTarget].clear();
  return info;
}

}  // namespace

HRESULT CCommand::GetShortcutInfo(const char* shortcut, ShortcutInfo& info) { return ReadShellLink(shortcut, info); }

BOOL CCommand::SetShortcutInfo(const char* shortcut, const ShortcutInfo& info) { return WriteShellLink(shortcut, info); }

DWORD CCommand::ChangeShortcut(CStringArray& fields) {
  LOG_INFO("ショートカットリンク先変更開始");
  if (!HasFields(fields, 2, "SHORTCUT")) return kBadCommand;
  m_com.Hold();
  const std::string& path = fields[1];
  ReportTarget(path);
  DWORD lookupError = 0;
  switch (CheckPath(path.c_str(), &lookupError)) {
    case PathState::kPresent: break;
    case PathState::kMissing:
      LOG_INFO("ショートカットパス(%s)が存在しない", path.c_str());
      LOG_INFO("変更対象なし");
      return kNothingToChange;
    case PathState::kUnknown:
      LOG_ERROR("ショートカットパス(%s)の確認失敗 0x%X", path.c_str(), lookupError);
      return lookupError;
  }

  ShortcutInfo info;
  const HRESULT hr = GetShortcutInfo(path.c_str(), info);
  if (FAILED(hr)) {
    LOG_ERROR("ショートカット情報取得失敗 0x%08X path:%s", static_cast<unsigned>(hr), path.c_str());
    return static_cast<DWORD>(hr);
  }
  if (const DWORD rc = CheckTextsWhole(info, path)) return rc;
  ReportCurrent(TextsForReport(info));
  if (const DWORD rc = PutNewHost(*this, info, path)) return rc;
  ReportNext(TextsForReport(info));
  if (PlanOnly()) return kResultOk;
  return Journaled(FileWrite(path), [&]() -> DWORD {
    if (SetShortcutInfo(path.c_str(), ForSaving(info))) return kResultOk;
    LOG_ERROR("ショートカットリンク先設定失敗 path:%s", path.c_str());
    return 1;
  });
}
