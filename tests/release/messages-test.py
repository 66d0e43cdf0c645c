#!/usr/bin/python3
"""The guide's list of messages (docs/ja/messages.md) names every text the
program shows an administrator in a box or writes as an error line or a
notice of its operation log, and no text the program no longer has.

    messages-test.py SOURCE_TREE [--list LIST.md]

The texts are read from the program's sources (SOURCES below). A message in
the list is the first cell of a table row, as a code span: the program's
text with each value it fills in (%s, %d, 0x%X ...) written as "…", and the
line breaks of a box as spaces. A text the list lacks is printed as the row
to add; adding a message to the list is adding that one row, with its cause
and what to do. A row whose text the program no longer has fails too.

With --self-check the test also proves that it notices: it changes one
message of a copy of the sources and expects to fail on it.
"""
import argparse
import glob
import os
import re
import shutil
import sys
import tempfile

LIST = "docs/ja/messages.md"
FILLED_IN = "…"
# printf conversions, as the log's formats use them
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?[diouxXscp]")
STRING_LITERAL = r'"((?:[^"\\]|\\.)*)"'
CONSTANT = re.compile(r"(?:constexpr |const )char (k\w+)\[\] = " + STRING_LITERAL + ";")


def unescape(literal):
    return literal.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def as_listed(text):
    """A text of the program as the list writes it."""
    text = CONVERSION.sub(FILLED_IN, text).replace("%%", "%")
    return re.sub(r"\s*\n+\s*", " ", text).strip()


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_comments(code):
    """C++ code with its comments blanked (line numbers kept)."""
    def blank(match):
        token = match.group(0)
        return token if token[0] in "\"'" else re.sub(r"[^\n]", " ", token)
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/', blank, code, flags=re.S)


def sources(tree, pattern):
    return sorted(glob.glob(os.path.join(tree, pattern), recursive=True))


def error_lines(tree):
    """{text: where} of every LOG_ERROR: the "!!" lines of the operation log.
    Its format must be literal text, so that the list can name it."""
    found, unreadable = {}, []
    for path in sources(tree, "src/**/*.cpp") + sources(tree, "src/**/*.h"):
        text = without_comments(read(path))
        for call in re.finditer(r"\bLOG_ERROR\(\s*", text):
            where = f"{os.path.relpath(path, tree)}:{text.count(chr(10), 0, call.start()) + 1}"
            literals = re.match(r"(?:" + STRING_LITERAL + r"\s*)+", text[call.end():])
            if text[call.end():].startswith("...)"):
                continue  # the macro's own definition
            if not literals:
                unreadable.append(where)
                continue
            format_text = "".join(unescape(m) for m in re.findall(STRING_LITERAL, literals.group(0)))
            found.setdefault(format_text, where)
    return found, unreadable


def log_notices(tree):
    """{text: where} of the operation log's own notices ("##" lines): the
    constants of the log that it writes as notices."""
    path = os.path.join(tree, "src/support/TarnLog.cpp")
    text = read(path)
    constants = {name: unescape(value) for name, value in CONSTANT.findall(text)}
    used = set(re.findall(r"Output\(kLog(?:System)?Notice, (k\w+)", text))
    used |= {name for name in constants if name.endswith("Notice")}
    return {constants[name]: f"src/support/TarnLog.cpp {name}" for name in sorted(used)}


def boxes(tree):
    """{text: where} of every message box text: the string tables of the
    program's resources."""
    found = {}
    for path in sources(tree, "src/app/*.rc"):
        for table in re.findall(r"STRINGTABLE\s+BEGIN(.*?)END", read(path), re.S):
            for name, value in re.findall(r"(\w+)\s+" + STRING_LITERAL, table):
                found[unescape(value)] = f"{os.path.relpath(path, tree)} {name}"
    return found


# Where the texts an administrator sees come from: one reader each.
SOURCES = (("box", boxes), ("!!", lambda tree: error_lines(tree)[0]), ("##", log_notices))


def program_texts(tree):
    texts = {}
    for kind, reader in SOURCES:
        for text, where in reader(tree).items():
            texts.setdefault(as_listed(text), (kind, where))
    return texts


def listed_texts(list_path):
    """The first cells of the list's table rows that are code spans."""
    rows = re.findall(r"^\|\s*`([^`]+)`\s*\|", read(list_path), re.M)
    return [row.strip() for row in rows]


def check(tree, list_path):
    """The failures, as lines to print."""
    failures = []
    _, unreadable = error_lines(tree)
    failures += [f"{where}: LOG_ERROR without a literal text; the list cannot name it" for where in unreadable]
    program = program_texts(tree)
    listed = listed_texts(list_path)
    for text in sorted(set(t for t in listed if listed.count(t) > 1)):
        failures.append(f"listed twice: `{text}`")
    for text, (kind, where) in sorted(program.items(), key=lambda item: item[1][1]):
        if text not in listed:
            failures.append(f"{where} ({kind}) is not in {LIST}; add the row: | `{text}` | (cause) | (what to do) |")
    for text in listed:
        if text not in program:
            failures.append(f"{LIST} lists `{text}`, which the program no longer has")
    return failures, len(program)


def self_check(tree, list_path):
    """Changing one message of a copy of the sources makes the check fail on it."""
    work = tempfile.mkdtemp(prefix="messages-test-")
    try:
        shutil.copytree(os.path.join(tree, "src"), os.path.join(work, "src"))
        _, where = error_lines(tree)[0].popitem()
        path, line = where.rsplit(":", 1)
        lines = read(os.path.join(work, path)).split("\n")
        index = int(line) - 1
        lines[index] = lines[index].replace('LOG_ERROR("', 'LOG_ERROR("(changed)', 1)
        with open(os.path.join(work, path), "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        failures, _ = check(work, list_path)
        return any("(changed)" in f for f in failures) and any("no longer has" in f for f in failures)
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--list", default="")
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    list_path = args.list or os.path.join(args.tree, LIST)
    failures, count = check(args.tree, list_path)
    if args.self_check and not failures and not self_check(args.tree, list_path):
        failures.append("a changed message of a copy of the sources went unnoticed")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"{LIST}: all {count} texts of boxes, error lines and log notices listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
