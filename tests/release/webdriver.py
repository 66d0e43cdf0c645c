"""Headless Chromium driven by chromedriver over the WebDriver protocol, on
loopback only: the browser of the tests that check a page as it is shown."""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.parse
import urllib.request

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]
WAIT_FOR_DRIVER = 30  # seconds for chromedriver to start and to answer


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """A chromedriver on loopback and one browser session of it, with a window
    of `window_size` ("WIDTH,HEIGHT"); the driver's log and the browser's
    profile go to the folder `work`."""

    def __init__(self, work, window_size):
        self.port = free_port()
        self.log = open(os.path.join(work, "chromedriver.log"), "w")
        self.process = subprocess.Popen([CHROMEDRIVER, f"--port={self.port}", "--allowed-ips=127.0.0.1"],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_ready()
        flags = CHROMIUM_FLAGS + [f"--window-size={window_size}", f"--user-data-dir={work}/chromium-profile"]
        answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": CHROMIUM, "args": flags}}}})
        self.session = f"/session/{answer['sessionId']}"

    def wait_ready(self):
        deadline = time.monotonic() + WAIT_FOR_DRIVER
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
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=WAIT_FOR_DRIVER) as answer:
            return json.load(answer)["value"]

    def open_file(self, path):
        self.call("POST", f"{self.session}/url", {"url": "file://" + urllib.parse.quote(path)})

    def run(self, script):
        return self.call("POST", f"{self.session}/execute/sync", {"script": script, "args": []})

    def screenshot(self):
        """The window as PNG bytes."""
        return base64.b64decode(self.call("GET", f"{self.session}/screenshot"))

    def close(self):
        try:
            self.call("DELETE", self.session)
        finally:
            self.process.terminate()
            self.process.wait()
            self.log.close()
