#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The live preview in headless Chromium: a receipt printed while the page is open appears
# without a reload, its QR code reads back from a screenshot, the swipe button sends the test
# card once the host has armed the reader and says why not before, the other buttons act.
# Usage: preview_browser_test.py PRINTER_PROGRAM [--screenshot PATH]
# Exits 77 (skipped) when Chromium, its driver or Selenium is missing. ZEV_CHROMIUM and
# ZEV_CHROMEDRIVER name the browser and its driver where they are not on PATH.
import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty

SKIP = 77
TIMEOUT = 10  # seconds for anything the page is waited for


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


def find_browser():
    browser = os.environ.get("ZEV_CHROMIUM") or shutil.which("chromium") or shutil.which(
        "chromium-browser")
    driver = os.environ.get("ZEV_CHROMEDRIVER") or shutil.which("chromedriver")
    if not browser:
        skip("no chromium on PATH and ZEV_CHROMIUM not set (Debian: chromium)")
    if not driver:
        skip("no chromedriver on PATH and ZEV_CHROMEDRIVER not set (Debian: chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        skip("python3-selenium is not installed")
    return browser, driver


def start_browser(browser, driver_path, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1000,720"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(executable_path=driver_path), options=options)


class Printer:
    """The virtual printer as a program, with the host's end of its line."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, "--http", "127.0.0.1:0", "--name", "PREVIEW"],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                        text=True)
        found = {}
        while "HTTP" not in found:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the virtual printer ended before it was ready")
            match = re.match(r"ZEV_(PORT_PREVIEW|VIRTUAL_PRINTER_HTTP)=(.*)", line.strip())
            if match:
                found["HTTP" if "HTTP" in match.group(1) else "PORT"] = match.group(2)
        self.url = found["HTTP"]
        self.line = os.open(found["PORT"], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.line, termios.TCSANOW)

    def send(self, data):
        os.write(self.line, data)

    def read(self, wanted, timeout=TIMEOUT):
        import select
        out = b""
        deadline = time.monotonic() + timeout
        while len(out) < wanted and time.monotonic() < deadline:
            ready, _, _ = select.select([self.line], [], [], 0.1)
            if ready:
                out += os.read(self.line, wanted - len(out))
        return out

    def close(self):
        os.close(self.line)
        self.process.terminate()
        return self.process.wait(timeout=10)


def qr_code(text):
    """GS ( k: model 2, module 6, store the data, print it."""
    data = text.encode()
    store = len(data) + 3
    return (b"\x1d(k\x04\x001A2\x00" + b"\x1d(k\x03\x001C\x06" +
            b"\x1d(k" + bytes([store & 0xFF, store >> 8]) + b"1P0" + data + b"\x1d(k\x03\x001Q0")


def wait_for(what, check, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--screenshot", help="keep the screenshot of the drawn receipt here")
    args = parser.parse_args()
    browser_path, driver_path = find_browser()

    from PIL import Image
    import zxingcpp
    from selenium.webdriver.common.by import By

    printer = Printer(args.program)
    profile = tempfile.mkdtemp(prefix="zev-preview-chromium-")
    browser = start_browser(browser_path, driver_path, profile)
    try:
        text = lambda css: browser.find_element(By.CSS_SELECTOR, css).text  # noqa: E731
        browser.get(printer.url)
        wait_for("the first event", lambda: "card reader not armed" in text("#state"))
        browser.execute_script("window.zevLoadedOnce = true")

        # A receipt printed while the page is open appears without a reload.
        printer.send(b"\x1b@\x1b!\x30PREVIEW\n\x1b!\x00Receipt drawn while watched\n" +
                     qr_code("ZEV LIVE PREVIEW") + b"\n\nThank you\n\n\n")
        wait_for("the receipt's log", lambda: "Thank you" in text("#page-1 pre"))
        wait_for("the receipt's picture", lambda: browser.execute_script(
            "const i = document.querySelector('#page-1 img');"
            "return i.complete && i.naturalHeight > 200;"))
        assert browser.execute_script("return window.zevLoadedOnce === true"), "page reloaded"
        assert "being drawn" in text("#page-1 h2")
        shot = browser.get_screenshot_as_png()
        found = [r.text for r in zxingcpp.read_barcodes(Image.open(io.BytesIO(shot)))]
        assert "ZEV LIVE PREVIEW" in found, f"QR code not in the screenshot: {found}"
        if args.screenshot:
            with open(args.screenshot, "wb") as f:
                f.write(shot)

        # The swipe button explains itself until the host arms the reader, then swipes.
        browser.find_element(By.ID, "swipe").click()
        wait_for("the swipe refused", lambda: "not armed" in text("#said"))
        assert "not sent" in text("#said"), text("#said")
        assert printer.read(1, timeout=0.3) == b"", "a packet went out unarmed"
        printer.send(b"\x1bMH")  # ESC M H: arms the default reader type
        wait_for("the reader armed", lambda: "card reader armed" in text("#state"))
        browser.find_element(By.ID, "swipe").click()
        wait_for("the swipe sent", lambda: text("#said").startswith("ok sent"))
        packet = printer.read(200, timeout=1)
        assert packet.startswith(b"\x02") and b"4111111111111111" in packet, packet

        # The other buttons: cover, battery, cut.
        browser.find_element(By.ID, "cover").click()
        wait_for("the cover open", lambda: "cover open" in text("#state"))
        browser.execute_script("const b = document.getElementById('battery');"
                               "b.value = '2'; b.dispatchEvent(new Event('change'));")
        wait_for("battery 2", lambda: "battery 2" in text("#state"))
        browser.find_element(By.ID, "cut").click()
        wait_for("the page cut", lambda: text("#page-1 h2") == "Page 1" and
                 "being drawn" in text("#page-2 h2"))
        assert "paper cut by hand" in text("#page-1 pre")
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)
        status = printer.close()
    assert status == 0, f"the virtual printer ended with {status}"
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
