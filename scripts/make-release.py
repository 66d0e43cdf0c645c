#!/usr/bin/python3
"""Packs the release archive of the shipped build, reproducibly.

    make-release.py --name HostSwitch-<version>-<arch> [--suffix signed]
                    --out DIR --source TREE
                    --ini HostSwitch.ini --targets-doc targets.md --guide-html guide.html
                    --program PROGRAM.exe [--program ...]

writes into DIR (<name> followed by -<suffix> when given: a signed archive
never has the name of an unsigned one)
    <name>.zip          the programs, the default HostSwitch.ini (reference/),
                        the Japanese guide (docs/ja/: the Markdown, its table of
                        targets from --targets-doc, and the whole guide as one
                        page, docs/ja/guide.html), the roll-out files
                        (deploy/), the licence
    <name>-symbols.zip  PROGRAM.exe.debug of every program, for crash analysis
    SHA256SUMS          the checksums of both, as sha256sum -c reads them

The guide names the version where its text has the version mark; the
archive's copy has the version of --name there.

Two runs on the same inputs give the same bytes: entries are sorted, every
entry has the same time (SOURCE_DATE_EPOCH, else the time of the source
tree's last commit, else a fixed date) and the same attributes. Texts for
people are written as Windows programs read them: UTF-8 with a byte-order
mark and CR LF (Notepad of every Windows version shows them), .cmd files with
CR LF.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import time
import zipfile

import guide_html

FALLBACK_EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC
ZIP_EARLIEST_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
UTF8_BOM = b"\xef\xbb\xbf"
TEXT_FOR_PEOPLE = (".md", ".txt")
GUIDE_PAGE = "docs/ja/guide.html"
CRLF_ONLY = (".cmd",)
ENTRY_MODE = 0o644
ARCHIVE_README = """\
HostSwitch {version} ({arch})

日本語: 使い方は docs/ja/guide.html (ダブルクリックでブラウザが開きます) をお読みください。
  同じ内容を Markdown で docs/ja/ の README.md ほかにも収めています。
  HostSwitch.exe         サーバ名称変更ツール (管理者として実行されます)
  HostSwitchCmd.exe      コマンドライン版 (計画・監査・実行・元に戻す)
  reference/HostSwitch.ini  組み込みの既定の設定 (参照用)
  deploy/                 教室の PC への展開 (グループポリシー, Ansible, Intune, Configuration Manager): docs/ja/rollout.md
  LICENSE.txt             使用許諾

English: the administrator's guide is docs/ja/guide.html (Japanese; the same
in Markdown in docs/ja/); the roll-out files are in deploy/, the licence in
LICENSE.txt.
"""


def source_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return FALLBACK_EPOCH


def for_windows(name, data):
    """The bytes as a Windows user's tools read them."""
    if name.endswith(TEXT_FOR_PEOPLE):
        text = data.decode("utf-8").replace("\r\n", "\n").replace("\n", "\r\n")
        return UTF8_BOM + text.encode("utf-8")
    if name.endswith(CRLF_ONLY):
        return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree_files(source, folder):
    """(path inside the tree, full path) of every file below folder, sorted;
    without hidden files (tool settings), a playbook's collected results and
    Python's compiled files."""
    root = os.path.join(source, folder)
    found = []
    for directory, folders, files in os.walk(root):
        folders[:] = [f for f in folders if not f.startswith(".") and f not in ("results", "__pycache__")]
        for name in files:
            if name.startswith("."):
                continue
            full = os.path.join(directory, name)
            found.append((os.path.relpath(full, source).replace(os.sep, "/"), full))
    return sorted(found)


def archive_entries(args, version, arch):
    """{path inside the archive: bytes}."""
    entries = {}
    for program in args.program:
        entries[os.path.basename(program)] = read(program)
    entries["reference/HostSwitch.ini"] = read(args.ini)
    entries["LICENSE.txt"] = read(os.path.join(args.source, "LICENSE"))
    entries["README.txt"] = ARCHIVE_README.format(version=version, arch=arch).encode("utf-8")
    for folder in ("docs/ja", "deploy"):
        for inside, full in tree_files(args.source, folder):
            entries[inside] = read(full)
    entries["docs/ja/targets.md"] = read(args.targets_doc)
    for name in entries:
        if name.startswith("docs/ja/") and name.endswith(".md"):
            entries[name] = guide_html.with_version(entries[name].decode("utf-8"), version).encode("utf-8")
    entries[GUIDE_PAGE] = read(args.guide_html)
    return {name: for_windows(name, data) for name, data in entries.items()}


def zip_time(epoch):
    """The entries' time; a zip file cannot hold a time before 1980."""
    return time.gmtime(epoch if epoch >= ZIP_EARLIEST_EPOCH else FALLBACK_EPOCH)[:6]


def write_zip(path, top, entries, epoch):
    stamp = zip_time(epoch)
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = ENTRY_MODE << 16
            archive.writestr(info, entries[name], compresslevel=9)
    os.replace(temporary, path)


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--ini", required=True)
    parser.add_argument("--targets-doc", required=True)
    parser.add_argument("--guide-html", required=True)
    parser.add_argument("--suffix", default="")
    parser.add_argument("--program", action="append", required=True)
    args = parser.parse_args()

    _, version, arch = args.name.rsplit("-", 2)
    epoch = source_epoch(args.source)
    os.makedirs(args.out, exist_ok=True)
    name = f"{args.name}-{args.suffix}" if args.suffix else args.name
    archive = os.path.join(args.out, f"{name}.zip")
    symbols = os.path.join(args.out, f"{name}-symbols.zip")
    write_zip(archive, name, archive_entries(args, version, arch), epoch)
    write_zip(symbols, f"{name}-symbols",
              {os.path.basename(p) + ".debug": read(p + ".debug") for p in args.program}, epoch)
    sums = "".join(f"{sha256(p)}  {os.path.basename(p)}\n" for p in sorted((archive, symbols)))
    with open(os.path.join(args.out, "SHA256SUMS.tmp"), "w", newline="\n") as f:
        f.write(sums)
    os.replace(os.path.join(args.out, "SHA256SUMS.tmp"), os.path.join(args.out, "SHA256SUMS"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
