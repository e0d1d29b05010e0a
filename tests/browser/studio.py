"""The real program with simulated decks and a headless Chromium, for the pages' tests.

Everything runs on 127.0.9.x, which no other test uses: decks on .1 to .16 (port 9993),
the program's API on .100 (port 8089), the bench's stream clients from .150 on, another
site's page on .200.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

API_HOST = "127.0.9.100"
API_PORT = 8089
BASE = f"http://{API_HOST}:{API_PORT}"
OTHER_SITE_HOST = "127.0.9.200"


def deck_address(n):
    return f"127.0.9.{n}"


def wait_until(what, timeout=10.0, every=0.05):
    """Polls what() until it returns something true; returns it, or fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"not within {timeout} s: {getattr(what, '__name__', what)}")
        time.sleep(every)


def http_get(path, key=None):
    """A plain GET as a button panel sends it: (status, body)."""
    url = BASE + path
    if key:
        url += ("&" if "?" in url else "?") + "key=" + urllib.parse.quote(key, safe="")
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()


class SimDeck:
    """One spoolwise-decksim, and a control connection of our own to ask it what it does."""

    def __init__(self, binary, number, media_root):
        self.address = deck_address(number)
        self.process = subprocess.Popen(
            [binary, "--address", self.address, "--port", "9993", "--media-root", media_root, "--create-samples"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._sock = None

    def _connect(self):
        self._sock = socket.create_connection((self.address, 9993), timeout=5)
        self._buffer = b""
        self._read_block()  # the greeting

    def _read_line(self):
        while b"\r\n" not in self._buffer:
            chunk = self._sock.recv(65536)
            if not chunk:
                raise ConnectionError("deck closed the connection")
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\r\n")
        return line.decode()

    def _read_block(self):
        """One answer: a line, or a line ending in ':' and the lines up to a blank one."""
        lines = [self._read_line()]
        if lines[0].endswith(":"):
            while (line := self._read_line()) != "":
                lines.append(line)
        return lines

    def _try_connect(self):
        try:
            self._connect()
            return True
        except OSError:
            return False

    def ask(self, command):
        """Sends a command and returns its answer's lines (asynchronous 5xx blocks skipped)."""
        if self._sock is None:
            wait_until(self._try_connect, timeout=10)
        self._sock.sendall(command.encode() + b"\n")
        while True:
            block = self._read_block()
            if not block[0].startswith("5"):
                return block

    def transport(self):
        """The deck's transport info as a dict ("status": "play", ...)."""
        fields = {}
        for line in self.ask("transport info")[1:]:
            name, _, value = line.partition(": ")
            fields[name] = value
        return fields

    def stop(self):
        if self._sock:
            self._sock.close()
        self.process.terminate()
        self.process.wait(timeout=10)


class Program:
    """build/app/spoolwise in a home folder of its own, on the offscreen platform."""

    def __init__(self, binary, home):
        self.binary = binary
        self.home = home
        self.process = None

    def start(self):
        # A program left running (by a test run cut short) would answer in this one's place.
        try:
            socket.create_connection((API_HOST, API_PORT), timeout=1).close()
            raise AssertionError(f"something already listens on {API_HOST}:{API_PORT}")
        except ConnectionRefusedError:
            pass
        env = dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen")
        self.log = open(os.path.join(self.home, "program.log"), "ab")
        self.process = subprocess.Popen([self.binary], env=env, cwd=self.home, stdout=self.log, stderr=self.log)
        wait_until(lambda: self.serving(), timeout=20)

    def serving(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended: see " + os.path.join(self.home, "program.log"))
        try:
            return http_get("/status", self.key())[0] == 200
        except OSError:
            return False

    def key(self):
        with open(os.path.join(self.home, ".spoolwise_config.json")) as f:
            return json.load(f).get("api_key")

    def kill(self):
        """Ends it at once, as a crash or a pulled plug would."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)
        self.log.close()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.log.close()


class Studio:
    """Decks 1..online_decks simulated, the rest of num_decks configured but absent (offline),
    and the program configured for them: queues by deck number, follows as {follower: leader}."""

    def __init__(self, build_dir, num_decks, online_decks, api_key=None, queues=None, follows=None):
        build_dir = os.path.abspath(build_dir)
        self.dir = tempfile.mkdtemp(prefix="spoolwise-pages.")
        decksim = os.path.join(build_dir, "tools/decksim/spoolwise-decksim")
        self.decks = {n: SimDeck(decksim, n, os.path.join(self.dir, f"deck{n}")) for n in range(1, online_decks + 1)}
        config = {"num_decks": num_decks, "deck_ips": [deck_address(n) for n in range(1, num_decks + 1)],
                  "api_bind": API_HOST}
        if api_key:
            config["api_key"] = api_key
        if follows:
            config["follows"] = {str(follower): leader for follower, leader in follows.items()}
        with open(os.path.join(self.dir, ".spoolwise_config.json"), "w") as f:
            json.dump(config, f)
        if queues:
            work = {f"Deck {n}": {"queue": [{"name": name, "slot": "1"} for name in names], "in": "", "out": "",
                                  "play_mode": "single", "speed": 100} for n, names in queues.items()}
            with open(os.path.join(self.dir, ".spoolwise_state.json"), "w") as f:
                json.dump({"decks": work}, f)
        self.key = api_key
        self.program = Program(os.path.join(build_dir, "app/spoolwise"), self.dir)
        try:
            self.program.start()
            for n in self.decks:
                wait_until(lambda n=n: self.deck_state(n).get("connected"), timeout=15)
        except BaseException:
            self.close()
            raise

    def deck_state(self, n):
        status, body = http_get(f"/decks?deck={n}", self.key)
        return json.loads(body) if status == 200 else {}

    def close(self):
        self.program.stop()
        for deck in self.decks.values():
            deck.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def browser(width=1280, height=900):
    """Headless Chromium that keeps its console messages for the test to read."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={width},{height}", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--hide-scrollbars"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(20)
    return driver


def frames(timecode, fps=25):
    h, m, s, f = (int(part) for part in timecode.replace(";", ":").split(":"))
    return ((h * 60 + m) * 60 + s) * fps + f


def clip_span(deck, clip_name, fps=25):
    """Where a clip starts on the deck's timeline and how long it is, in frames. Asked once:
    the simulator reads its folder again on every clip list."""
    for line in deck.ask("clips get")[1:]:
        number, _, rest = line.partition(": ")
        if number.isdigit() and rest.startswith(clip_name + " "):
            start, length = rest[len(clip_name) + 1:].split(" ")[:2]
            return frames(start, fps), frames(length, fps)
    raise AssertionError(f"{clip_name} is not on the deck")


def clip_remaining(deck, span, fps=25):
    """What is left of the clip (span from clip_span) by the deck's own timecode, in seconds."""
    start, length = span
    return (length - (frames(deck.transport()["timecode"], fps) - start)) / fps
