"""The crew's pages in headless Chromium, against the real program and simulated decks."""
import http.server
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import studio  # noqa: E402
from studio import BASE, http_get, wait_until  # noqa: E402

BUILD_DIR = os.environ.get("SPOOLWISE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
FPS = 25

TILE_TEXT = """
const tile = document.querySelector('.tile[data-deck="' + arguments[0] + '"]');
if (!tile) return null;
const text = (name) => tile.querySelector('.' + name).textContent;
return {name: text('deck-name'), online: text('online'), clip: text('clip'), state: text('state'),
        elapsed: text('elapsed'), remaining: text('remaining'), next: text('next'), group: text('group'),
        offline: tile.classList.contains('offline'),
        ending: tile.querySelector('.remaining').classList.contains('ending'),
        seconds: tile.querySelector('.remaining').dataset.seconds,
        disabled: [...tile.querySelectorAll('button')].map((b) => b.disabled)};
"""


def severe_console_lines(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


class StudioCase(unittest.TestCase):
    """The program with its simulated decks as the class's STUDIO says, and one browser."""

    STUDIO = {}

    @classmethod
    def setUpClass(cls):
        cls.studio = studio.Studio(BUILD_DIR, **cls.STUDIO)
        try:
            cls.driver = studio.browser()
        except BaseException:
            cls.studio.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.studio.close()


class PagesTest(StudioCase):
    """Decks 1 and 2 simulated, deck 3 configured but absent and following deck 2; deck 2 has a
    queue."""

    STUDIO = {"num_decks": 3, "online_decks": 2, "queues": {2: ["Interview A.mov", "B-Roll 01.mov"]},
              "follows": {3: 2}}

    def setUp(self):
        self.driver.get_log("browser")  # what earlier tests left

    def tile(self, number):
        return self.driver.execute_script(TILE_TEXT, number)

    def open_overview(self):
        self.driver.get(BASE + "/")
        wait_until(lambda: len(self.driver.find_elements("css selector", ".tile")) == 3)

    def press(self, deck, label):
        self.driver.find_element(
            "xpath", f'//section[@data-deck="{deck}"]//button[normalize-space()="{label}"]').click()

    def test_overview_shows_every_deck_in_order_with_its_clip_state_and_countdown(self):
        self.open_overview()
        numbers = self.driver.execute_script(
            "return [...document.querySelectorAll('.tile')].map((t) => Number(t.dataset.deck));")
        self.assertEqual(numbers, [1, 2, 3])
        for n in (1, 2):
            deck = self.studio.deck_state(n)
            wait_until(lambda: self.tile(n)["clip"] == deck["clip"]["name"])
            tile = self.tile(n)
            self.assertEqual((tile["name"], tile["online"], tile["state"], tile["offline"]),
                             (f"Deck {n}", "online", "stopped", False))
            self.assertEqual(tile["remaining"], "-" + deck["remaining_text"])
            self.assertEqual(tile["elapsed"], "00:00:00:00")
            self.assertEqual(tile["disabled"], [False] * 5)
        self.assertEqual(self.tile(2)["next"], "Next: Interview A.mov")
        self.assertEqual([self.tile(n)["group"] for n in (1, 2, 3)], ["", "Leads its group", "Follows Deck 2"])
        offline = self.tile(3)
        self.assertEqual((offline["online"], offline["offline"]), ("offline", True))
        self.assertEqual(offline["disabled"], [True] * 5, "an offline deck's buttons are disabled")

    def test_play_on_a_tile_plays_that_deck_alone_counts_down_with_it_and_stop_stops_it(self):
        sim, other = self.studio.decks[1], self.studio.decks[2]
        self.open_overview()
        # The 12 s clip: its last 10 s come after 2 s of play.
        while self.tile(1)["clip"] != "Opening Titles.mov":
            clip = self.tile(1)["clip"]
            self.press(1, "Next")
            wait_until(lambda: self.tile(1)["clip"] != clip)
        span = studio.clip_span(sim, "Opening Titles.mov", FPS)
        self.press(1, "Play")
        wait_until(lambda: sim.transport()["status"] == "play")
        wait_until(lambda: self.tile(1)["state"] == "playing")
        self.assertEqual(other.transport()["status"], "stopped", "Play on deck 1's tile moved deck 2")

        # The page's countdown against the deck's own time, read between two readings of the
        # page's so that the page's figure at the deck's instant is known.
        # Read from its start to its last second: over 10 s of play.
        worst = 0.0
        seen = set()
        samples = 0
        deck_left = 12.0
        end = time.monotonic() + 15
        while deck_left > 1.0 and time.monotonic() < end:
            t0 = time.monotonic()
            before = self.tile(1)
            t1 = time.monotonic()
            deck_left = studio.clip_remaining(sim, span, FPS)
            t2 = time.monotonic()
            after = self.tile(1)
            t3 = time.monotonic()
            page0, page1 = float(before["seconds"]), float(after["seconds"])
            page = page0 + (page1 - page0) * ((t1 + t2) / 2 - (t0 + t1) / 2) / ((t2 + t3) / 2 - (t0 + t1) / 2)
            # The deck's timecode counts whole frames (the page runs between them); the
            # readings take time of their own.
            allowed = 1 / FPS + 0.050 + (t2 - t1) / 2 + max(t1 - t0, t3 - t2) / 2
            self.assertLess(abs(page - deck_left), allowed, f"page {page:.3f} s, deck {deck_left:.3f} s")
            worst = max(worst, abs(page - deck_left))
            samples += 1
            # Red exactly in the last 10 s, as the panel.
            for reading in (before, after):
                self.assertEqual(reading["ending"], float(reading["seconds"]) < 10, reading)
                seen.add(reading["ending"])
        self.assertLessEqual(deck_left, 1.0, "the deck did not play its clip through")
        self.assertGreater(samples, 20)
        self.assertEqual(seen, {False, True}, "the countdown crossed 10 s")
        print(f"\nworst countdown difference to the deck over {samples} readings: {worst * 1000:.0f} ms",
              file=sys.stderr)

        # The clip has its last second to go: a first Stop pauses it there, a second stops.
        self.press(1, "Stop")
        wait_until(lambda: sim.transport()["status"] == "stopped")
        wait_until(lambda: self.tile(1)["state"] == "paused")
        self.press(1, "Stop")
        wait_until(lambda: self.tile(1)["state"] == "stopped")
        self.assertEqual(other.transport()["status"], "stopped")

    def test_clock_fills_the_width_of_a_screen_and_of_a_phone_and_shows_the_next_clip(self):
        try:
            for width, height in ((1920, 1080), (390, 844)):
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500})
                self.driver.get(BASE + "/clock?deck=2")
                wait_until(lambda: self.driver.find_element("id", "next").text == "NEXT: Interview A.mov")
                wait_until(lambda: self.driver.find_element("id", "digits").text.startswith("-"))
                box = self.driver.execute_script("""
                    const r = document.getElementById('digits').getBoundingClientRect();
                    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                            width: innerWidth, height: innerHeight,
                            scroll: document.documentElement.scrollWidth,
                            colour: getComputedStyle(document.body).backgroundColor};""")
                with self.subTest(screen=f"{width}x{height}"):
                    self.assertEqual(box["width"], width)
                    self.assertGreaterEqual(box["left"], 0)
                    self.assertLessEqual(box["right"], width, "digits overflow the screen")
                    self.assertGreater(box["right"] - box["left"], 0.85 * width, "digits leave the width unused")
                    self.assertLessEqual(box["bottom"], height)
                    self.assertLessEqual(box["scroll"], width, "the page scrolls sideways")
                    self.assertEqual(box["colour"], "rgb(0, 0, 0)")
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_overview_fits_a_phone_in_one_column(self):
        try:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
            self.open_overview()
            layout = self.driver.execute_script("""
                return {lefts: [...document.querySelectorAll('.tile')].map((t) => t.getBoundingClientRect().left),
                        scroll: document.documentElement.scrollWidth, width: innerWidth};""")
            self.assertEqual(len(set(layout["lefts"])), 1, "tiles side by side on a phone")
            self.assertLessEqual(layout["scroll"], layout["width"], "the page scrolls sideways")
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_overview_has_room_for_sixteen_decks_on_a_full_hd_screen(self):
        try:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
            self.open_overview()
            layout = self.driver.execute_script("""
                const grid = document.getElementById('decks');
                const tiles = [...document.querySelectorAll('.tile')].map((t) => t.getBoundingClientRect());
                const gap = parseFloat(getComputedStyle(grid).rowGap);
                return {columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
                        top: tiles[0].top, height: Math.max(...tiles.map((t) => t.height)), gap,
                        scroll: document.documentElement.scrollWidth, width: innerWidth, screen: innerHeight};""")
            rows = -(-16 // layout["columns"])
            bottom = layout["top"] + rows * layout["height"] + (rows - 1) * layout["gap"]
            self.assertLessEqual(bottom, layout["screen"], f"16 decks need {rows} rows: {layout}")
            self.assertLessEqual(layout["scroll"], layout["width"])
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_clock_pages_say_what_they_show(self):
        cases = [
            ("/clock?deck=2&show=elapsed", "digits", "00:00:00"),
            ("/clock?deck=2", "digits", "-00:30:00"),
            ("/clock?deck=9", "notice", "Unknown deck 9"),
            ("/clock", "notice", "No deck chosen: open /clock?deck=N"),
            ("/clock?deck=3", "notice", "Deck 3 offline"),
        ]
        for path, element, want in cases:
            with self.subTest(path=path):
                self.driver.get(BASE + path)
                wait_until(lambda: self.driver.find_element("id", element).text == want, timeout=5)

    def test_pages_log_no_console_error_and_load_nothing_from_another_host(self):
        for path in ("/", "/clock?deck=1"):
            with self.subTest(path=path):
                self.driver.get(BASE + path)
                wait_until(lambda: self.driver.execute_script(
                    "return document.querySelector('.tile, #digits') && performance.getEntriesByType('resource').length >= 4"))
                resources = self.driver.execute_script(
                    "return performance.getEntriesByType('resource').map((e) => e.name);")
                self.assertTrue(all(name.startswith(BASE + "/") for name in resources), resources)
                self.assertEqual(severe_console_lines(self.driver), [])

    def test_page_reconnects_by_itself_after_the_program_restarts(self):
        self.open_overview()
        wait_until(lambda: self.tile(1)["online"] == "online")
        link = self.driver.find_element("id", "link")
        self.assertFalse(link.is_displayed())
        self.studio.program.kill()
        wait_until(lambda: link.is_displayed())
        self.assertEqual(link.text, "reconnecting…")
        self.studio.program.start()
        wait_until(lambda: not link.is_displayed(), timeout=15)
        # The state is read again: the decks come back online as the program reconnects them.
        wait_until(lambda: self.tile(1)["online"] == "online" and self.tile(2)["next"] == "Next: Interview A.mov",
                   timeout=15)
        self.assertEqual(self.tile(3)["online"], "offline")
        self.driver.get_log("browser")  # the lost stream's own errors

    def test_another_site_cannot_drive_the_decks_from_a_browser(self):
        sim = self.studio.decks[2]
        self.assertEqual(sim.transport()["status"], "stopped")
        target = BASE + "/play?deck=2"
        page = f"""<!DOCTYPE html><html><body>
<form id="form" method="GET" action="{BASE}/play" target="sink"><input name="deck" value="2"></form>
<script>
const done = [];
window.results = done;
// Each watched before it starts, so none settles unseen.
const img = new Image();
img.onload = () => done.push('img loaded');
img.onerror = () => done.push('img');
img.src = '{target}';
const sink = document.createElement('iframe');
sink.name = 'sink';
document.body.appendChild(sink);
sink.onload = () => done.push('form');
fetch('{target}').then(() => done.push('cors allowed'), () => done.push('cors refused'));
fetch('{target}', {{mode: 'no-cors'}}).then(() => done.push('no-cors'), () => done.push('no-cors'));
fetch('{BASE}/decks').then(() => done.push('read allowed'), () => done.push('read refused'));
document.getElementById('form').submit();
</script></body></html>""".encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer((studio.OTHER_SITE_HOST, 0), Handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            self.driver.get(f"http://{studio.OTHER_SITE_HOST}:{server.server_address[1]}/")
            results = []

            def settled():
                results[:] = self.driver.execute_script("return window.results;") or []
                return len(results) >= 5
            try:
                wait_until(settled, timeout=10)
            except AssertionError:
                raise AssertionError(f"the other site's requests did not all settle: {results}")
            self.assertIn("cors refused", results)
            self.assertIn("read refused", results)
            self.assertIn("img", results)
            # Every attempt has reached the program by now; a played deck would have moved.
            self.assertEqual(sim.transport()["status"], "stopped")
            self.assertEqual(self.studio.deck_state(2)["status"], "stopped")
        finally:
            server.shutdown()
            server.server_close()
            self.driver.get_log("browser")  # the refused requests' errors are the other site's


class KeyedPagesTest(StudioCase):
    """The program with an API key that needs encoding in a URL."""

    KEY = "s3cret&key 1"
    STUDIO = {"num_decks": 1, "online_decks": 1, "api_key": KEY}

    def test_pages_work_with_the_key_and_pass_it_to_every_request(self):
        from urllib.parse import quote
        sim = self.studio.decks[1]
        self.driver.get(BASE + "/?key=" + quote(self.KEY))
        wait_until(lambda: self.driver.execute_script(
            "const t = document.querySelector('.tile .online'); return t && t.textContent === 'online';"))
        self.driver.find_element("xpath", '//button[normalize-space()="Play"]').click()
        wait_until(lambda: sim.transport()["status"] == "play")
        self.driver.find_element("xpath", '//button[normalize-space()="Stop"]').click()
        wait_until(lambda: sim.transport()["status"] == "stopped")
        self.driver.get(BASE + "/clock?deck=1&key=" + quote(self.KEY))
        wait_until(lambda: self.driver.find_element("id", "digits").text.startswith("-"))
        self.assertFalse(self.driver.find_element("id", "link").is_displayed())
        self.assertEqual(severe_console_lines(self.driver), [])

    def test_pages_without_the_key_are_refused(self):
        for path in ("/", "/clock?deck=1", "/?key=wrong"):
            with self.subTest(path=path):
                self.driver.get(BASE + path)
                self.assertEqual(self.driver.find_element("tag name", "body").text, "Unauthorized")
                self.assertEqual(http_get(path)[0], 401)
        self.driver.get_log("browser")


if __name__ == "__main__":
    unittest.main(verbosity=2)
