#!/usr/bin/python3
"""Makes the administrators' guide one self-contained HTML page.

    guide_html.py --docs docs/ja --targets-doc targets.md --version X.Y.Z OUTPUT.html

The chapters of docs/ja (README.md first, then the others in GUIDE_CHAPTERS)
become one page: a link to a chapter or to a heading in another chapter
leads to its place in the page, and every image is carried inside the page
as a data URI, so the file opens by double-click on a computer with no
network and nothing beside it. --targets-doc is the build's table of targets
(it takes the place of the checked-in docs/ja/targets.md). The version mark
in the chapters becomes the build's version, as in the archive's Markdown.

The page needs no script and no resource from outside; headings get the ids
that GitHub gives them, so the links written for the Markdown files work.
"""
import argparse
import base64
import html
import os
import re
import sys

import markdown

# The chapters in the order of the page; README.md is the guide's start.
GUIDE_CHAPTERS = ("README.md", "targets.md", "messages.md", "rollout.md")
# Where the guide names the product's version; the build puts it in.
VERSION_MARK = "@VERSION@"
IMAGE_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".gif": "image/gif"}

STYLE = """
body { font-family: "Meiryo UI", Meiryo, "Yu Gothic", "MS PGothic", sans-serif;
       margin: 1.5em auto; max-width: 60em; padding: 0 1em; line-height: 1.6; color: #222; }
h1 { border-bottom: 2px solid #444; padding-bottom: .2em; }
h2 { border-bottom: 1px solid #aaa; padding-bottom: .1em; margin-top: 2em; }
.chapter { border-top: 4px double #888; margin-top: 3em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #999; padding: .25em .5em; vertical-align: top; }
th { background: #eee; }
code { font-family: Consolas, "MS Gothic", monospace; background: #f3f3f3; padding: 0 .2em; }
pre { background: #f3f3f3; border: 1px solid #ccc; padding: .5em; overflow-x: auto; }
pre code { padding: 0; }
img { border: 1px solid #ccc; }
"""

PAGE = """<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta http-equiv="X-UA-Compatible" content="IE=edge">
<title>{title}</title>
<style>{style}</style>
</head>
<body>
{body}
</body>
</html>
"""


def with_version(text, version):
    """The guide's text with the build's version where it names the version."""
    return text.replace(VERSION_MARK, version)


# Letters of Japanese text; a line break between two of them is no space.
JAPANESE = "\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef"


def joined_lines(text):
    """Paragraph lines broken between two Japanese letters joined again (a
    browser would show a space there); code blocks stay as they are."""
    parts = re.split(r"(^```.*?^```[ \t]*$)", text, flags=re.M | re.S)
    for i in range(0, len(parts), 2):
        parts[i] = re.sub(rf"([{JAPANESE}])\n[ \t]*(?=[{JAPANESE}])", r"\1", parts[i])
    return "".join(parts)


def slug(text, separator="-"):
    """The id GitHub gives a heading: lower case, without punctuation, spaces
    as hyphens."""
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", separator)


def chapter_id(name):
    """The id of a chapter's place in the page."""
    return "chapter-" + os.path.splitext(name)[0].lower()


def in_page_links(text, chapters):
    """Markdown links to a chapter (or a heading in it) as links in the page."""
    def link(match):
        target, anchor = match.group(2), match.group(3)
        if target not in chapters:
            return match.group(0)
        return f"]({anchor if anchor else '#' + chapter_id(target)})"
    return re.sub(r"\]\((([^()#\s]+\.md)(#[^()\s]*)?)\)", link, text)


def embedded_images(page, folder):
    """Every <img src="relative path"> with the picture's bytes inside."""
    def embed(match):
        path = os.path.join(folder, html.unescape(match.group(2)))
        kind = IMAGE_TYPES.get(os.path.splitext(path)[1].lower())
        if kind is None or not os.path.isfile(path):
            raise SystemExit(f"guide_html: {match.group(2)}: no such picture")
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        return f'{match.group(1)}data:{kind};base64,{data}"'
    return re.sub(r'(<img [^>]*src=")(?!data:)([^"]+)"', embed, page)


def chapter_texts(docs, targets_doc, version):
    """(file name, Markdown text) of each chapter, in the page's order."""
    texts = []
    for name in GUIDE_CHAPTERS:
        path = targets_doc if name == "targets.md" and targets_doc else os.path.join(docs, name)
        with open(path, encoding="utf-8-sig") as f:
            texts.append((name, with_version(f.read(), version)))
    return texts


def render(docs, targets_doc, version):
    chapters = set(GUIDE_CHAPTERS)
    parts = []
    for name, text in chapter_texts(docs, targets_doc, version):
        css = "chapter" if parts else "start"
        parts.append(f'<div id="{chapter_id(name)}" class="{css}"></div>\n\n{joined_lines(in_page_links(text, chapters))}\n')
    converter = markdown.Markdown(
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": lambda text, sep: slug(text, sep), "separator": "-"}})
    body = converter.convert("\n".join(parts))
    first_heading = re.search(r"^# (.+)$", chapter_texts(docs, targets_doc, version)[0][1], re.M)
    title = first_heading.group(1).strip() if first_heading else "HostSwitch"
    page = PAGE.format(title=html.escape(title), style=STYLE, body=body)
    return embedded_images(page, docs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--docs", required=True)
    parser.add_argument("--targets-doc", default="")
    parser.add_argument("--version", required=True)
    parser.add_argument("output")
    args = parser.parse_args()
    page = render(args.docs, args.targets_doc, args.version)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
