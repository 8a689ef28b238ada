#!/usr/bin/python3
"""Opens a web page in headless chromium (through chromedriver and selenium)
and prints, as JSON, what the browser made of it: the title, every image's
source and natural width (0 for a link that leads nowhere), the captions'
text, and whether the screenshot was written.

    web_page_browser.py PAGE SCREENSHOT
"""
import json
import os
import pathlib
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def main():
    page, shot = sys.argv[1], sys.argv[2]
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--allow-file-access-from-files", "--window-size=1100,900"):
        options.add_argument(flag)
    # Chromium's profile lock is a Unix socket in its temporary folder: under
    # a deep test folder its path outgrows the 108 bytes a socket may have,
    # and the browser exits. A short private folder of this run's own serves.
    scratch = tempfile.mkdtemp(prefix="gx-chromium-", dir="/tmp")
    os.environ["TMPDIR"] = scratch
    options.add_argument("--user-data-dir=" + os.path.join(scratch, "profile"))
    try:
        run(page, shot, options)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run(page, shot, options):
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_page_load_timeout(30)
        driver.get(pathlib.Path(page).resolve().as_uri())
        driver.execute_script("return document.readyState")
        images = driver.execute_script(
            "return Array.from(document.images).map(i => [decodeURIComponent(i.getAttribute('src')),"
            " i.complete, i.naturalWidth, i.naturalHeight]);")
        captions = driver.execute_script(
            "return Array.from(document.querySelectorAll('font[size=\"3\"]')).map(f => f.textContent);")
        height = driver.execute_script("return document.body.scrollHeight")
        driver.set_window_size(1100, max(600, min(height + 120, 2400)))
        written = driver.save_screenshot(shot)
        json.dump({"title": driver.title, "images": images, "captions": captions, "screenshot": written},
                  sys.stdout, ensure_ascii=False)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
