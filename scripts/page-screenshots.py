#!/usr/bin/python3
"""Screenshots of the crew's pages for the README: the overview at 1920 x 1080 with 16 decks
and on a 390 x 844 phone, and the talent clock at both sizes, taken in headless Chromium from
the real program with simulated decks (some playing, one in its last 10 s, one offline).

    scripts/page-screenshots.py [build dir]      writes docs/pages-*.png
"""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests/browser"))
import studio  # noqa: E402
from studio import BASE, http_get, wait_until  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
desk = studio.Studio(build, num_decks=16, online_decks=15,
                     queues={1: ["Interview A.mov", "B-Roll 01.mov"], 5: ["B-Roll 01.mov"]})
driver = studio.browser()
try:
    # Some decks on air: deck 1 and 9 with 12 s clips (in the red soon), others longer ones.
    for deck, nexts in ((1, 2), (2, 1), (3, 0), (5, 1), (7, 2), (9, 2), (12, 1)):
        for _ in range(nexts):
            http_get(f"/next?deck={deck}")
        time.sleep(0.3)
        http_get(f"/play?deck={deck}")
    time.sleep(3.5)

    def shoot(path, width, height, name, ready):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500})
        driver.get(BASE + path)
        wait_until(lambda: driver.execute_script(ready), timeout=10)
        time.sleep(0.5)
        out = os.path.join(ROOT, "docs", name)
        driver.save_screenshot(out)
        print(out)

    tiles = "return document.querySelectorAll('.tile .online').length === 16"
    shoot("/", 1920, 1080, "pages-overview-1920x1080.png", tiles)
    shoot("/", 390, 844, "pages-overview-390x844.png", tiles)
    digits = "return document.getElementById('digits').textContent.startsWith('-')"
    shoot("/clock?deck=1", 1920, 1080, "pages-clock-1920x1080.png", digits)
    shoot("/clock?deck=5", 390, 844, "pages-clock-390x844.png", digits)
finally:
    driver.quit()
    desk.close()
