# -*- coding: utf-8 -*-
"""Reads the records of one HostSwitch roll-out on the control machine.

The folder of a roll-out (results/NEWNAME) holds, for each PC, the record of
its run (<PC>.run.txt, "code=N" once the run has ended), the run's report
(<PC>.run.csv) and its operation log (<PC>.run.log.txt), and the same for an
undo (<PC>.undo.*). They are read as "HostSwitchCmd.exe report" reads them:
the same states, meanings and columns, the same limits on what a PC wrote.
"""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: hostswitch_records
short_description: The results of a HostSwitch roll-out, as HostSwitchCmd report shows them
description:
  - With C(expected), the text of results.csv for the folder's records and the
    expected PCs (C(computer,state,code,meaning,time,changed,failed,log)).
  - With C(state_of), the state of one PC (C(switched), C(already), C(failed),
    C(running), C(undone)), or an empty text when it has no record.
options:
  _terms:
    description: The folder of the roll-out's records (it need not exist yet).
    required: true
  expected:
    description: The PCs that should have a record; those without one are C(waiting).
    type: list
    elements: str
  state_of:
    description: The PC whose state to give.
    type: str
"""

import csv
import io
import os
import time

from ansible.errors import AnsibleError
from ansible.plugins.lookup import LookupBase

# Limits on what PCs write.
MAX_RECORD_BYTES = 4 * 1024
MAX_RUN_REPORT_BYTES = 16 * 1024 * 1024
MAX_FOLDER_ENTRIES = 100000

# What each action leaves beside its record.
ACTIONS = {
    "run": (".run.txt", ".run.csv", ".run.log.txt"),
    "undo": (".undo.txt", ".undo.csv", ".undo.log.txt"),
}

# The report's order: what needs the administrator first.
STATE_ORDER = ["failed", "running", "waiting", "undone", "switched", "already"]

HEADER = ["computer", "state", "code", "meaning", "time", "changed", "failed", "log"]

# What a code or a record means, in the words of the guide (Japanese).
MEANINGS = {
    "run_changed": "サーバ名を変更した",
    "run_nothing": "変更する箇所がなかった (すでに新しいサーバ名を使っている)",
    "undo_put_back": "元に戻した",
    "undo_nothing": "元に戻す箇所がなかった (すでに元に戻した、または記録がない)",
    "failed": "失敗した。動作ログの !! 行で理由を確認",
    "bad_command_line": "コマンドラインが正しくない、または設定ファイルや CSV ファイルを読み書きできない",
    "conflicts": "実行の後に変更された箇所 (競合) をそのまま残した",
    "no_rights": "管理者権限がない",
    "unexpected": "想定外の終了コード (Windows のエラーコード、または異常終了)",
    "begun": "開始したが終了の記録がない (実行中、または途中で止まった)",
    "no_record": "記録がない (まだ実行していない)",
    "unreadable": "記録を読めない (大きすぎる、または形式が正しくない)",
}

# A cell a spreadsheet program would take for a formula gets an apostrophe.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "\uff1d", "\uff0b", "\uff0d", "\uff20")


def read_limited(path, largest):
    """The file's bytes, or None when it cannot be read or is too large."""
    try:
        with open(path, "rb") as f:
            data = f.read(largest + 1)
    except OSError:
        return None
    return data if len(data) <= largest else None


def read_code(text):
    """A program's exit code as an unsigned 32-bit number, or None."""
    digits = text[1:] if text.startswith("-") else text
    if not digits or len(digits) > 10 or not digits.isdigit():
        return None
    value = int(digits)
    if value > (0x80000000 if text.startswith("-") else 0xFFFFFFFF):
        return None
    return (0x100000000 - value) & 0xFFFFFFFF if text.startswith("-") else value


def read_record(path):
    """(readable, code or None)."""
    data = read_limited(path, MAX_RECORD_BYTES)
    if data is None:
        return False, None
    code = None
    for line in data.decode("latin-1").split("\n"):
        key, equals, value = line.strip(" \t\r").partition("=")
        if not equals or key.strip(" \t").lower() != "code":
            continue
        code = read_code(value.strip(" \t"))
        if code is None:
            return False, None
    return True, code


def judge(action, code):
    """(state, meaning) of an ended action."""
    if code in (0, 3):
        if action == "run":
            return ("switched", "run_changed") if code == 0 else ("already", "run_nothing")
        return "undone", "undo_put_back" if code == 0 else "undo_nothing"
    meanings = {1: "failed", 2: "bad_command_line", 1322: "no_rights"}
    if code == 4 and action == "undo":
        return "failed", "conflicts"
    return "failed", meanings.get(code, "unexpected")


def count_lines(path):
    """(changed, failed) lines of a run report, or ("", "")."""
    data = read_limited(path, MAX_RUN_REPORT_BYTES)
    if data is None:
        return "", ""
    try:
        rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""), strict=True))
    except (UnicodeDecodeError, csv.Error):
        return "", ""
    if not rows or "outcome" not in rows[0]:
        return "", ""
    index = rows[0].index("outcome")
    outcomes = [row[index] for row in rows[1:] if index < len(row)]
    return str(outcomes.count("change")), str(outcomes.count("fail"))


def computer_of_record(name, suffix):
    if len(name) <= len(suffix) or name[-len(suffix):].lower() != suffix:
        return None
    computer = name[: -len(suffix)]
    return None if "." in computer else computer


def result_of(folder, computer, entry, action, entries):
    record, report, log = ACTIONS[action]
    mtime = os.stat(os.path.join(folder, entry)).st_mtime
    result = {"computer": computer, "code": "", "time": time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(mtime)),
              "changed": "", "failed": "", "log": ""}
    readable, code = read_record(os.path.join(folder, entry))
    if not readable:
        result.update(state="failed", meaning="unreadable")
    elif code is None:
        result.update(state="running", meaning="begun")
    else:
        state, meaning = judge(action, code)
        result.update(state=state, meaning=meaning, code=str(code))
    if (computer + report).lower() in entries:
        result["changed"], result["failed"] = count_lines(os.path.join(folder, entries[(computer + report).lower()]))
    if (computer + log).lower() in entries:
        result["log"] = entries[(computer + log).lower()]
    return result


def read_results(folder, expected):
    """Every PC's result in the report's order."""
    entries = {}
    if os.path.isdir(folder):
        for entry in os.scandir(folder):
            if entry.is_file():
                if len(entries) == MAX_FOLDER_ENTRIES:
                    raise AnsibleError("the folder of records holds too many files: %s" % folder)
                entries[entry.name.lower()] = entry.name
    by_computer = {}
    # An undo's record is newer than its run's: it tells where the PC stands.
    for action in ("run", "undo"):
        for name in entries.values():
            computer = computer_of_record(name, ACTIONS[action][0])
            if computer:
                by_computer[computer.lower()] = result_of(folder, computer, name, action, entries)
    for name in expected:
        by_computer.setdefault(name.lower(), {"computer": name, "state": "waiting", "meaning": "no_record",
                                              "code": "", "time": "", "changed": "", "failed": "", "log": ""})
    return sorted(by_computer.values(), key=lambda r: (STATE_ORDER.index(r["state"]), r["computer"].lower()))


def csv_field(text):
    if text.startswith(FORMULA_STARTS):
        text = "'" + text
    if any(c in text for c in ',"\r\n'):
        text = '"' + text.replace('"', '""') + '"'
    return text


def results_csv(results):
    """UTF-8 with a byte-order mark, CR LF: the conventions of HostSwitchCmd's CSV files."""
    rows = [HEADER] + [[r["computer"], r["state"], r["code"], MEANINGS[r["meaning"]], r["time"], r["changed"],
                        r["failed"], r["log"]] for r in results]
    return "\ufeff" + "".join(",".join(csv_field(f) for f in row) + "\r\n" for row in rows)


class LookupModule(LookupBase):
    def run(self, terms, variables=None, **kwargs):
        self.set_options(var_options=variables, direct=kwargs)
        folder = terms[0]
        state_of = self.get_option("state_of")
        if state_of:
            results = [r for r in read_results(folder, []) if r["computer"].lower() == state_of.lower()]
            return [results[0]["state"] if results else ""]
        return [results_csv(read_results(folder, self.get_option("expected") or []))]
