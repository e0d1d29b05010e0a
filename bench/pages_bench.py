#!/usr/bin/python3
"""The crew's pages under load: the real program (offscreen) with 16 simulated decks playing.

  1. The overview's first paint on loopback, from Chromium's own timing (navigation start to
     first contentful paint, and to all 16 tiles drawn), over several loads.
  2. The overview's cost in the browser while the 16 decks play: the page's main-thread busy
     time per second (DevTools' TaskDuration) over a measured stretch.
  3. /stop to the deck, first with no page open, then with 50 event-stream clients reading
     /events (spread over 7 loopback addresses, 8 streams an address at most): from just before
     the request is sent to the deck's own notification that it stopped, on a connection of
     our own to that deck. The deck is played again between presses. With each phase, the
     program's CPU (user + system time over wall time, from /proc).

    /usr/bin/python3 bench/pages_bench.py [--build build] [--presses 160] [--loads 5]
"""
import argparse
import multiprocessing
import os
import selectors
import socket
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests/browser"))
import studio  # noqa: E402
from studio import API_HOST, API_PORT, BASE, http_get, wait_until  # noqa: E402

DECKS = 16
CLIP = "Interview A.mov"  # 65 s: plays through every phase


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Watcher:
    """A connection of our own to a deck, told of its transport changes."""

    def __init__(self, address):
        self.sock = socket.create_connection((address, 9993), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self._until(lambda text: b"\r\n\r\n" in text)  # the greeting
        self.buffer = b""
        self.sock.sendall(b"notify: transport: true\r\n")
        self._until(lambda text: b"200 ok\r\n" in text)
        self.buffer = b""

    def _until(self, done):
        while not done(self.buffer):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("deck closed")
            self.buffer += chunk

    def wait_status(self, status):
        """Returns when the deck says its status is this one."""
        mark = f"status: {status}\r\n".encode()
        self._until(lambda text: mark in text)
        self.buffer = self.buffer[self.buffer.index(mark) + len(mark):]

    def forget(self):
        self.sock.setblocking(False)
        try:
            while self.sock.recv(65536):
                pass
        except BlockingIOError:
            pass
        self.sock.setblocking(True)
        self.buffer = b""


def raw_get(path):
    """One GET as a button panel sends it, answer read to the end; returns the status line."""
    sock = socket.create_connection((API_HOST, API_PORT), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.sendall(f"GET {path} HTTP/1.0\r\nHost: {API_HOST}:{API_PORT}\r\n\r\n".encode())
    answer = b""
    while chunk := sock.recv(65536):
        answer += chunk
    sock.close()
    return answer.split(b"\r\n", 1)[0].decode()


def read_streams(count, stop, report):
    """Event-stream clients reading /events as fast as it comes, in a process of their own so
    that reading them never holds up the presses being timed. Reports (events, bytes, streams
    still open) when told to stop."""
    selector = selectors.DefaultSelector()
    socks = []
    for i in range(count):
        sock = socket.socket()
        sock.bind((f"127.0.9.{150 + i // 8}", 0))
        sock.connect((API_HOST, API_PORT))
        sock.sendall(f"GET /events HTTP/1.1\r\nHost: {API_HOST}:{API_PORT}\r\nAccept: text/event-stream\r\n\r\n"
                     .encode())
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
        socks.append(sock)
    events = received = 0
    ended = set()
    while not stop.is_set():
        for key, _ in selector.select(timeout=0.2):
            try:
                chunk = key.fileobj.recv(262144)
            except BlockingIOError:
                continue
            if not chunk:
                ended.add(key.fileobj)
                selector.unregister(key.fileobj)
                continue
            received += len(chunk)
            events += chunk.count(b"event: deck")
    report.send((events, received, count - len(ended)))


def presses(watchers, rounds):
    """/stop on the decks in turn, each played again after; milliseconds to each deck's word."""
    times = []
    for i in range(rounds):
        n = 1 + i % DECKS
        watcher = watchers[n]
        watcher.forget()
        start = time.perf_counter()
        status = raw_get(f"/stop?deck={n}")
        watcher.wait_status("stopped")
        times.append((time.perf_counter() - start) * 1000)
        assert status.endswith("200 OK"), status
        raw_get(f"/play?deck={n}")
        watcher.wait_status("play")
        time.sleep(0.05)
    return times


def phase(name, program_pid, watchers, rounds):
    cpu0, wall0 = cpu_seconds(program_pid), time.monotonic()
    times = presses(watchers, rounds)
    cpu = (cpu_seconds(program_pid) - cpu0) / (time.monotonic() - wall0) * 100
    print(f"{name}: /stop to deck p50 {statistics.median(times):.2f} ms, p99 {percentile(times, 99):.2f} ms, "
          f"max {max(times):.2f} ms ({len(times)} presses); program CPU {cpu:.1f} % of one core")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--presses", type=int, default=160)
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--clients", type=int, default=50)
    args = parser.parse_args()

    desk = studio.Studio(args.build, num_decks=DECKS, online_decks=DECKS)
    driver = None
    try:
        pid = desk.program.process.pid
        watchers = {n: Watcher(studio.deck_address(n)) for n in range(1, DECKS + 1)}
        for n in range(1, DECKS + 1):
            wait_until(lambda: desk.deck_state(n)["clip"], timeout=15)
            while desk.deck_state(n)["clip"]["name"] != CLIP:
                clip = desk.deck_state(n)["clip"]["name"]
                http_get(f"/next?deck={n}")
                wait_until(lambda: desk.deck_state(n)["clip"]["name"] != clip)
            http_get(f"/play?deck={n}")
            watchers[n].wait_status("play")
        print(f"{DECKS} decks playing {CLIP}; load average {os.getloadavg()[0]:.1f}")

        driver = studio.browser(1920, 1080)
        paints, tiles = [], []
        for _ in range(args.loads):
            driver.get(BASE + "/")
            wait_until(lambda: driver.execute_script(
                "return document.querySelectorAll('.tile .online').length === 16"
                " && performance.getEntriesByName('first-contentful-paint').length"))
            paint, drawn = driver.execute_script("""
                const nav = performance.getEntriesByType('navigation')[0];
                return [performance.getEntriesByName('first-contentful-paint')[0].startTime - nav.startTime,
                        performance.now() - nav.startTime];""")
            paints.append(paint)
            tiles.append(drawn)
        print(f"overview first contentful paint: median {statistics.median(paints):.0f} ms, "
              f"max {max(paints):.0f} ms over {args.loads} loads (16 tiles seen by "
              f"{statistics.median(tiles):.0f} ms, polled)")

        driver.execute_cdp_cmd("Performance.enable", {})
        metric = lambda: {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
        before, wall0 = metric(), time.monotonic()
        time.sleep(10)
        after, wall = metric(), time.monotonic() - wall0
        busy = (after["TaskDuration"] - before["TaskDuration"]) / wall * 100
        script = (after["ScriptDuration"] - before["ScriptDuration"]) / wall * 100
        print(f"overview page while 16 decks play: main thread busy {busy:.1f} % ({script:.1f} % in script) "
              f"over {wall:.0f} s")
        driver.quit()
        driver = None

        phase("no page open", pid, watchers, args.presses)
        stop = multiprocessing.Event()
        report, sender = multiprocessing.Pipe()
        crowd = multiprocessing.Process(target=read_streams, args=(args.clients, stop, sender))
        crowd.start()
        time.sleep(1)
        phase(f"{args.clients} event-stream clients", pid, watchers, args.presses)
        stop.set()
        events, received, still_open = report.recv()
        crowd.join()
        print(f"  the clients read {events} deck events, {received / 1e6:.1f} MB; "
              f"{still_open} of {args.clients} streams open at the end")
    finally:
        if driver:
            driver.quit()
        desk.close()


if __name__ == "__main__":
    main()
