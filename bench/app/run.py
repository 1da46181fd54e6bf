#!/usr/bin/env python3
"""The work of run.sh: one table of cat wall time, frames, key-to-pixel
latency, time from the start to the first mapped window, and resident memory
(tarnwick's with its keeper's) idle and after the cat, per terminal. Each terminal runs bash without start-up files; its own
shell times `cat` of the file, and key-to-pixel types "a" keys into its window
and watches the window's pixels change.

For tarnwick two more tables follow each key from the X server's press to its
pixels through the application's own stamps on the same clock. Both begin
with the window thread taking the press from the X connection ("xcb") and
the key event. GL panes: the model (the output's first bump), the render
thread's frame start, submit and completion, the main thread showing the
frame, the window's swap. QPainter panes: the input written to the
pseudo-terminal, the echo read (from the pseudo-terminal or the keeper
socket), handed to the terminal on the window thread, the parser's slice
start and end, the paint asked for, the view's paint start and end, and the
window's pass with its flush. Then the pixels. Medians in ms after the press;
"-" where a stage was not seen."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "Tests", "EndToEnd"))
from twdriver import App  # noqa: E402
from waits import wait_for  # noqa: E402
from memory import keeper_pids, rss_kib, steady  # noqa: E402

GEOMETRY = (100, 100, 1000, 640)
DEADLINE = 600


def stats(values):
    """n, min, median, p90 (ranks as the driver's latency probe takes them)."""
    if not values:
        return {"n": 0}
    v, n = sorted(values), len(values)
    rank = lambda p: min(n - 1, int(p * (n - 1) + 0.5))  # noqa: E731
    return {"n": n, "min": v[0], "median": v[rank(0.5)], "p90": v[rank(0.9)]}


def make_file(path, mb):
    line = "".join(f"\x1b[3{i % 8}mword{i}\x1b[0m " for i in range(12)) + "\n"
    with open(path, "w") as f:
        f.write(line * (mb * 1024 * 1024 // len(line)))


def cat_command(data, result):
    return (f"s=$(date +%s%N); cat {data}; e=$(date +%s%N); clear; "
            f"echo $(( (e - s) / 1000000 )) > {result}.tmp; mv {result}.tmp {result}")


def read_result(result):
    def done():
        try:
            with open(result) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None
    return wait_for(done, DEADLINE, "the cat timing")


# Keys per key-to-pixel run: the render trace keeps 256 events, ticks
# included, so it is read after every few keys.
BATCH = 5

def is_model(ev):
    # The host's bump at the end of the slice that parsed the echo, whatever
    # the scheduler made of it.
    return ev.split(":", 1)[0] in ("kick", "skipEnq", "kickThrottled") and "sliceEpilogue" in ev


def named(name):
    return lambda ev: ev == name


KEY_STAGES = ["xcb", "shortcut", "key"]
GL_STAGES = [("model", is_model)] + [(s, named(s)) for s in ("frameStart", "submitted", "complete", "shown",
                                                              "swapped")]
# Stages on a side road, run beside the next ones: stamped when seen after the
# stage before, which the next stage still follows.
SIDE_STAGES = {"primed"}
CPU_STAGES = [(s, named(s)) for s in ("sent", "primed", "written", "read", "received", "parseStart", "model", "scheduled",
                                      "paintStart", "paintEnd", "flushed")]


def key_to_pixel(tool, window, keys, after_batch=None, band=False):
    """Stats of the key-to-pixel times, the timeouts and [(press_ns, ms or None)].
    With `band` the tool polls only the rows a first key's echo changed."""
    presses = []
    left = keys
    while left > 0:
        n = min(BATCH, left) if after_batch else left
        out = subprocess.run([tool, "--window", str(window), "--keys", str(n), "--stamps", "1",
                              "--band", "1" if band else "0"], capture_output=True,
                             text=True, timeout=DEADLINE).stdout.splitlines()
        for line in out:
            ms, press = line.split()
            presses.append((int(press), None if ms == "timeout" else float(ms)))
        left -= n
        if after_batch:
            after_batch()
    times = [ms for _, ms in presses if ms is not None]
    return stats(times), sum(1 for _, ms in presses if ms is None), presses


def key_stages(presses, xcb_keys, override_keys, keys, events, stages):
    """Per stage, the ms after each press that reached its pixels: each stage
    is the first matching event after the previous stage (and before the
    pixels)."""
    events = sorted(events, key=lambda e: e[1])
    names = KEY_STAGES + [s for s, _ in stages] + ["pixels"]
    out = {s: [] for s in names}
    for press, ms in presses:
        if ms is None:
            continue
        end = press + int(ms * 1e6)
        at = {"pixels": end}
        t = press
        for stage, stamps in (("xcb", xcb_keys), ("shortcut", override_keys), ("key", keys)):
            hit = next((k for k in stamps if t <= k <= end), None)
            if hit is not None:
                at[stage] = t = hit
        for stage, match in stages:
            hit = next((ns for ev, ns in events if t <= ns <= end and match(ev)), None)
            if stage in SIDE_STAGES:
                if hit is not None:
                    at[stage] = hit
                continue
            if hit is None:
                break
            at[stage] = t = hit
        for stage, ns in at.items():
            out[stage].append((ns - press) / 1e6)
    return {s: (stats(v).get("median") if v else None) for s, v in out.items()}


def x_window(args):
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", *args], capture_output=True, text=True).stdout
        ids = out.split()
        return int(ids[-1]) if ids else None
    # Asked as often as xdotool answers: the wait times the start-up.
    return wait_for(found, 60, f"a window ({' '.join(args)})", step=0.002)


def mib(kib):
    return round(kib / 1024, 1)


def idle_rss(read):
    """Resident KiB once `read` has stopped moving for a second."""
    return steady(lambda: (read(),), quiet=1.0)[0]


def tarnwick_row(name, env, data, keys, tool, work):
    root = tempfile.mkdtemp(prefix="tw-bench-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\ncursorBlink=false\n")  # a blink would count as the key's pixels
    # The default row's shell runs under a session keeper, as a user's does.
    keeper_dir = tempfile.mkdtemp(prefix="tw-bench-keeper-", dir="/tmp") if name == DEFAULT_ROW else None
    started = time.monotonic()
    app = App.start(root=root, keeper_dir=keeper_dir, extra_env={"QT_QPA_PLATFORM": "xcb", "SHELL": "/bin/bash", **env},
                    wait=False)
    try:
        window = x_window(["--pid", str(app.proc.pid)])
        start_ms = round((time.monotonic() - started) * 1000)
        app.wait_listening()
        pane = app.first_pane()["id"]
        x, y, w, h = GEOMETRY
        app.call("resizewin", id=pane, x=x, y=y, w=w, h=h, front=True)
        app.call("type", id=pane, text="PS1='$ '; clear\r")
        # The application and the keeper that runs its shell.
        resident = lambda: rss_kib(app.proc.pid) + sum(rss_kib(p) for p in keeper_pids(app))  # noqa: E731
        idle = idle_rss(resident)
        frames0 = app.call("probe", id=pane).get("framesDrawn", 0)
        result = f"{work}/{name.replace(' ', '-')}.ms"
        app.call("type", id=pane, text=cat_command(data, result) + "\r")
        cat_ms = read_result(result)
        frames = app.call("probe", id=pane).get("framesDrawn", 0) - frames0
        after_cat = idle_rss(resident)
        app.call("keyLatency", id=pane, count=min(keys, 200))
        probe = wait_for(lambda: (lambda r: r if r.get("done") else None)(app.call("keyLatencyResult")), DEADLINE,
                         "the latency probe")
        wants_gl = {"tarnwick cpu": False}.get(name, None if name in (DEFAULT_ROW, DIRECT_ROW) else True)
        if wants_gl is not None and probe.get("metal") != wants_gl:
            raise RuntimeError(f"the pane drew with {'OpenGL' if probe.get('metal') else 'QPainter'}")
        app.call("type", id=pane, text="\x15clear\r")
        # The clear's frame must not count as the first key's pixels.
        app.wait_screen(pane, lambda lines: lines and lines[0].strip() == "$" and not "".join(lines[1:]).strip(),
                        what="the cleared prompt")
        time.sleep(0.5)  # as the peers get after their clear
        app.call("keyTraceStart")
        render, echo, stamps, xcb_stamps, override_stamps = set(), set(), [], [], []

        def collect():
            reply = app.call("keyTrace", id=pane)
            render.update((e["ev"], int(e["ns"])) for e in reply.get("render", []))
            echo.update((e["ev"], int(e["ns"])) for e in reply.get("echo", []))
            stamps[:] = reply.get("keys", [])
            xcb_stamps[:] = reply.get("xcbKeys", [])
            override_stamps[:] = reply.get("overrideKeys", [])
        k2p, timeouts, presses = key_to_pixel(tool, window, keys, collect)
        band, band_timeouts, _ = key_to_pixel(tool, window, keys, band=True)
        gl = probe.get("metal")
        return {"row": name, "cat_ms": cat_ms, "frames": frames, "k2p": k2p, "timeouts": timeouts + band_timeouts,
                "band": band, "start_ms": start_ms, "idle_mib": mib(idle), "cat_mib": mib(after_cat),
                "model": probe["keyToModelMs"].get("median"), "present": probe["keyToPresentMs"].get("median"),
                "gl": gl, "thread": probe.get("renderThread"),
                "stages": key_stages(presses, xcb_stamps, override_stamps, stamps, render if gl else echo,
                                     GL_STAGES if gl else CPU_STAGES)}
    finally:
        app.stop()
        if keeper_dir:
            shutil.rmtree(keeper_dir, ignore_errors=True)


def peer_row(name, argv_for, data, keys, tool, work):
    if not shutil.which(argv_for("x", "x")[0]):
        return {"row": name, "missing": True}
    title = f"bench-{name}-{os.getpid()}"
    result = f"{work}/{name}.ms"
    script = f"{work}/{name}.sh"
    go = f"{work}/{name}.go"
    with open(script, "w") as f:
        # The cat waits for the idle memory to be read.
        f.write(f"PS1='$ '\nwhile [ ! -e {go} ]; do sleep 0.05; done\n{cat_command(data, result)}\n"
                "exec bash --norc --noprofile -i\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARNWICK_")}
    started = time.monotonic()
    proc = subprocess.Popen(argv_for(title, script), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        window = x_window(["--name", title])
        start_ms = round((time.monotonic() - started) * 1000)
        x, y, w, h = GEOMETRY
        subprocess.run(["xdotool", "windowsize", str(window), str(w), str(h), "windowmove", str(window), str(x),
                        str(y)], check=False)
        resident = lambda: rss_kib(proc.pid)  # noqa: E731
        idle = idle_rss(resident)
        open(go, "w").close()
        cat_ms = read_result(result)
        after_cat = idle_rss(resident)
        time.sleep(0.5)  # the interactive shell's prompt after the clear
        k2p, timeouts, _ = key_to_pixel(tool, window, keys)
        band, band_timeouts, _ = key_to_pixel(tool, window, keys, band=True)
        return {"row": name, "cat_ms": cat_ms, "frames": None, "k2p": k2p, "timeouts": timeouts + band_timeouts,
                "band": band, "start_ms": start_ms, "idle_mib": mib(idle), "cat_mib": mib(after_cat)}
    finally:
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.wait()


PEERS = {
    "xterm": lambda title, script: ["xterm", "-T", title, "-e", "bash", "--norc", "--noprofile", script],
    "kitty": lambda title, script: ["kitty", "--title", title, "-o", "cursor_blink_interval=0", "bash", "--norc",
                                    "--noprofile", script],
    "alacritty": lambda title, script: ["alacritty", "--title", title, "-e", "bash", "--norc", "--noprofile",
                                        script],
}

DEFAULT_ROW = "tarnwick default"
DIRECT_ROW = "tarnwick direct"
TARNWICK = {
    # No variable: the "renderer" setting's default, "auto"; and under a keeper.
    DEFAULT_ROW: {"TARNWICK_RENDERER": None},
    # The same without the keeper: the shell on the application's own pseudo-terminal.
    DIRECT_ROW: {"TARNWICK_RENDERER": None},
    "tarnwick cpu": {"TARNWICK_RENDERER": "cpu"},
    "tarnwick gl": {"TARNWICK_RENDERER": "cpu", "TARNWICK_METAL": "1"},
    "tarnwick gl-thread": {"TARNWICK_RENDERER": "gpu"},
}


def cell(value, fmt="{}"):
    return "-" if value is None else fmt.format(value)


def table(rows):
    head = "%-20s %9s %8s %8s %8s %8s %8s %8s %5s %9s %9s %8s %8s %8s" % (
        "terminal", "cat_ms", "frames", "k2p_min", "k2p_med", "k2p_p90", "row_med", "row_p90", "lost", "model_med",
        "pres_med", "start_ms", "idle_MiB", "cat_MiB")
    lines = [head]
    for r in rows:
        if r.get("missing") or r.get("error"):
            lines.append("%-20s %s" % (r["row"], r.get("error") or "not installed"))
            continue
        k, b = r["k2p"], r.get("band", {})
        lines.append("%-20s %9s %8s %8s %8s %8s %8s %8s %5s %9s %9s %8s %8s %8s" % (
            r["row"], cell(r["cat_ms"]), cell(r["frames"]), cell(k.get("min"), "{:.1f}"),
            cell(k.get("median"), "{:.1f}"), cell(k.get("p90"), "{:.1f}"), cell(b.get("median"), "{:.2f}"),
            cell(b.get("p90"), "{:.2f}"), r["timeouts"], cell(r.get("model")), cell(r.get("present")),
            cell(r.get("start_ms")), cell(r.get("idle_mib")), cell(r.get("cat_mib"))))
    return "\n".join(lines) + "\n"


def stage_table(rows, gl):
    names = KEY_STAGES + [s for s, _ in (GL_STAGES if gl else CPU_STAGES)] + ["pixels"]
    head = "%-20s %4s " % ("per-key trace", "draw") + " ".join("%10s" % s for s in names)
    lines = [head]
    for r in rows:
        if "stages" not in r or bool(r.get("gl")) != gl:
            continue
        draw = "gl-t" if r.get("thread") else "gl" if r.get("gl") else "cpu"
        lines.append("%-20s %4s " % (r["row"], draw) +
                     " ".join("%10s" % cell(r["stages"].get(s), "{:.1f}") for s in names))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=20, help="megabytes of text for cat")
    parser.add_argument("--keys", type=int, default=30, help="keys per latency run")
    parser.add_argument("--out", help="also write the table here")
    parser.add_argument("--only", help="the tarnwick rows to run, by the word after \"tarnwick\", comma-separated "
                        "(default, direct, cpu, gl, gl-thread); all when absent")
    args = parser.parse_args()
    build = os.environ.get("BUILD", os.path.join(ROOT, "build"))
    os.environ.setdefault("TARNWICK_BIN", os.path.join(build, "Sources", "Tarnwick", "tarnwick"))
    tool = os.path.join(build, "Tools", "key-to-pixel", "key-to-pixel")
    if not os.path.exists(tool):
        print(f"no {tool}: build the key-to-pixel target (needs libxcb-xtest0-dev)", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="tw-bench-data-")
    data = f"{work}/cat.txt"
    make_file(data, args.size)
    rows = []
    try:
        wanted = set(args.only.split(",")) if args.only else None
        for name, env in TARNWICK.items():
            if wanted is not None and name.split(" ", 1)[1] not in wanted:
                continue
            try:
                rows.append(tarnwick_row(name, env, data, args.keys, tool, work))
            except Exception as e:  # one failed row still leaves the others
                rows.append({"row": name, "error": f"failed: {e}".splitlines()[0]})
            print(table(rows[-1:]).splitlines()[-1], file=sys.stderr)
        for name, argv_for in PEERS.items():
            try:
                rows.append(peer_row(name, argv_for, data, args.keys, tool, work))
            except Exception as e:
                rows.append({"row": name, "error": f"failed: {e}".splitlines()[0]})
            print(table(rows[-1:]).splitlines()[-1], file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    load = " ".join(f"{v:.1f}" for v in os.getloadavg())
    text = (f"cat of {args.size} MB, {args.keys} keys; times in ms; load {load}\n" + table(rows) +
            "\nmedian ms after the X press\n" + stage_table(rows, False) + stage_table(rows, True))
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
