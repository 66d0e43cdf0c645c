#!/usr/bin/python3
"""Checks the release archive of a build tree, then builds it a second time
in another tree and compares the bytes.

    release-test.py --source TREE --build BUILD --release DIR --name NAME
                    --preset PRESET --work DIR

The build tree's shipped-programs.txt lists its programs.

- SHA256SUMS verifies both archives;
- the archive holds, below NAME/, the tree's own programs byte for byte (each
  named in its README.txt), the default HostSwitch.ini in the build's CP932
  form, the licence, the guide with its generated table and screenshot and
  as one page, and the roll-out files; texts for people carry a byte-order
  mark and CR LF, the startup script CR LF; the guide names the build's
  version and has no version mark left;
- every entry has the same time and attributes, and the entries are sorted;
- a second build of the same sources (configure preset PRESET, but in WORK,
  another folder) gives the same bytes of both archives and of SHA256SUMS.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

from checks import expect, failures, report_failures

UTF8_BOM = b"\xef\xbb\xbf"
EXPECTED = [
    "LICENSE.txt", "README.txt", "reference/HostSwitch.ini",
    "docs/ja/README.md", "docs/ja/targets.md", "docs/ja/rollout.md", "docs/ja/messages.md",
    "docs/ja/images/window.png", "docs/ja/images/report.png", "docs/ja/guide.html",
    "deploy/gpo/HostSwitch-startup.cmd", "deploy/ansible/hostswitch-rollout.yml",
    "deploy/ansible/group_vars/all.yml", "deploy/ansible/inventory.example.ini", "deploy/ansible/requirements.yml",
    "deploy/ansible/lookup_plugins/hostswitch_records.py",
    "deploy/intune/HostSwitch-install.cmd", "deploy/intune/HostSwitch-detect.ps1",
]
# The archive's own list of what it holds, which names every program.
ARCHIVE_LIST = "README.txt"
def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_sums(release):
    for line in read(os.path.join(release, "SHA256SUMS")).decode().splitlines():
        digest, name = line.split("  ", 1)
        expect(hashlib.sha256(read(os.path.join(release, name))).hexdigest() == digest,
               f"SHA256SUMS does not match {name}")


def check_archive(args):
    path = os.path.join(args.release, f"{args.name}.zip")
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        expect(names == sorted(names), "the entries are not sorted")
        expect(all(n.startswith(f"{args.name}/") for n in names), f"an entry lies outside {args.name}/")
        expect(len({(i.date_time, i.external_attr, i.create_system) for i in infos}) == 1,
               "the entries differ in time or attributes")
        inside = {n[len(args.name) + 1:]: archive.read(n) for n in names}
    for name in EXPECTED:
        expect(name in inside, f"the archive lacks {name}")
    programs = {os.path.basename(p): p for p in args.program}
    shipped = {n for n in inside if n.endswith(".exe")}
    expect(shipped == set(programs), f"the archive holds the programs {sorted(shipped)}, not {sorted(programs)}")
    for name, program in programs.items():
        expect(inside.get(name) == read(program), f"{name} is not the tree's own program")
        expect(name.encode() in inside.get(ARCHIVE_LIST, b""), f"{ARCHIVE_LIST} does not name the program {name}")
    version = args.name.rsplit("-", 2)[1]
    guide = {n: d for n, d in inside.items() if n.startswith("docs/ja/") and n.endswith((".md", ".html"))}
    expect(all(b"@VERSION@" not in d for d in guide.values()), "the archive's guide has a version mark left")
    for name in ("docs/ja/README.md", "docs/ja/guide.html"):
        expect(f"HostSwitch-{version}-x86.zip".encode() in inside.get(name, b""), f"{name} does not name version {version}")
    expect(inside.get("reference/HostSwitch.ini") == read(os.path.join(args.build, "generated", "HostSwitch.ini")),
           "reference/HostSwitch.ini is not the build's CP932 default configuration")
    for name, data in inside.items():
        if name.endswith((".md", ".txt")):
            expect(data.startswith(UTF8_BOM), f"{name} has no byte-order mark")
        if name.endswith((".md", ".txt", ".cmd")):
            expect(data.count(b"\n") == data.count(b"\r\n"), f"{name} has line ends other than CR LF")


def rebuild(args):
    """Builds the archive in another tree; returns its release folder."""
    tree = os.path.join(args.work, "tree")
    release = os.path.join(args.work, "release")
    shutil.rmtree(args.work, ignore_errors=True)
    run = lambda *cmd: subprocess.run(cmd, cwd=args.source, check=True, stdout=subprocess.DEVNULL)
    run("cmake", "--preset", args.preset, "-B", tree, "-DHS_DIST_DIR=", f"-DHS_RELEASE_DIR={release}")
    run("cmake", "--build", tree, "--target", "release")
    return release


def compare_release(first, second, name):
    for file in (f"{name}.zip", f"{name}-symbols.zip", "SHA256SUMS"):
        expect(read(os.path.join(first, file)) == read(os.path.join(second, file)),
               f"a second build gives other bytes of {file}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--source", "--build", "--release", "--name", "--preset", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    with open(os.path.join(args.build, "shipped-programs.txt"), encoding="utf-8") as f:
        args.program = [line for line in f.read().splitlines() if line]

    check_sums(args.release)
    check_archive(args)
    if not failures:
        second = rebuild(args)
        compare_release(args.release, second, args.name)
        shutil.rmtree(args.work, ignore_errors=True)
    if report_failures():
        print(f"{args.name}.zip: complete, verified by SHA256SUMS, the same bytes from a second build")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
