// HostSwitchCmd's messages: every id has a text in both languages with the
// same placeholders; the usage fits the console in both; the engine's fixed
// report words show in English exactly as the CSV holds them, and in Japanese
// otherwise. Japanese texts are code page 932 (the build's narrow literals).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmd/EngineWords.h"
#include "cmd/Messages.h"
#include "cmd/Program.h"
#include "cmd/Table.h"
#include "engine/Command.h"
#include "engine/ReportWords.h"
#include "support/TestSupport.h"

namespace {

using cmd::Language;
using hstest::IsCodePage932;
using cmd::Msg;

constexpr Language kLanguages[] = {Language::kEnglish, Language::kJapanese};
constexpr int kConsoleColumns = 80;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(CmdMessages, EveryMessageInBothLanguagesWithTheSamePlaceholders) {
  const std::size_t count = static_cast<std::size_t>(Msg::kCount);
  for (Language language : kLanguages) EXPECT_EQ(count, cmd::TableSize(language)) << "an id twice, or one missing";
  for (std::size_t i = 0; i < count; ++i) {
    const Msg id = static_cast<Msg>(i);
    SCOPED_TRACE("message " + std::to_string(i));
    const char* english = cmd::MessageTemplate(Language::kEnglish, id);
    const char* japanese = cmd::MessageTemplate(Language::kJapanese, id);
    ASSERT_NE(nullptr, english);
    ASSERT_NE(nullptr, japanese);
    EXPECT_NE("", std::string(english));
    EXPECT_NE("", std::string(japanese));
    EXPECT_EQ(cmd::Placeholders(english), cmd::Placeholders(japanese)) << english << "\n" << japanese;
    EXPECT_TRUE(IsCodePage932(japanese));
  }
}

TEST(CmdMessages, PlaceholdersAreFoundByCharacters) {
  // The second byte of "hon" (0x96 0x7B) is '{'.
  EXPECT_EQ(std::set<std::string>{"name"}, cmd::Placeholders("本{name}"));
  EXPECT_EQ(std::set<std::string>{}, cmd::Placeholders("本x}"));
  // A value is put in whole and not searched again; a placeholder without a value stays.
  EXPECT_EQ("NAME{count}: {change} to change, {none} unchanged, {fail} would fail, {restart} services to restart",
            cmd::Text(Language::kEnglish, Msg::kPlanSummary, {{"name", "NAME{count}"}, {"other", ""}}));
}

TEST(CmdMessages, TheUsageFitsTheConsoleInBothLanguages) {
  for (Language language : kLanguages) {
    for (const std::string& line : LinesOf(cmd::UsageText(language))) {
      EXPECT_LT(table::DisplayWidth(line), kConsoleColumns) << line;
    }
  }
  EXPECT_NE(std::string::npos, cmd::UsageText(Language::kEnglish).find("--lang ja|en"));
  EXPECT_NE(std::string::npos, cmd::UsageText(Language::kJapanese).find("--lang ja|en"));
}

// The console shows a word the engine put into a report in its language; in
// English it is the CSV's word, byte for byte.
TEST(CmdMessages, TheEnginesWordsInTheConsolesLanguage) {
  constexpr DWORD kCode = ERROR_ACCESS_DENIED;
  const auto shown = [&](const std::string& engineWord, const std::function<std::string(Language)>& show) {
    SCOPED_TRACE(engineWord);
    EXPECT_EQ(engineWord, show(Language::kEnglish));
    EXPECT_NE(engineWord, show(Language::kJapanese));
    EXPECT_TRUE(IsCodePage932(show(Language::kJapanese)));
  };
  for (const char* value : {words::kRestartValue, words::kMissingValue}) {
    shown(value, [&](Language l) { return cmd::ShownValue(l, value); });
  }
  for (words::UndoNote note : words::kUndoNotes) {
    LineReport report;
    report.code = kCode;
    report.detail = words::UndoDetail(note, kCode);
    shown(report.detail, [&](Language l) { return cmd::ShownUndoDetail(l, report); });
  }
  const auto finding = [](const std::string& kind, const std::string& location, const std::string& value,
                          Coverage covered) {
    return AuditFinding{words::kCoreDatabasePlace, kind, location, value, covered};
  };
  const AuditFinding database = finding("DB", "", words::UnreadableValue(std::string("接続できない")), Coverage::kFail);
  shown(database.place, [&](Language l) { return cmd::ShownPlace(l, database); });
  shown(database.value, [&](Language l) { return cmd::ShownAuditValue(l, database); });
  const AuditFinding unreadable = finding("INI", "", words::UnreadableValue(kCode), Coverage::kFail);
  shown(unreadable.value, [&](Language l) { return cmd::ShownAuditValue(l, unreadable); });
  std::vector<AuditFinding> located = {finding("REG", words::kDefaultValueLocation, "", Coverage::kNo),
                                       finding("CONF", words::ConfLineLocation(14), "", Coverage::kNo)};
  for (int text = 0; text < kLinkTextCount; ++text) {
    located.push_back(finding("SHORTCUT", words::LinkTextLocation(text), "", Coverage::kYes));
  }
  for (const AuditFinding& f : located) shown(f.location, [&](Language l) { return cmd::ShownLocation(l, f); });
  EXPECT_EQ("14 行目", cmd::ShownLocation(Language::kJapanese, located[1]));
  LineReport unreadableTarget;
  unreadableTarget.code = kCode;
  unreadableTarget.detail = words::UndoDetail(words::UndoNote::kUnreadable, kCode);
  EXPECT_EQ("0x5 読めない", cmd::ShownUndoDetail(Language::kJapanese, unreadableTarget));

  // What is no engine word stays as it is, in either language: a value that
  // only looks like one, a location of another kind.
  const AuditFinding lookalike =
      finding("REG", words::ConfLineLocation(14), words::UnreadableValue(kCode), Coverage::kYes);
  for (Language language : kLanguages) {
    EXPECT_EQ(lookalike.location, cmd::ShownLocation(language, lookalike));
    EXPECT_EQ(lookalike.value, cmd::ShownAuditValue(language, lookalike));
    EXPECT_EQ("REG_SZ (restart)", cmd::ShownValue(language, "REG_SZ (restart)"));
  }
}

}  // namespace
