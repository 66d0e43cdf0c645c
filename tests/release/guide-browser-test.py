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
import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import guide_html  # noqa: E402

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1200,900"]
GUIDE_ENTRY = "docs/ja/guide.html"
DRIVER_START_SECONDS = 30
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

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def png_size(path):
    with open(path, "rb") as f:
        data = f.read(PNG_SIZE_OFFSET + 8)
    return struct.unpack(">II", data[PNG_SIZE_OFFSET:PNG_SIZE_OFFSET + 8])


class Driver:
    """A chromedriver on loopback and one browser session of it."""

    def __init__(self, work):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(os.path.join(work, "chromedriver.log"), "w")
        self.process = subprocess.Popen([CHROMEDRIVER, f"--port={self.port}"], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_ready()
        options = {"binary": CHROMIUM, "args": CHROMIUM_FLAGS + [f"--user-data-dir={work}/profile"]}
        answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = f"/session/{answer['sessionId']}"

    def wait_ready(self):
        deadline = time.monotonic() + DRIVER_START_SECONDS
        while time.monotonic() < deadline:
            try:
                if self.call("GET", "/status").get("ready"):
                    return
            except OSError:
                pass
            if self.process.poll() is not None:
                break
            time.sleep(0.2)
        raise SystemExit("chromedriver did not start (see chromedriver.log)")

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            return json.load(answer)["value"]

    def open(self, url):
        self.call("POST", f"{self.session}/url", {"url": url})

    def run(self, script):
        return self.call("POST", f"{self.session}/execute/sync", {"script": script, "args": []})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", f"{self.session}/screenshot")))

    def close(self):
        try:
            self.call("DELETE", self.session)
        finally:
            self.process.terminate()
            self.process.wait()
            self.log.close()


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

    driver = Driver(args.work)
    try:
        driver.open("file://" + page_path)
        page = driver.run(READ_PAGE)
        driver.screenshot(os.path.join(args.work, "page.png"))
    finally:
        driver.close()
    check_page(page, args.source, args.version)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"{GUIDE_ENTRY}: {len(page['headings'])} headings, every link inside the page, "
          "the screenshot drawn from the page itself, in headless Chromium")
    return 0


if __name__ == "__main__":
    sys.exit(main())
