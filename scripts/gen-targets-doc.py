#!/usr/bin/python3
"""Writes the guide's table of what HostSwitch changes (Japanese Markdown)
from the default configuration that the program embeds.

    gen-targets-doc.py src/app/HostSwitch.default.ini OUTPUT.md

The build runs it; the checked-in docs/ja/targets.md must equal its output
(test guide_targets_current), so the guide never drifts from the program.
"""
import os
import sys

# Sections in the order a run executes them, with when they run.
SECTIONS = [
    ("SERVER", "サーバ: コンポーネント BaseSrv がインストールされているとき"),
    ("PC_ROOM", "サーバ: SERVER の後に続けて実行 (PC教室の設定)"),
    ("SERVER2", "ファイルサーバを兼ねるサーバ: BaseSrv と FileSrv がインストールされているとき"),
    ("CLIENT", "クライアント: コンポーネント TCN_Agent がインストールされているとき"),
]

KIND_NAMES = {
    "INI": "INIファイル",
    "INI_KCN": "INIファイル",
    "INI_KVP": "INIファイル",
    "CONF": "Webサーバ設定",
    "DB": "基幹DB",
    "DB_UTF7": "基幹DB (UTF-7)",
    "DB_UTF7_ZUR": "基幹DB (UTF-7)",
    "REG": "レジストリ",
    "SHORTCUT": "ショートカット",
    "RESTARTSVC": "サービス再起動",
}

PLACEHOLDERS = [
    ("<KORVANIDIR>", "KORVANI のデータフォルダ", r"HKLM\SOFTWARE\Tandor Product\KORVANI\TandorInst の KORVANIDIR"),
    ("<KORVANIINSTDIR>", "KORVANI のインストールフォルダ", r"同じキーの KORVANIINSTDIR"),
    ("<UNINSTDIR>", "保守・アンインストール用のフォルダ", r"同じキーの UNINSTDIR"),
    ("<APACHEDIR>", "Webサーバ (Apache) のフォルダ", r"同じキーの APACHEDIR"),
    ("<TANDORZEPHCDIR>", "リモートアップデート クライアントのフォルダ",
     r"リモートアップデート (ZEPH ClientService) のインストールフォルダ + \TandorZephC"),
    ("<KCNINSTDIR>", "KORVANI Campus Note クライアントのフォルダ",
     r"KORVANI Campus Note の Cli コンポーネントのインストールフォルダ"),
    ("<QDXDIR>", "QDX クライアントのフォルダ", r"HKLM\SOFTWARE\Tandor Product\QDX\TandorInstQDX の InstPathQDXCLI"),
]

TABLE_HEADER = "| 番号 | 種類 | 対象 | 場所 | サーバ名の位置 |\n|---|---|---|---|---|"

HEADER = """\
<!-- scripts/gen-targets-doc.py が src/app/HostSwitch.default.ini から生成したファイルです。手で編集しないでください。 -->
# HostSwitch が変更する箇所

HostSwitch は、実行ファイルに組み込まれた既定の設定 (HostSwitch.ini、設定バージョン {version}) に従って、
次の表の箇所にある旧サーバ名を新しいサーバ名に書き換えます。この表はその設定から自動で作られています。

- どのセクションを実行するかは、そのコンピューターにインストールされている KORVANI Pro の構成で決まります。
  サーバには SERVER と PC_ROOM (ファイルサーバ兼用なら SERVER2 も)、クライアントには CLIENT が実行されます。
  サーバにクライアントも入っていれば、すべてが実行されます。
- HostSwitch.exe と同じフォルダ (正確には実行時のカレントフォルダ) に HostSwitch.ini を置くと、
  組み込みの設定の代わりにそのファイルが使われ、この表とは違う箇所が変更されます。
- INIファイルの行は、ファイル・セクション・キーがないか値が空のとき「処理対象なし」として飛ばされ、
  失敗にはなりません。サービス再起動の行も、サーバで再起動が要らないときは「処理対象なし」になります。

| セクション | 実行される条件 | 行数 |
|---|---|---|
{section_rows}

「サーバ名の位置」の読み方: 値をカンマで区切った項目を 1 番目から数え、その項目をさらに区切り文字で
区切った部分を 1 番目から数えます。たとえば「2 番目の項目、`:` で区切った 1 番目」は、値
`1,KVSERVER01:5200` の `KVSERVER01` です。区切り文字がなければ、その項目全体が新しいサーバ名になります。
INIファイルで書き換えた項目は、前後を `"` で囲んで書き込まれます。
"""

FOOTER = """
## フォルダの置き換え

表の `<...>` は、実行時にこのコンピューターのインストール先に置き換えられます。値が読めないときは空になり、
その行の対象は通常見つかりません。レジストリは 32 ビットのビューで読みます (64 ビット版 Windows では
`HKLM\SOFTWARE\WOW6432Node\...`)。KORVANI の値が見つからないときは、Ver.6/7 の場所も読みます。

| 置き換え | 意味 | 読み取り元 |
|---|---|---|
{placeholder_rows}
"""


def read_ini(path):
    """{SECTION: {key: value}} with upper-case section and lower-case key
    names, as the program looks them up."""
    sections, current = {}, None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].strip().upper(), {})
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current.setdefault(key.strip().lower(), value.strip())
    return sections


def atoi(text):
    text = text.lstrip()
    digits = ""
    for i, ch in enumerate(text):
        if ch.isdigit() or (i == 0 and ch in "+-"):
            digits += ch
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return 0


def separator(field):
    text = field.replace('"', "")
    return text[:1]


def token_position(sep, token):
    if not sep:
        return "全体"
    return f"`{sep}` で区切った {atoi(token) + 1} 番目"


def field_position(field, sep, token):
    number = atoi(field)
    position = token_position(sep, token)
    if number == 0 and position == "全体":
        return "値全体"
    if number == 0:
        return f"値を {position}"
    return f"{number + 1} 番目の項目、{position}" if sep else f"{number + 1} 番目の項目全体"


def code(text):
    return f"`{text}`" if text else ""


def describe(fields):
    """(kind name, target, place, position) of one configuration line."""
    kind = fields[0]
    f = fields + [""] * 7
    if kind == "INI":
        return f[1], f"[{f[2]}] {f[3]}", field_position(f[4], separator(f[5]), f[6])
    if kind == "INI_KCN":
        return f[1], f"[{f[2]}] {f[3]}", "`http://新サーバ名[:元のポート]/kcnote/index2.php` に置き換え"
    if kind == "INI_KVP":
        return f[1], f"[{f[2]}] {f[3]}", r"値が `\\` で始まるとき `\\新サーバ名\KORVANI12$` に置き換え"
    if kind == "CONF":
        return f[1], f"ディレクティブ {f[2]} (セクションの外)", field_position(f[3], separator(f[4]), f[5])
    if kind in ("DB", "DB_UTF7", "DB_UTF7_ZUR"):
        place = f"アプリID {f[1]}、項目 {f[2]}"
        position = token_position(separator(f[3]), f[4])
        position = "値全体" if position == "全体" else f"値を {position}"
        if kind == "DB_UTF7_ZUR":
            position += " (ZurSrv がインストールされているときだけ)"
        return "基幹DB", place, position
    if kind == "REG":
        return rf"HKLM\SOFTWARE\KORVANI\{f[1]}", f"値 {f[2]}", "値全体 (文字列値として書き込み)"
    if kind == "SHORTCUT":
        return f[1], "リンク先・引数・作業フォルダ・アイコン", r"UNC パス (`\\サーバ名\...`) のサーバ名"
    if kind == "RESTARTSVC":
        return f"サービス {f[1]}", "停止して開始", "サーバでは、新しいサーバ名がこのコンピューター名と同じときだけ"
    return "", "", "認識できない種類: この行は失敗 (160) になります"


def table_rows(section):
    """The table rows of a section's configuration lines, in key order."""
    count = atoi(section.get("count", ""))
    rows = []
    for i in range(count):
        line = section.get(str(i), "")
        if not line:
            continue
        fields = line.split(",")
        target, place, position = describe(fields)
        kind = KIND_NAMES.get(fields[0], fields[0])
        rows.append(f"| {i} | {kind} | {code(target) if target.startswith(('<', 'HKLM')) else target} "
                    f"| {place} | {position} |")
    return rows


def escape_cell(text):
    return text.replace("|", "\\|")


def render(sections):
    version = sections.get("SYSTEM", {}).get("ver", "")
    section_rows, bodies = [], []
    for name, when in SECTIONS:
        section = sections.get(name, {})
        rows = table_rows(section)
        section_rows.append(f"| {name} | {when} | {len(rows)} |")
        if rows:
            bodies.append(f"\n## {name}\n\n{when}。\n\n{TABLE_HEADER}\n" + "\n".join(rows) + "\n")
    placeholder_rows = "\n".join(f"| `{p}` | {meaning} | {escape_cell(source)} |"
                                 for p, meaning, source in PLACEHOLDERS)
    return (HEADER.format(version=version, section_rows="\n".join(section_rows))
            + "".join(bodies) + FOOTER.format(placeholder_rows=placeholder_rows))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    text = render(read_ini(sys.argv[1]))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    temporary = sys.argv[2] + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
