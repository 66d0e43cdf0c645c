/*
 * Finds a text by its message and language in one fixed table, and tells which language suits the
 * user's Windows. DisplayLanguage gives a value that can be passed straight to Say; the two share
 * nothing else, so a caller may just as well choose a language itself.
 */
#include "cmd/FleetTexts.h"

#include <windows.h>

namespace fleet {

namespace {

// One message with both its texts side by side, so that a new message cannot be added in one
// language and forgotten in the other. Rows are found by `text`, so their order in the table has
// no effect.
struct Row {
  Text text;
  const char* japanese;
  const char* english;
};

// The errors take a path or a code after them.
const Row kTexts[] = {
    {Text::kSwitched, "切り替えた", "switched"},
    {Text::kAlready, "切り替え不要", "already"},
    {Text::kFailed, "失敗", "failed"},
    {Text::kRunning, "実行中", "running"},
    {Text::kUndone, "元に戻した", "undone"},
    {Text::kWaiting, "未実行", "waiting"},

    {Text::kRunChanged, "サーバ名を変更した", "the server name was changed"},
    {Text::kRunNothingToChange, "変更する箇所がなかった (すでに新しいサーバ名を使っている)",
     "nothing to change: the new name was in use already"},
    {Text::kUndoPutBack, "元に戻した", "put back"},
    {Text::kUndoNothingToPutBack, "元に戻す箇所がなかった (すでに元に戻した、または記録がない)",
     "nothing to put back: undone already, or no journal"},
    {Text::kSomethingFailed, "失敗した。動作ログの !! 行で理由を確認", "failed: see the !! lines of the operation log"},
    {Text::kBadCommandLine, "コマンドラインが正しくない、または設定ファイルや CSV ファイルを読み書きできない",
     "bad command line, or a configuration or CSV file that cannot be used"},
    {Text::kConflictsLeft, "実行の後に変更された箇所 (競合) をそのまま残した",
     "targets changed since the run were left alone (conflicts)"},
    {Text::kNoAdministratorRights, "管理者権限がない", "no administrator rights"},
    {Text::kUnexpectedCode, "想定外の終了コード (Windows のエラーコード、または異常終了)",
     "unexpected exit code (a Windows error code, or the program ended abnormally)"},
    {Text::kBegunNotEnded, "開始したが終了の記録がない (実行中、または途中で止まった)",
     "begun, no end recorded: still running, or cut off"},
    {Text::kNoRecord, "記録がない (まだ実行していない)", "no record: not run yet"},
    {Text::kRecordUnreadable, "記録を読めない (大きすぎる、または形式が正しくない)",
     "the record cannot be read (too large, or not in its form)"},

    {Text::kComputer, "コンピュータ", "computer"},
    {Text::kState, "状態", "state"},
    {Text::kCode, "コード", "code"},
    {Text::kMeaning, "意味", "meaning"},
    {Text::kTime, "日時", "time"},
    {Text::kChangedLines, "変更", "changed"},
    {Text::kFailedLines, "失敗", "failed"},
    {Text::kLog, "動作ログ", "log"},
    {Text::kPcs, "PC の台数", "PCs"},
    {Text::kCountsSeparator, "、", ", "},
    {Text::kTitle, "サーバ名の切り替え結果", "Server name switch results"},
    {Text::kRecordsFolder, "記録のフォルダ", "records"},
    {Text::kMadeAt, "作成日時", "made at"},
    {Text::kNoPc, "記録も予定の PC もない", "no record and no expected PC"},

    {Text::kFolderUnreadable, "記録のフォルダを読めません", "the folder of records cannot be read"},
    {Text::kTooManyFiles, "記録のフォルダのファイルが多すぎます", "the folder of records holds too many files"},
    {Text::kExpectUnreadable, "PC の一覧を読めません", "the list of PCs cannot be read"},
    {Text::kFileUnwritable, "ファイルに書き込めません", "the file cannot be written"},
};

}  // namespace

Language DisplayLanguage() {
  // Looks at the language of the Windows user interface, not at the regional format for dates and
  // numbers. PRIMARYLANGID drops the part for the region: 0x0411 becomes 0x11, which is
  // LANG_JAPANESE.
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese : Language::kEnglish;
}

// Returns a pointer to a string literal, valid as long as the program runs and not to be freed.
const char* Say(Text text, Language language) {
  for (const Row& row : kTexts) {
    // The first matching row wins. Any language other than Japanese gets the English text.
    if (row.text == text) return language == Language::kJapanese ? row.japanese : row.english;
  }
  // A message without a row gives an empty text and not null, so callers can append the result
  // without a test.
  return "";
}

}  // namespace fleet
