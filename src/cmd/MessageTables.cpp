// The message tables of HostSwitchCmd: one text per message id and language.
#include "cmd/MessageTable.h"

#include <iterator>

namespace cmd {

namespace {

// clang-format off
const MessageEntry kEnglish[] = {
    {Msg::kUsage,
     "Usage: HostSwitchCmd.exe COMMAND NAME [OPTIONS]\r\n"
     "\r\n"
     "Commands:\r\n"
     "  plan NEWNAME     show what a change to NEWNAME would do, line by line;\r\n"
     "                   nothing is written\r\n"
     "  run NEWNAME      change the server name to NEWNAME without asking\r\n"
     "  audit NAME       list every place on this computer that holds NAME\r\n"
     "  list             list the runs whose journals are kept (the ten most recent)\r\n"
     "  undo [RUN]       put back what the most recent run (or RUN from list)\r\n"
     "                   changed; targets changed since are left alone\r\n"
     "  report FOLDER    show the results of a roll-out, one line per PC, from the\r\n"
     "                   folder of its records\r\n"
     "\r\n"
     "Options (before or after NAME):\r\n"
     "  --config FILE    the configuration to use (default: HostSwitch.ini in the\r\n"
     "                   current folder, else the one the program carries)\r\n"
     "  --csv FILE       also write the table to FILE (CSV, UTF-8)\r\n"
     "  --restart        run: restart the computer after a successful run\r\n"
     "  --plan           undo: show what would be put back; nothing is written\r\n"
     "  --force          undo: also put back targets changed since the run\r\n"
     "  --expect FILE    report: the PCs that should have a record, one a line\r\n"
     "  --html FILE      report: also write the results as a page (HTML)\r\n"
     "  --lang ja|en     the language of these texts, Japanese or English\r\n"
     "                   (default: the display language of Windows)\r\n"
     "  --help, -h, /?   show this text\r\n"
     "  --version        show the version\r\n"
     "\r\n"
     "Exit codes: 0 done, 1 failed or would fail (audit: NAME found; report: a PC\r\n"
     "that has not switched), 2 bad command line, name or file, 3 nothing to do,\r\n"
     "4 undo left conflicts alone, 1322 run or undo without administrator rights."},
    {Msg::kSeeUsage, "Type \"HostSwitchCmd.exe --help\" for the usage."},

    {Msg::kOptionNeedsFile, "{option} needs a file name"},
    {Msg::kOptionGivenTwice, "{option} is given twice"},
    {Msg::kUnknownOption, "unknown option \"{argument}\""},
    {Msg::kUnknownCommand, "unknown command \"{argument}\""},
    {Msg::kUnexpectedArgument, "unexpected argument \"{argument}\""},
    {Msg::kVersionTakesNoCommand, "--version takes no command"},
    {Msg::kNoCommand, "no command given"},
    {Msg::kOptionOnlyWith, "{option} goes only with {command}"},
    {Msg::kListTakesNoName, "list takes no name"},
    {Msg::kCsvNotWithList, "--csv does not go with list"},
    {Msg::kConfigNotWith, "--config does not go with {command}"},
    {Msg::kNeedsNewName, "{command} needs the new server name"},
    {Msg::kNeedsNameToFind, "{command} needs the name to look for"},
    {Msg::kReportNeedsFolder, "report needs the folder of the records"},
    {Msg::kLanguageUnknown, "--lang takes ja or en, not \"{argument}\""},
    {Msg::kNameEmpty, "the server name is empty"},
    {Msg::kNameRefusedChar,
     "the server name has a character that cannot be used at position {position};\r\n"
     "allowed are letters, digits and {allowed}"},
    {Msg::kNameTooLong, "the server name is {length} characters long; at most {max} are allowed"},

    {Msg::kNeedsAdministrator, "{command} needs administrator rights; start it from an elevated command prompt"},
    {Msg::kCommonFolderNotOnPath, "the suite's Common folder cannot be put on the search path"},
    {Msg::kLogNowhere, "the operation log cannot be written in any of its folders"},
    {Msg::kRunDidNotStart, "the run could not start ({code})"},
    {Msg::kRunEndedBeforeFirstLine, "the run ended before its first line ({code}); see the operation log"},
    {Msg::kRunEndedWithFailure, "the run ended with a failure ({code}); see the operation log"},
    {Msg::kLogEntriesLost, "some entries of the operation log could be written nowhere"},
    {Msg::kConfigLinesUnknown,
     "the configuration's lines are not known ({reason}, {code}): no place counts as covered, and the core "
     "database is not read"},
    {Msg::kKilledRunNotRepaired, "a killed run could not be put right ({code})"},
    {Msg::kLastJournalUnreadable, "the journal of the last run cannot be read ({code})"},
    {Msg::kJournalUnreadable, "the journal of {run} cannot be read ({code})"},
    {Msg::kUndoDidNotStart, "the undo could not start ({code})"},
    {Msg::kRestartFailed, "the computer could not be restarted ({code})"},
    {Msg::kChangeRefused, "a change to {name} would not start: {reason} ({code})"},
    {Msg::kConfigUnreadable, "the configuration cannot be read ({code})"},
    {Msg::kConfigFileUnreadable, "the configuration file {path} cannot be read ({code})"},
    {Msg::kCsvUnwritable, "the CSV file {path} cannot be written ({code})"},
    {Msg::kLibrarySearchUnrestricted, "the search for libraries cannot be kept to the system folder ({code})"},
    {Msg::kChangeInProgress,
     "another change of the server name is going on (started {holder}); nothing was changed. Run again when it "
     "has ended."},
    {Msg::kChangeLockFailed, "the lock that keeps changes apart cannot be taken ({code})"},
    {Msg::kHolderUnknown, "by HostSwitch.exe or HostSwitchCmd.exe"},
    {Msg::kRecordsFolderRefused,
     "the records folder {path} is not used: {reason}. Delete it, or make Administrators its owner and remove every "
     "permission but those of Administrators and SYSTEM, then run again."},
    {Msg::kJournalNotUsed,
     "the journal {path} is not used: only journals in HostSwitch's own records folder, which only administrators "
     "can change, are undone"},
    {Msg::kTrustLink, "it is a link (a junction, symbolic link or mount point)"},
    {Msg::kTrustForeignOwner, "its owner is not an administrator ({account})"},
    {Msg::kTrustOpenToOthers, "it lets an account other than the administrators change it ({account})"},
    {Msg::kTrustUnreadable, "its permissions cannot be read ({code})"},

    {Msg::kNameAlreadyInUse, "The server name is already {name}: nothing to change."},
    {Msg::kChangeGoingOn, "A change of the server name is going on (started {holder}): this plan shows the state "
                          "before it ends."},
    {Msg::kNoJournal, "No run has a journal."},
    {Msg::kNothingToUndo, "No run has a journal: nothing to undo."},
    {Msg::kNoJournalOfRun, "No journal of a run {run}: nothing to undo."},
    {Msg::kUndoneAlready, "The run {run} ({old} -> {new}) was undone already: nothing to do."},
    {Msg::kRestarting, "Restarting the computer."},
    {Msg::kOperationLog, "Operation log: {path}"},
    {Msg::kJournals, "Journals: {path}"},
    {Msg::kJournalsInEarlierPlace, "Journals in an earlier place that others may change, not used: {path}"},
    {Msg::kConfigurationGiven, "Configuration: {path} (--config)"},
    {Msg::kConfigurationHere, "Configuration: HostSwitch.ini in the current folder"},
    {Msg::kConfigurationCarried, "Configuration: the default the program carries"},

    {Msg::kHeadLine, "line"},
    {Msg::kHeadKind, "kind"},
    {Msg::kHeadOutcome, "outcome"},
    {Msg::kWordTarget, "target"},
    {Msg::kWordCurrent, "current"},
    {Msg::kWordNew, "new"},
    {Msg::kWordDetail, "detail"},
    {Msg::kOutcomeChange, "change"},
    {Msg::kOutcomeNone, "none"},
    {Msg::kOutcomeFail, "fail"},
    {Msg::kOutcomeRestart, "restart"},
    {Msg::kOutcomeOther, "other"},
    {Msg::kOutcomeConflict, "conflict"},

    {Msg::kHeadCovered, "covered"},
    {Msg::kWordPlace, "place"},
    {Msg::kWordLocation, "location"},
    {Msg::kWordValue, "value"},
    {Msg::kCoveredYes, "yes"},
    {Msg::kCoveredNo, "no"},
    {Msg::kCoveredFail, "fail"},

    {Msg::kPlanSummary,
     "{name}: {change} to change, {none} unchanged, {fail} would fail, {restart} services to restart{other}"},
    {Msg::kRunSummary,
     "{name}: {change} changed, {none} unchanged, {fail} failed, {restart} services restarted{other}, {seconds} s"},
    {Msg::kOtherCount, ", {count} other"},
    {Msg::kUndoTitle, "Undo of the run {run} ({old} -> {new})"},
    {Msg::kUndoSummary, "{run}: {restored} restored, {unchanged} unchanged, {conflicts} conflicts, {failed} failed"},
    {Msg::kUndoPlanSummary,
     "{run}: {restored} to restore, {unchanged} unchanged, {conflicts} conflicts, {failed} would fail"},
    {Msg::kAuditSummary,
     "{count} places hold {name}: {covered} covered, {uncovered} not covered, {failed} unreadable"},

    {Msg::kListRun, "run (start time)"},
    {Msg::kListOldName, "old name"},
    {Msg::kListNewName, "new name"},
    {Msg::kListLines, "lines"},
    {Msg::kListState, "state"},
    {Msg::kRunFinished, "finished"},
    {Msg::kRunKilled, "killed"},
    {Msg::kRunUndone, ", undone"},
    {Msg::kRunInEarlierPlace, "earlier place, not used"},
    {Msg::kRunUnreadable, "unreadable ({code})"},

    {Msg::kValueRestart, "(restart)"},
    {Msg::kValueMissing, "(missing)"},
    {Msg::kUndoRestored, "restored"},
    {Msg::kUndoToRestore, "to restore"},
    {Msg::kUndoAlreadyOld, "already as before the run"},
    {Msg::kUndoConflictLeft, "changed since the run; left alone"},
    {Msg::kUndoConflictForced, "changed since the run; restored (--force)"},
    {Msg::kUndoConflictToForce, "changed since the run; to restore (--force)"},
    {Msg::kUndoUnreadable, "{code} cannot be read"},
    {Msg::kUndoUnwritable, "{code} cannot be written"},
    {Msg::kUndoRefused, "not a target of the run's configuration; refused"},
    {Msg::kPlaceCoreDatabase, "core database"},
    {Msg::kLocationDefaultValue, "(default)"},
    {Msg::kLocationConfLine, "line {number}"},
    {Msg::kLocationLinkTarget, "target"},
    {Msg::kLocationLinkDescription, "description"},
    {Msg::kLocationLinkArguments, "arguments"},
    {Msg::kLocationLinkWorkingFolder, "working folder"},
    {Msg::kLocationLinkIcon, "icon file"},
    {Msg::kValueUnreadableCode, "cannot be read (error {code})"},
    {Msg::kValueUnreadableReason, "cannot be read: {reason}"},
    {Msg::kFleetSwitched, "switched"},
    {Msg::kFleetAlready, "already"},
    {Msg::kFleetFailed, "failed"},
    {Msg::kFleetRunning, "running"},
    {Msg::kFleetUndone, "undone"},
    {Msg::kFleetWaiting, "waiting"},
    {Msg::kFleetRunChanged, "the server name was changed"},
    {Msg::kFleetRunNothingToChange, "nothing to change: the new name was in use already"},
    {Msg::kFleetUndoPutBack, "put back"},
    {Msg::kFleetUndoNothingToPutBack, "nothing to put back: undone already, or no journal"},
    {Msg::kFleetSomethingFailed, "failed: see the !! lines of the operation log"},
    {Msg::kFleetBadCommandLine, "bad command line, or a configuration or CSV file that cannot be used"},
    {Msg::kFleetConflictsLeft, "targets changed since the run were left alone (conflicts)"},
    {Msg::kFleetNoAdministratorRights, "no administrator rights"},
    {Msg::kFleetUnexpectedCode, "unexpected exit code (a Windows error code, or the program ended abnormally)"},
    {Msg::kFleetBegunNotEnded, "begun, no end recorded: still running, or cut off"},
    {Msg::kFleetNoRecord, "no record: not run yet"},
    {Msg::kFleetRecordUnreadable, "the record cannot be read (too large, or not in its form)"},
    {Msg::kFleetComputer, "computer"},
    {Msg::kFleetState, "state"},
    {Msg::kFleetCode, "code"},
    {Msg::kFleetMeaning, "meaning"},
    {Msg::kFleetTime, "time"},
    {Msg::kFleetChangedLines, "changed"},
    {Msg::kFleetFailedLines, "failed"},
    {Msg::kFleetLog, "log"},
    {Msg::kFleetPcs, "PCs"},
    {Msg::kFleetCountsSeparator, ", "},
    {Msg::kFleetTitle, "Server name switch results"},
    {Msg::kFleetRecordsFolder, "records"},
    {Msg::kFleetMadeAt, "made at"},
    {Msg::kFleetNoPc, "no record and no expected PC"},
    {Msg::kFleetFolderUnreadable, "the folder of records cannot be read: {path} ({code})"},
    {Msg::kFleetTooManyFiles, "the folder of records holds too many files: {path} ({code})"},
    {Msg::kFleetExpectUnreadable, "the list of PCs cannot be read: {path} ({code})"},
    {Msg::kFleetFileUnwritable, "the file cannot be written: {path} ({code})"},
};

// The words of the window and of the guide: サーバ名, 動作ログ, 変更記録,
// 元に戻す, 基幹DB, 管理者として開いたコマンドプロンプト.
const MessageEntry kJapanese[] = {
    {Msg::kUsage,
     "使い方: HostSwitchCmd.exe コマンド 名前 [オプション]\r\n"
     "\r\n"
     "コマンド:\r\n"
     "  plan 新サーバ名    新サーバ名に変更したときの内容を行ごとに表示します\r\n"
     "                     (何も書き込みません)\r\n"
     "  run 新サーバ名     確認なしでサーバ名を新サーバ名に変更します\r\n"
     "  audit 名前         このコンピュータで名前を記録している全箇所を表示します\r\n"
     "  list               変更記録のある実行を表示します (直近の 10 回分)\r\n"
     "  undo [実行]        最後の実行 (または list で表示した実行) で変更した箇所を\r\n"
     "                     元に戻します。実行の後に変更された箇所はそのまま残します\r\n"
     "  report フォルダ    一括展開の結果を PC ごとに 1 行で表示します\r\n"
     "                     (フォルダは展開の記録のフォルダ)\r\n"
     "\r\n"
     "オプション (名前の前にも後にも書けます):\r\n"
     "  --config ファイル  使う設定 (既定: カレントフォルダの HostSwitch.ini、\r\n"
     "                     なければプログラムに組み込まれた設定)\r\n"
     "  --csv ファイル     表を CSV ファイル (UTF-8) にも書き出します\r\n"
     "  --restart          run: 成功したらコンピュータを再起動します\r\n"
     "  --plan             undo: 元に戻す内容を表示します (何も書き込みません)\r\n"
     "  --force            undo: 実行の後に変更された箇所も元に戻します\r\n"
     "  --expect ファイル  report: 記録があるはずの PC の一覧 (1 行に 1 台)\r\n"
     "  --html ファイル    report: 結果をページ (HTML) にも書き出します\r\n"
     "  --lang ja|en       表示の言語: 日本語 (ja) か英語 (en)\r\n"
     "                     (既定: Windows の表示言語)\r\n"
     "  --help, -h, /?     この説明を表示します\r\n"
     "  --version          バージョンを表示します\r\n"
     "\r\n"
     "終了コード: 0 完了、1 失敗した・失敗する行がある (audit: 名前が見つかった、\r\n"
     "report: 切り替えていない PC がある)、\r\n"
     "2 コマンドライン・名前・ファイルが正しくない、3 変更する箇所がない、\r\n"
     "4 undo: 競合した箇所をそのまま残した、1322 run・undo に管理者権限がない"},
    {Msg::kSeeUsage, "使い方は \"HostSwitchCmd.exe --help\" で表示できます。"},

    {Msg::kOptionNeedsFile, "{option} にはファイル名が必要です"},
    {Msg::kOptionGivenTwice, "{option} が 2 回指定されています"},
    {Msg::kUnknownOption, "\"{argument}\" というオプションはありません"},
    {Msg::kUnknownCommand, "\"{argument}\" というコマンドはありません"},
    {Msg::kUnexpectedArgument, "余分な引数があります: \"{argument}\""},
    {Msg::kVersionTakesNoCommand, "--version はコマンドと一緒に指定できません"},
    {Msg::kNoCommand, "コマンドが指定されていません"},
    {Msg::kOptionOnlyWith, "{option} は {command} でだけ使えます"},
    {Msg::kListTakesNoName, "list には名前を指定できません"},
    {Msg::kCsvNotWithList, "--csv は list では使えません"},
    {Msg::kConfigNotWith, "--config は {command} では使えません"},
    {Msg::kNeedsNewName, "{command} には新サーバ名を指定してください"},
    {Msg::kNeedsNameToFind, "{command} には探す名前を指定してください"},
    {Msg::kReportNeedsFolder, "report には記録のフォルダを指定してください"},
    {Msg::kLanguageUnknown, "--lang には ja か en を指定してください (\"{argument}\" は使えません)"},
    {Msg::kNameEmpty, "サーバ名が空です"},
    {Msg::kNameRefusedChar,
     "サーバ名の {position} 文字目に使えない文字があります。\r\n"
     "使える文字は半角の英字・数字と {allowed} です"},
    {Msg::kNameTooLong, "サーバ名が {length} 文字あります。使えるのは {max} 文字までです"},

    {Msg::kNeedsAdministrator,
     "{command} には管理者権限が必要です。管理者として開いたコマンドプロンプトで実行してください"},
    {Msg::kCommonFolderNotOnPath, "KORVANI Pro の Common フォルダを検索パスに追加できません"},
    {Msg::kLogNowhere, "動作ログをどのフォルダにも書き込めません"},
    {Msg::kRunDidNotStart, "変更を開始できませんでした ({code})"},
    {Msg::kRunEndedBeforeFirstLine, "最初の行を処理する前に変更が終わりました ({code})。動作ログを確認してください"},
    {Msg::kRunEndedWithFailure, "変更できなかった箇所があります ({code})。動作ログを確認してください"},
    {Msg::kLogEntriesLost, "動作ログの一部の記録をどこにも書き込めませんでした"},
    {Msg::kConfigLinesUnknown,
     "設定の行を確認できません ({reason}、{code})。どの箇所も設定の対象外とし、基幹DBは読みません"},
    {Msg::kKilledRunNotRepaired, "途中で止まった実行の後始末ができませんでした ({code})"},
    {Msg::kLastJournalUnreadable, "最後の実行の変更記録を読めません ({code})"},
    {Msg::kJournalUnreadable, "実行 {run} の変更記録を読めません ({code})"},
    {Msg::kUndoDidNotStart, "元に戻す処理を開始できませんでした ({code})"},
    {Msg::kRestartFailed, "コンピュータを再起動できませんでした ({code})"},
    {Msg::kChangeRefused, "{name} への変更は開始できません: {reason} ({code})"},
    {Msg::kConfigUnreadable, "設定を読めません ({code})"},
    {Msg::kConfigFileUnreadable, "設定ファイル {path} を読めません ({code})"},
    {Msg::kCsvUnwritable, "CSV ファイル {path} に書き込めません ({code})"},
    {Msg::kLibrarySearchUnrestricted, "ライブラリの検索先をシステムフォルダに限定できません ({code})"},
    {Msg::kChangeInProgress,
     "別のサーバ名の変更が実行中です (開始: {holder})。何も変更していません。終わってからもう一度実行してください。"},
    {Msg::kChangeLockFailed, "変更処理の排他を取得できません ({code})"},
    {Msg::kHolderUnknown, "HostSwitch.exe または HostSwitchCmd.exe"},
    {Msg::kRecordsFolderRefused,
     "記録フォルダ {path} は使用しません: {reason}。このフォルダを削除するか、所有者を Administrators にし、"
     "Administrators と SYSTEM 以外のアクセス許可を外してから、もう一度実行してください。"},
    {Msg::kJournalNotUsed,
     "変更記録 {path} は使用しません。元に戻せるのは、管理者だけが変更できる HostSwitch の記録フォルダにある変更記録だけです"},
    {Msg::kTrustLink, "リンク (ジャンクション、シンボリックリンク、マウントポイント) です"},
    {Msg::kTrustForeignOwner, "所有者が管理者ではありません ({account})"},
    {Msg::kTrustOpenToOthers, "管理者以外のアカウントに変更を許可しています ({account})"},
    {Msg::kTrustUnreadable, "アクセス許可を確認できません ({code})"},

    {Msg::kNameAlreadyInUse, "サーバ名はすでに {name} です。変更する箇所はありません。"},
    {Msg::kChangeGoingOn, "サーバ名の変更が実行中です (開始: {holder})。この計画は、その変更が終わる前の状態です。"},
    {Msg::kNoJournal, "変更記録のある実行はありません。"},
    {Msg::kNothingToUndo, "変更記録のある実行がないため、元に戻すものはありません。"},
    {Msg::kNoJournalOfRun, "実行 {run} の変更記録がないため、元に戻すものはありません。"},
    {Msg::kUndoneAlready, "実行 {run} ({old} -> {new}) はすでに元に戻してあります。何もしません。"},
    {Msg::kRestarting, "コンピュータを再起動します。"},
    {Msg::kOperationLog, "動作ログ: {path}"},
    {Msg::kJournals, "変更記録: {path}"},
    {Msg::kJournalsInEarlierPlace, "以前の場所の変更記録 (管理者以外も変更できるため使用しません): {path}"},
    {Msg::kConfigurationGiven, "設定ファイル: {path} (--config)"},
    {Msg::kConfigurationHere, "設定ファイル: カレントフォルダの HostSwitch.ini"},
    {Msg::kConfigurationCarried, "設定ファイル: プログラムに組み込まれた既定の設定"},

    {Msg::kHeadLine, "行"},
    {Msg::kHeadKind, "種類"},
    {Msg::kHeadOutcome, "結果"},
    {Msg::kWordTarget, "対象"},
    {Msg::kWordCurrent, "現在値"},
    {Msg::kWordNew, "置換後"},
    {Msg::kWordDetail, "詳細"},
    {Msg::kOutcomeChange, "変更"},
    {Msg::kOutcomeNone, "変更なし"},
    {Msg::kOutcomeFail, "失敗"},
    {Msg::kOutcomeRestart, "再起動"},
    {Msg::kOutcomeOther, "その他"},
    {Msg::kOutcomeConflict, "競合"},

    {Msg::kHeadCovered, "設定"},
    {Msg::kWordPlace, "箇所"},
    {Msg::kWordLocation, "位置"},
    {Msg::kWordValue, "値"},
    {Msg::kCoveredYes, "対象"},
    {Msg::kCoveredNo, "対象外"},
    {Msg::kCoveredFail, "失敗"},

    {Msg::kPlanSummary,
     "{name}: 変更 {change} 件、変更なし {none} 件、失敗見込み {fail} 件、サービス再起動 {restart} 件{other}"},
    {Msg::kRunSummary,
     "{name}: 変更 {change} 件、変更なし {none} 件、失敗 {fail} 件、サービス再起動 {restart} 件{other}、{seconds} 秒"},
    {Msg::kOtherCount, "、その他 {count} 件"},
    {Msg::kUndoTitle, "実行 {run} ({old} -> {new}) を元に戻す"},
    {Msg::kUndoSummary,
     "{run}: 元に戻した {restored} 件、変更なし {unchanged} 件、競合 {conflicts} 件、失敗 {failed} 件"},
    {Msg::kUndoPlanSummary,
     "{run}: 元に戻す {restored} 件、変更なし {unchanged} 件、競合 {conflicts} 件、失敗見込み {failed} 件"},
    {Msg::kAuditSummary,
     "{name} を含む箇所 {count} 件: 設定の対象 {covered} 件、対象外 {uncovered} 件、読めない {failed} 件"},

    {Msg::kListRun, "実行 (開始時刻)"},
    {Msg::kListOldName, "旧サーバ名"},
    {Msg::kListNewName, "新サーバ名"},
    {Msg::kListLines, "行数"},
    {Msg::kListState, "状態"},
    {Msg::kRunFinished, "完了"},
    {Msg::kRunKilled, "中断"},
    {Msg::kRunUndone, "、元に戻した"},
    {Msg::kRunInEarlierPlace, "以前の場所、使用しない"},
    {Msg::kRunUnreadable, "読めない ({code})"},

    {Msg::kValueRestart, "(再起動)"},
    {Msg::kValueMissing, "(なし)"},
    {Msg::kUndoRestored, "元に戻した"},
    {Msg::kUndoToRestore, "元に戻す"},
    {Msg::kUndoAlreadyOld, "実行前のまま"},
    {Msg::kUndoConflictLeft, "実行の後に変更されているため、そのまま残した"},
    {Msg::kUndoConflictForced, "実行の後に変更されていたが、元に戻した (--force)"},
    {Msg::kUndoConflictToForce, "実行の後に変更されているが、元に戻す (--force)"},
    {Msg::kUndoUnreadable, "{code} 読めない"},
    {Msg::kUndoUnwritable, "{code} 書き込めない"},
    {Msg::kUndoRefused, "実行時の設定にない対象のため使用しない"},
    {Msg::kPlaceCoreDatabase, "基幹DB"},
    {Msg::kLocationDefaultValue, "(既定)"},
    {Msg::kLocationConfLine, "{number} 行目"},
    {Msg::kLocationLinkTarget, "リンク先"},
    {Msg::kLocationLinkDescription, "説明"},
    {Msg::kLocationLinkArguments, "引数"},
    {Msg::kLocationLinkWorkingFolder, "作業フォルダ"},
    {Msg::kLocationLinkIcon, "アイコン"},
    {Msg::kValueUnreadableCode, "読めない (エラー {code})"},
    {Msg::kValueUnreadableReason, "読めない: {reason}"},
    {Msg::kFleetSwitched, "切り替えた"},
    {Msg::kFleetAlready, "切り替え不要"},
    {Msg::kFleetFailed, "失敗"},
    {Msg::kFleetRunning, "実行中"},
    {Msg::kFleetUndone, "元に戻した"},
    {Msg::kFleetWaiting, "未実行"},
    {Msg::kFleetRunChanged, "サーバ名を変更した"},
    {Msg::kFleetRunNothingToChange, "変更する箇所がなかった (すでに新しいサーバ名を使っている)"},
    {Msg::kFleetUndoPutBack, "元に戻した"},
    {Msg::kFleetUndoNothingToPutBack, "元に戻す箇所がなかった (すでに元に戻した、または記録がない)"},
    {Msg::kFleetSomethingFailed, "失敗した。動作ログの !! 行で理由を確認"},
    {Msg::kFleetBadCommandLine, "コマンドラインが正しくない、または設定ファイルや CSV ファイルを読み書きできない"},
    {Msg::kFleetConflictsLeft, "実行の後に変更された箇所 (競合) をそのまま残した"},
    {Msg::kFleetNoAdministratorRights, "管理者権限がない"},
    {Msg::kFleetUnexpectedCode, "想定外の終了コード (Windows のエラーコード、または異常終了)"},
    {Msg::kFleetBegunNotEnded, "開始したが終了の記録がない (実行中、または途中で止まった)"},
    {Msg::kFleetNoRecord, "記録がない (まだ実行していない)"},
    {Msg::kFleetRecordUnreadable, "記録を読めない (大きすぎる、または形式が正しくない)"},
    {Msg::kFleetComputer, "コンピュータ"},
    {Msg::kFleetState, "状態"},
    {Msg::kFleetCode, "コード"},
    {Msg::kFleetMeaning, "意味"},
    {Msg::kFleetTime, "日時"},
    {Msg::kFleetChangedLines, "変更"},
    {Msg::kFleetFailedLines, "失敗"},
    {Msg::kFleetLog, "動作ログ"},
    {Msg::kFleetPcs, "PC の台数"},
    {Msg::kFleetCountsSeparator, "、"},
    {Msg::kFleetTitle, "サーバ名の切り替え結果"},
    {Msg::kFleetRecordsFolder, "記録のフォルダ"},
    {Msg::kFleetMadeAt, "作成日時"},
    {Msg::kFleetNoPc, "記録も予定の PC もない"},
    {Msg::kFleetFolderUnreadable, "記録のフォルダを読めません: {path} ({code})"},
    {Msg::kFleetTooManyFiles, "記録のフォルダのファイルが多すぎます: {path} ({code})"},
    {Msg::kFleetExpectUnreadable, "PC の一覧を読めません: {path} ({code})"},
    {Msg::kFleetFileUnwritable, "ファイルに書き込めません: {path} ({code})"},
};
// clang-format on

}  // namespace

// Hands out a view of the array, not a copy: the entries live as long as the program, and the
// caller frees nothing. std::size takes the count from the array itself, so a new row needs no
// other change here. Each entry carries its own id, so a reader can match by id and need not rely
// on the row's position. Names in braces, such as {path} and {code}, mark where values go;
// renaming one means changing it in both tables and wherever its value is supplied.
MessageTable EnglishMessages() { return {kEnglish, std::size(kEnglish)}; }

// The counterpart for Japanese, with the same lifetime and the same way of counting. A message
// added to one table needs its row in the other too, since the arrays are separate and nothing
// here compares them. The order of the values may differ between the languages: the audit summary
// starts with {count} in English but with {name} in Japanese. Values therefore have to be matched
// by the name in braces, not by their position in the text.
MessageTable JapaneseMessages() { return {kJapanese, std::size(kJapanese)}; }

}  // namespace cmd
