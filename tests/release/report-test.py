#!/usr/bin/python3
"""HostSwitchCmd report over the records that the roll-out tests left.

    report-test.py SOURCE_DIR BUILD_DIR WORK_DIR RECORDS_DIR

RECORDS_DIR holds what rollout_gpo left (gpo/switched: PC101 switched, PC102
failed, PC103 already; gpo/undone: PC101 undone) and what rollout_ansible
left (ansible/switched, ansible/all-failed, ansible/undone, each with the
playbook's results.csv). The report runs under Wine on a drive S: that holds
the records, as an administrator runs it on the share:

- the console's first line counts the PCs per state, in the display
  language (Japanese here), and the exit code is 0 only when every expected
  PC switched or used the new name already;
- its CSV holds each PC's state, code, meaning, the lines its run report
  counts and its log; for the playbook's records it is byte for byte the
  playbook's results.csv, and the playbook's reading of records of every
  code gives the same bytes;
- the page, opened in Debian's headless Chromium through chromedriver (on
  loopback): the text as the browser shows it has the counts first, then each
  PC with its state and meaning, failed first; every log link leads to the
  log; no script and nothing loaded from elsewhere. Its screenshot has the
  size of the guide's docs/ja/images/report.png; with HS_UPDATE_GUIDE_IMAGES
  set, the screenshot replaces that picture.
"""
import csv
import os
import shutil
import subprocess
import sys
import urllib.parse

from checks import expect, failures, report_failures
from webdriver import Browser

SOURCE, BUILD, WORK, RECORDS = sys.argv[1:5]
WINE = "/usr/lib/wine/wine64"
WINDOW_SIZE = "1100,520"
GUIDE_IMAGE = os.path.join(SOURCE, "docs", "ja", "images", "report.png")
HEADER = ["computer", "state", "code", "meaning", "time", "changed", "failed", "log"]
STATE_LABELS = {"switched": "切り替えた", "already": "切り替え不要", "failed": "失敗", "running": "実行中",
                "undone": "元に戻した", "waiting": "未実行"}
FAILED_MEANING = "失敗した。動作ログの !! 行で理由を確認"

prefix = os.path.join(WORK, "prefix")
share = os.path.join(WORK, "share")


def bash(script):
    subprocess.run(["bash", "-c", f". '{SOURCE}/scripts/wine-env.sh' && hs_wine_env && {script}"], check=True)


def use_wine_environment():
    """The test bench's Wine settings (code page 932 and the rest) for every program started here."""
    out = subprocess.run(["bash", "-c", f". '{SOURCE}/scripts/wine-env.sh' && hs_wine_env && env -0"],
                         capture_output=True, check=True).stdout.decode()
    os.environ.update(entry.split("=", 1) for entry in out.split("\0") if "=" in entry)


def publish(name, folder):
    """The records as S:\\results\\<name> for the report."""
    target = os.path.join(share, "results", name)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(os.path.join(RECORDS, folder), target)
    return target


def report(name, *options):
    """Runs the report on S:\\results\\<name>; (exit code, console text)."""
    env = dict(os.environ, WINEPREFIX=prefix)
    done = subprocess.run([WINE, os.path.join(BUILD, "bin", "HostSwitchCmd.exe"), "report", f"S:\\results\\{name}",
                           *options], env=env, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    return done.returncode, done.stdout.decode("cp932")


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    expect(rows[0] == HEADER, f"{path}: the header is {rows[0]}")
    return {r[0]: dict(zip(HEADER, r)) for r in rows[1:]}


def counted(run_report, outcome):
    with open(run_report, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    return str(sum(1 for r in rows[1:] if r[rows[0].index("outcome")] == outcome)) if rows else ""


def check_console_and_csv():
    records = publish("KVSERVER02", "gpo/switched")
    with open(os.path.join(share, "pcs.txt"), "w", newline="") as f:
        f.write("PC101\r\nPC102\r\nPC103\r\nPC104\r\n")
    code, out = report("KVSERVER02", "--expect", "S:\\pcs.txt", "--csv", "S:\\results\\KVSERVER02\\report.csv",
                       "--html", "S:\\results\\KVSERVER02\\report.html")
    expect(code == 1, f"a failed and a waiting PC: the report ended with {code}, not 1")
    expect(out.startswith("PC の台数: 4 (切り替えた 1、切り替え不要 1、失敗 1、実行中 0、元に戻した 0、未実行 1)\r\n"),
           f"the console does not begin with the counts:\n{out}")
    rows = read_csv(os.path.join(records, "report.csv"))
    expected = {
        "PC101": ("switched", "0", "サーバ名を変更した", "PC101.run.log.txt"),
        "PC102": ("failed", "1", FAILED_MEANING, "PC102.run.log.txt"),
        "PC103": ("already", "3", "変更する箇所がなかった (すでに新しいサーバ名を使っている)", ""),  # no log: nothing ran
        "PC104": ("waiting", "", "記録がない (まだ実行していない)", ""),
    }
    for pc, (state, code, meaning, log) in expected.items():
        row = rows.get(pc, {})
        expect((row.get("state"), row.get("code"), row.get("meaning"), row.get("log")) == (state, code, meaning, log),
               f"{pc}'s CSV row: {row}")
        if pc != "PC104":
            run_report = os.path.join(records, f"{pc}.run.csv")
            expect((row.get("changed"), row.get("failed")) == (counted(run_report, "change"), counted(run_report, "fail")),
                   f"{pc}: the counts are not those of its run report: {row}")
    expect(list(rows)[:1] == ["PC102"], f"the failed PC is not first: {list(rows)}")
    # Every expected PC switched or already: 0.
    with open(os.path.join(share, "done.txt"), "w", newline="") as f:
        f.write("PC101\r\nPC103\r\n")
    code, _ = report("KVSERVER02", "--expect", "S:\\done.txt")
    expect(code == 0, f"every expected PC switched or already: the report ended with {code}, not 0")

    undone = publish("undone", "gpo/undone")
    code, out = report("undone", "--csv", "S:\\results\\undone\\report.csv")
    expect(out.startswith("PC の台数: 3 (切り替えた 0、切り替え不要 1、失敗 1、実行中 0、元に戻した 1、未実行 0)"),
           f"after the undo the console begins:\n{out}")
    expect(read_csv(os.path.join(undone, "report.csv"))["PC101"]["log"] == "PC101.undo.log.txt",
           "the undone PC does not link its undo's log")


def check_playbook_results():
    """The playbook's results.csv is the report's CSV of the same records."""
    with open(os.path.join(share, "classroom.txt"), "w", newline="") as f:
        f.write("PC101\r\nPC102\r\nPC103\r\n")
    for folder in ("switched", "all-failed", "undone"):
        name = "ansible-" + folder
        records = publish(name, "ansible/" + folder)
        report(name, "--expect", "S:\\classroom.txt", "--csv", f"S:\\results\\{name}\\report.csv")
        with open(os.path.join(records, "report.csv"), "rb") as f:
            ours = f.read()
        with open(os.path.join(records, "results.csv"), "rb") as f:
            theirs = f.read()
        expect(ours == theirs, f"ansible/{folder}: results.csv differs from the report's CSV:\n{theirs.decode()}\n"
                               f"{ours.decode()}")


def check_lookup_agrees():
    """The playbook's reading of the records gives the report's CSV for every
    code of both actions, a running PC, an unreadable record and a waiting PC."""
    folder = os.path.join(share, "results", "codes")
    os.makedirs(folder)
    records = {"R0.run": "0", "R1.run": "1", "R2.run": "2", "R3.run": "3", "R4.run": "4", "R1322.run": "1322",
               "RNEG.run": "-1", "U0.undo": "0", "U1.undo": "1", "U3.undo": "3", "U4.undo": "4"}
    for stem, code in records.items():
        with open(os.path.join(folder, stem + ".txt"), "w", newline="") as f:
            f.write(f"name=KVSERVER02\r\ncode={code}\r\n")
    for stem, text in {"RUNNING.run": "begun=x\r\n", "BAD.run": "code=zero\r\n",
                       "HUGE.run": "code=0\r\n" + "#" * 5000}.items():
        with open(os.path.join(folder, stem + ".txt"), "w", newline="") as f:
            f.write(text)
    with open(os.path.join(share, "codes.txt"), "w", newline="") as f:
        f.write("R0\r\nNOBODY\r\n")
    report("codes", "--expect", "S:\\codes.txt", "--csv", "S:\\report-codes.csv")
    with open(os.path.join(share, "report-codes.csv"), "rb") as f:
        ours = f.read()
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(SOURCE, "deploy", "ansible", "lookup_plugins"))
    import hostswitch_records  # pylint: disable=import-outside-toplevel
    theirs = hostswitch_records.results_csv(hostswitch_records.read_results(folder, ["R0", "NOBODY"])).encode()
    expect(ours == theirs, f"the playbook reads the records otherwise than the report:\n{theirs.decode()}\n{ours.decode()}")


def check_page():
    page = os.path.join(share, "results", "KVSERVER02", "report.html")
    browser = Browser(WORK, WINDOW_SIZE)
    try:
        browser.open_file(page)
        text = browser.run("return document.body.innerText")
        rows = browser.run("return Array.from(document.querySelectorAll('table.pcs tr')).slice(1)"
                           ".map(r => Array.from(r.cells).map(c => c.innerText))")
        links = browser.run("return Array.from(document.querySelectorAll('a')).map(a => a.href)")
        scripts = browser.run("return document.scripts.length")
        loaded = browser.run("return performance.getEntriesByType('resource').map(e => e.name)")
        picture = browser.screenshot()
    finally:
        browser.close()
    counts = text.find("切り替えた\t切り替え不要\t失敗\t実行中\t元に戻した\t未実行\n1\t1\t1\t0\t0\t1")
    expect(counts >= 0, f"the page does not show the counts as a table:\n{text}")
    expected = {"PC102": ("failed", FAILED_MEANING), "PC104": ("waiting", "記録がない (まだ実行していない)"),
                "PC101": ("switched", "サーバ名を変更した"),
                "PC103": ("already", "変更する箇所がなかった (すでに新しいサーバ名を使っている)")}
    expect([r[0] for r in rows] == list(expected), f"the page's rows are {[r[0] for r in rows]}")
    for row in rows:
        state, meaning = expected.get(row[0], ("", ""))
        expect(row[1] == f"{STATE_LABELS.get(state)} ({state})" and row[3] == meaning,
               f"the page shows {row[0]} as {row}")
        expect(text.find(row[0]) > counts, f"{row[0]} comes before the counts")
    expect(len(links) == 2, f"the page has {len(links)} log links, not 2 (PC101's and PC102's)")
    for link in links:
        target = urllib.parse.unquote(urllib.parse.urlparse(link).path)
        expect(link.startswith("file://") and os.path.isfile(target), f"the link {link} leads to no log")
    expect(scripts == 0 and loaded == [], f"the page has {scripts} scripts and loaded {loaded}")
    shot = os.path.join(WORK, "report.png")
    with open(shot, "wb") as f:
        f.write(picture)
    if os.environ.get("HS_UPDATE_GUIDE_IMAGES"):
        shutil.copyfile(shot, GUIDE_IMAGE)
    size = lambda p: subprocess.run(["identify", "-format", "%wx%h", p], capture_output=True, text=True).stdout
    expect(os.path.exists(GUIDE_IMAGE) and size(shot) == size(GUIDE_IMAGE),
           f"the page's screenshot is {size(shot)}, the guide's {GUIDE_IMAGE} is not: "
           "run this test with HS_UPDATE_GUIDE_IMAGES=1")


def main():
    use_wine_environment()
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(share, "results"))
    # The first program in a prefix starts Wine's own services, which keep
    # its output open: that one's output goes nowhere.
    bash(f"hs_base_prefix '{BUILD}/wine/base' && hs_clone_prefix '{BUILD}/wine/base' '{prefix}' && "
         f"hs_start_server '{prefix}' && WINEPREFIX='{prefix}' \"$HS_WINE\" cmd /c exit </dev/null >/dev/null 2>&1")
    os.symlink(share, os.path.join(prefix, "dosdevices", "s:"))
    try:
        check_console_and_csv()
        check_playbook_results()
        check_lookup_agrees()
        check_page()
    finally:
        bash(f"hs_stop_server '{prefix}'")
    if report_failures():
        shutil.rmtree(WORK, ignore_errors=True)
        print("report: counts, CSV rows and the playbook's results.csv agree; the page shows every PC in Chromium")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
