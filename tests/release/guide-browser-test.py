#!/usr/bin/python3
"""Opens the release archive's HTML guide in Debian's headless Chromium, as
an administrator opens it by double-click, and reads what the page shows.

    guide-browser-test.py --archive HostSwitch-<version>-x86.zip --source TREE
                          --version X.Y.Z --work DIR

The page is taken out of the archive alone, into an empty folder, so that
nothing beside it can stand in for what it must carry. Through chromedriver
(on loopback) the test finds:
- every heading of every chapter in docs/ja, with the guide's title;
- every link inside the page leading to an element of the page, and no link
  to a Markdown file;
- the window's screenshot drawn, at the size of docs/ja/images/window.png,
  from data inside the page; nothing loaded from anywhere else;
- the build's version where the guide names it, and no version mark left.
A screenshot of the page's start is left in WORK for a person to look at.
"""
import argparse
import os
import re
import shutil
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import guide_html  # noqa: E402
from checks import expect, report_failures
from webdriver import Browser  # noqa: E402

WINDOW_SIZE = "1200,900"
GUIDE_ENTRY = "docs/ja/guide.html"
PNG_SIZE_OFFSET = 16  # width and height in the IHDR chunk

# What the page shows, read in the page.
READ_PAGE = """
const ids = new Set(Array.from(document.querySelectorAll('[id]'), e => e.id));
return {
  title: document.title,
  headings: Array.from(document.querySelectorAll('h1, h2, h3'), h => h.textContent.trim()),
  links: Array.from(document.querySelectorAll('a[href]'), a => a.getAttribute('href')),
  missingTargets: Array.from(document.querySelectorAll('a[href^="#"]'), a => a.getAttribute('href'))
    .filter(h => !ids.has(decodeURIComponent(h.slice(1)))),
  images: Array.from(document.images, i => ({alt: i.alt, data: i.src.startsWith('data:'),
    complete: i.complete, width: i.naturalWidth, height: i.naturalHeight})),
  loaded: performance.getEntriesByType('resource').map(r => r.name),
  text: document.body.innerText,
};
"""

def png_size(path):
    with open(path, "rb") as f:
        data = f.read(PNG_SIZE_OFFSET + 8)
    return struct.unpack(">II", data[PNG_SIZE_OFFSET:PNG_SIZE_OFFSET + 8])


def chapter_headings(source, version):
    """The headings (levels 1 to 3) of every chapter, as the page shows them."""
    headings = []
    for name in guide_html.GUIDE_CHAPTERS:
        with open(os.path.join(source, "docs", "ja", name), encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", guide_html.with_version(f.read(), version), flags=re.S)
        headings += [re.sub(r"`", "", h).strip() for h in re.findall(r"^#{1,3} (.+)$", text, re.M)]
    return headings


def check_page(page, source, version):
    headings = chapter_headings(source, version)
    expect(page["title"] == headings[0], f"the page's title is {page['title']!r}, not {headings[0]!r}")
    for heading in headings:
        expect(heading in page["headings"], f"the page has no heading {heading!r}")
    expect(not page["missingTargets"], f"links lead nowhere in the page: {page['missingTargets']}")
    md_links = [link for link in page["links"] if re.search(r"\.md($|#)", link)]
    expect(not md_links, f"links to Markdown files: {md_links}")
    width, height = png_size(os.path.join(source, "docs", "ja", "images", "window.png"))
    shots = [i for i in page["images"] if i["data"] and i["complete"] and (i["width"], i["height"]) == (width, height)]
    expect(len(shots) == 1, f"the window's screenshot ({width}x{height}, inside the page) is not drawn: {page['images']}")
    expect(not page["loaded"], f"the page loaded resources: {page['loaded']}")
    expect(f"HostSwitch-{version}-x86.zip" in page["text"], f"the page does not name HostSwitch-{version}-x86.zip")
    expect(guide_html.VERSION_MARK not in page["text"], "a version mark is left in the page")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--archive", "--source", "--version", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "alone"))
    top = os.path.splitext(os.path.basename(args.archive))[0]
    with zipfile.ZipFile(args.archive) as archive:
        if GUIDE_ENTRY not in [n[len(top) + 1:] for n in archive.namelist()]:
            print(f"FAIL: the archive has no {GUIDE_ENTRY}", file=sys.stderr)
            return 1
        page_path = os.path.join(args.work, "alone", "guide.html")
        with open(page_path, "wb") as f:
            f.write(archive.read(f"{top}/{GUIDE_ENTRY}"))

    browser = Browser(args.work, WINDOW_SIZE)
    try:
        browser.open_file(page_path)
        page = browser.run(READ_PAGE)
        with open(os.path.join(args.work, "page.png"), "wb") as f:
            f.write(browser.screenshot())
    finally:
        browser.close()
    check_page(page, args.source, args.version)
    if not report_failures():
        return 1
    print(f"{GUIDE_ENTRY}: {len(page['headings'])} headings, every link inside the page, "
          "the screenshot drawn from the page itself, in headless Chromium")
    return 0


if __name__ == "__main__":
    sys.exit(main())
