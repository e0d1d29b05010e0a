"""Tables of the API benchmark from the raw outputs scripts/bench-api.sh leaves: the median
over the repeats of each figure, what the UI thread went through, the /stop backlog, and
the figures beside the goals. Prints figures only; never fails on them.

    /usr/bin/python3 bench/api_report.py RESULTS_DIR APP_OUTPUT

File names in RESULTS_DIR: SERVER.TEST-cN.repR.KIND or SERVER.TEST-paced.repR.paced, KIND
being wrk (wrk --latency output) or closed (http_paced --closed); *.phase are the
application's answers to phase marks. APP_OUTPUT is api_bench's standard output.
"""
import os
import re
import statistics
import sys

UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 60e3}
NAN = float("nan")
ROWS = [("app", "status", "Spoolwise API /status"), ("python", "status", "Python http.server"),
        ("minimal", "status", "minimal C++ loop"), ("app", "decks", "Spoolwise API /decks"),
        ("pydecks", "decks", "Python, /decks answer"), ("minidecks", "decks", "minimal loop, /decks answer"),
        ("app", "unknown", "Spoolwise API 404 (no UI)"), ("app", "stop", "Spoolwise API /stop?deck=1")]
# Each figure beside the references that served the same answer in the same run.
COMPARED = [("status", "python", "minimal"), ("decks", "pydecks", "minidecks")]
SSE = re.compile(r"sse: (\d+) clients, (\d+) events in [\d.]+ s: (\d+) events/s delivered, ([\d.]+) per client per s "
                 r"\(fewest (\d+)\), ([\d.]+) MB/s, (\d+) streams ended early\s+cpu: ([\d.]+) %")


def to_ms(text):
    m = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text)
    return float(m.group(1)) * UNITS[m.group(2)] if m else NAN


def parse_wrk(text):
    out = {"rps": NAN, "p50": NAN, "p99": NAN, "failed": 0, "non200": 0, "requests": 0}
    m = re.search(r"Requests/sec:\s+([\d.]+)", text)
    if m:
        out["rps"] = float(m.group(1))
    for pct, key in (("50", "p50"), ("99", "p99")):
        m = re.search(r"^\s+%s%%\s+(\S+)" % pct, text, re.M)
        if m:
            out[key] = to_ms(m.group(1))
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    if m:
        # wrk counts every answer that the close ended as a read error, so those are left out.
        out["failed"] = int(m.group(1)) + int(m.group(3)) + int(m.group(4))
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if m:
        out["non200"] = int(m.group(1))
    m = re.search(r"(\d+) requests in", text)
    if m:
        out["requests"] = int(m.group(1))
    return out


def parse_client(text):
    m = re.search(r"(\d+) requests, (\d+) failed, (\d+) non-200, ([\d.]+) req/s achieved, "
                  r"p50 ([\d.]+) ms p99 ([\d.]+) ms max ([\d.]+) ms", text)
    if not m:
        return {"rps": NAN, "p50": NAN, "p99": NAN, "max": NAN, "failed": 0, "non200": 0, "requests": 0}
    return {"requests": int(m.group(1)), "failed": int(m.group(2)), "non200": int(m.group(3)), "rps": float(m.group(4)),
            "p50": float(m.group(5)), "p99": float(m.group(6)), "max": float(m.group(7))}


CPU = re.compile(r"cpu: idle (\d+) ns in (\d+) ns, loaded (\d+) ns in (\d+) ns")
PHASE = re.compile(r"^phase (\S+): longest event-loop gap ([\d.]+) ms, API calls run on the UI thread (\d+) \((\d+) ms\), "
                   r"(\d+) in all(?:; answered after ([\d.]+) s)?")


def main():
    folder, app_out = sys.argv[1], sys.argv[2]
    runs, phases, sse, cpu = {}, {}, [], {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            text = f.read()
        m = re.fullmatch(r"(\w+)\.([\w]+)-(c\d+|paced)\.rep(\d+)\.(wrk|closed|paced)", name)
        if m:
            parsed = parse_wrk(text) if m.group(5) == "wrk" else parse_client(text)
            runs.setdefault((m.group(1), m.group(2), m.group(3), m.group(5)), []).append(parsed)
        elif re.fullmatch(r"\w+\.cpu-rate\d+\.rep\d+\.paced", name):
            m = re.fullmatch(r"(\w+)\.cpu-rate(\d+)\.rep\d+\.paced", name)
            c = CPU.search(text)
            answered = parse_client(text)["requests"]
            if c and answered:
                idle_ns, idle_span, loaded_ns, loaded_span = (int(g) for g in c.groups())
                extra = loaded_ns - idle_ns * loaded_span / idle_span
                cpu.setdefault((m.group(1), int(m.group(2))), []).append(extra / answered / 1e3)
        elif name.endswith(".sse"):
            m = SSE.search(text)
            if m:
                sse.append({"clients": int(m.group(1)), "rate": float(m.group(3)), "per_client": float(m.group(4)),
                            "fewest": int(m.group(5)), "mbs": float(m.group(6)), "ended": int(m.group(7)),
                            "cpu": float(m.group(8)), "rep": re.search(r"rep(\d+)", name).group(1)})
        elif name.endswith(".phase"):
            p = PHASE.match(text)
            if p:
                phases[p.group(1)] = {"gap": float(p.group(2)), "calls": int(p.group(3)), "ui_ms": int(p.group(4)),
                                      "all": int(p.group(5)), "after": float(p.group(6) or "nan")}
    with open(app_out) as f:
        app_text = f.read()

    def med(server, test, conc, kind, key):
        values = [r[key] for r in runs.get((server, test, conc, kind), []) if key in r and r[key] == r[key]]
        return statistics.median(values) if values else NAN

    repeats = max((len(v) for v in runs.values()), default=0)
    print("median of %d repeats; latencies in ms" % repeats)
    for kind, title in (("closed", "closed loop, http_paced --closed N (latency: connect to close)"),
                        ("wrk", "wrk -t1 -cN (latency: request sent to answer ended; wrk also opens and drops an extra "
                                "connection per request)")):
        print("\n" + title)
        print("%-28s | %-26s | %-26s" % ("", "1 connection", "8 connections"))
        print("%-28s | %8s %8s %8s | %8s %8s %8s" % ("server", "req/s", "p50", "p99", "req/s", "p50", "p99"))
        for server, test, label in ROWS:
            if not any((server, test, c, kind) in runs for c in ("c1", "c8")):
                continue
            cells = []
            for c in ("c1", "c8"):
                cells += [med(server, test, c, kind, k) for k in ("rps", "p50", "p99")]
            print("%-28s | %8.0f %8.3f %8.3f | %8.0f %8.3f %8.3f" % ((label,) + tuple(cells)))

    print("\npaced: %s req/s, one connection per request (latency from when the request was due)" %
          (re.search(r"rate (\d+)", open(os.path.join(folder, next(n for n in os.listdir(folder) if n.endswith(".paced")
                                                                     and ".cpu-" not in n))).read()).group(1)
           if any(n.endswith(".paced") and ".cpu-" not in n for n in os.listdir(folder)) else "?"))
    print("%-28s | %8s %8s %8s" % ("server", "p50", "p99", "max"))
    for server, test, label in ROWS:
        if (server, test, "paced", "paced") in runs:
            print("%-28s | %8.3f %8.3f %8.3f" % (label, med(server, test, "paced", "paced", "p50"),
                                                med(server, test, "paced", "paced", "p99"), med(server, test, "paced", "paced", "max")))

    if cpu:
        print("\nCPU per /status, one connection per request: the server's CPU over the load less its idle CPU "
              "over as long, per answer (us; median over repeats)")
        print("%-10s | %10s %10s %8s" % ("rate", "app", "minimal", "ratio"))
        for rate in sorted({r for _, r in cpu}):
            app = statistics.median(cpu.get(("app", rate), [NAN]))
            mini = statistics.median(cpu.get(("minimal", rate), [NAN]))
            print("%-10s | %10.1f %10.1f %7.2fx" % ("%d/s" % rate, app, mini, app / mini if mini > 0 else NAN))

    problems = []
    for (server, test, conc, kind), rs in sorted(runs.items()):
        failed = sum(r["failed"] for r in rs)
        non200 = sum(r["non200"] for r in rs)
        # /unknown is meant to be refused, and a /stop beyond the bridge's limit of waiting
        # actions is refused with a 500; those are counted below.
        if failed or (non200 and test not in ("unknown", "stop")):
            problems.append("%s %s-%s %s: %d failed, %d non-200" % (server, test, conc, kind, failed, non200))
    print("failures (summed over repeats): " + ("; ".join(problems) if problems else "none"))

    # The UI thread while the API was under load: each phase's longest event-loop gap, the
    # UI time per /status snapshot, and the time until the thread had caught up.
    print("\nUI thread of the application during its /status phases (median over repeats)")
    print("%-22s %18s %22s %18s" % ("phase", "longest gap ms", "UI ms per snapshot", "caught up after s"))
    for test, conc, kind in (("status", "c1", "wrk"), ("status", "c1", "closed"), ("status", "c8", "wrk"),
                             ("status", "c8", "closed"), ("status", "paced", "paced"), ("decks", "c1", "wrk"),
                             ("decks", "c1", "closed"), ("decks", "c8", "wrk"), ("decks", "c8", "closed"),
                             ("decks", "paced", "paced"), ("unknown", "c1", "closed"), ("unknown", "c8", "closed")):
        ps = [p for n, p in phases.items() if re.fullmatch(r"app\.%s-%s\.rep\d+-%s" % (test, conc, kind), n)]
        if not ps:
            continue
        per_call = [p["ui_ms"] / p["calls"] for p in ps if p["calls"]]
        print("%-22s %18.1f %22.4f %18.2f" % ("%s-%s %s" % (test, conc, kind), statistics.median(p["gap"] for p in ps),
                                               statistics.median(per_call) if per_call else 0.0,
                                               statistics.median(p["after"] for p in ps)))

    if sse:
        gaps = [p["gap"] for n, p in phases.items() if re.fullmatch(r"app\.events\.rep\d+-sse", n)]
        print("\n/events: %d clients while the decks play (median over repeats)" % sse[0]["clients"])
        print("  %.0f events/s delivered, %.1f per client per s (fewest in a repeat: %d), %.1f MB/s, %d streams ended early;"
              " application CPU %.1f %% of one core; UI event loop's longest gap %.1f ms" %
              (statistics.median(r["rate"] for r in sse), statistics.median(r["per_client"] for r in sse),
               min(r["fewest"] for r in sse), statistics.median(r["mbs"] for r in sse), sum(r["ended"] for r in sse),
               statistics.median(r["cpu"] for r in sse), statistics.median(gaps) if gaps else NAN))

    m = re.search(r"UI thread per /stop action: ([\d.]+) ms", app_text)
    if m:
        print("\nUI thread per /stop, called directly: %s ms" % m.groups())
    # Answers of 200, each an action posted (the paced count includes its failures).
    answered = sum(r["requests"] - r["non200"] - (r["failed"] if k == "paced" else 0)
                   for (s, t, c, k), rs in runs.items() if t == "stop" for r in rs)
    refused = sum(r["non200"] for (s, t, c, k), rs in runs.items() if t == "stop" for r in rs)
    print("/stop: %d refused because the window had too many actions waiting" % refused)
    before = phases.get("before-stop")
    end = re.search(r"terminated: the UI thread had run (\d+) API calls, (\d+) ms in them", app_text)
    if before and end:
        ran = int(end.group(1)) - before["all"]
        ui_ms_before = sum(p["ui_ms"] for p in phases.values())
        ran_ms = int(end.group(2)) - ui_ms_before
        per = ran_ms / ran if ran else NAN
        left = answered - ran
        if left <= 0:
            # The count of calls run also holds the panels' own posts (deck notifications),
            # so a backlog worked off shows as a few calls more than were answered.
            print("/stop: %d answered, all of their actions run by the UI thread before the end" % answered)
        else:
            print("/stop: %d answered, %d of their actions run by the UI thread before the end (%.0f ms each),"
                  " %d still queued = %.0f s of UI work (%.1f h)" % (answered, ran, per, left, left * per / 1e3, left * per / 3.6e6))
    for line in app_text.splitlines():
        if line.startswith("event loop:"):
            print(line)

    print("\ngoals")
    for test, python, minimal in COMPARED:
        for kind in ("closed", "wrk"):
            for c in ("c1", "c8"):
                app = med("app", test, c, kind, "rps")
                py = med(python, test, c, kind, "rps")
                mini = med(minimal, test, c, kind, "rps")
                if app != app:
                    continue
                note = ""
                if mini / py < 1.5:
                    # Then the load generator, not the server, sets the figure.
                    note = " (the minimal loop itself: %.2fx)" % (mini / py)
                print("  /%-6s %-6s -%s: %.2fx the Python reference (>= 1.5x: %s)%s, %.0f %% of the minimal loop (>= 70 %%: %s)" %
                      (test, kind, c, app / py, "met" if app / py >= 1.5 else "not met", note, 100 * app / mini,
                       "met" if app / mini >= 0.7 else "not met"))
    for test in ("status", "decks", "stop"):
        p99 = med("app", test, "paced", "paced", "p99")
        if p99 != p99:
            continue
        print("  /%s p99 at the paced rate: %.3f ms (<= 5 ms: %s)" % (test, p99, "met" if p99 <= 5 else "not met"))


if __name__ == "__main__":
    main()
