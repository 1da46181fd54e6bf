#!/usr/bin/env python3
"""The work of memory.sh: resident memory (VmRSS) of the application and its
session keepers while output piles up and panes come and go.

- cats: one pane (under a keeper, and a direct one) prints the 20 MB sgr
  corpus N times; the memory after each.
- rounds: R rounds of opening T keeper tabs, printing M MB in each and
  closing them again; the memory after each round with one pane left.

Reported, never gated; not part of the tests."""
import argparse
import contextlib
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "Tests", "EndToEnd"))
sys.path.insert(0, os.path.join(ROOT, "bench", "corpus"))
from generate import sgr_line, write_corpus  # noqa: E402
from twdriver import App  # noqa: E402
from waits import wait_for  # noqa: E402

GEOMETRY = (100, 100, 1000, 640)
DEADLINE = 600
# The memory is read once it has stopped moving for this long (or after
# SETTLE_MAX seconds): memory handed back after a burst counts.
SETTLE = 2.5
SETTLE_MAX = 10.0


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def keeper_pids(app):
    pids = []
    for d in app.keeper_sessions_dirs():
        try:
            names = os.listdir(d)
        except OSError:
            continue
        for name in names:
            if name.endswith(".json"):
                pid = (app.keeper_meta(name[:-5]) or {}).get("keeperPid")
                if isinstance(pid, int) and rss_kib(pid):
                    pids.append(pid)
    return pids


def steady(read, quiet=SETTLE, limit=SETTLE_MAX):
    """`read()` (a tuple of KiB) once no part of it has moved for `quiet`
    seconds, or after `limit`."""
    last, since, start = read(), time.monotonic(), time.monotonic()
    while time.monotonic() - start < limit:
        time.sleep(0.25)
        cur = read()
        if any(abs(a - b) > 256 for a, b in zip(cur, last)):
            last, since = cur, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return read()


def settled(app):
    """(application MiB, keepers' MiB) once the two stop changing."""
    now = steady(lambda: (rss_kib(app.proc.pid), sum(rss_kib(p) for p in keeper_pids(app))))
    return tuple(round(v / 1024, 1) for v in now)


def cat_and_wait(app, pane, data, mark):
    result = f"{mark}.done"
    app.call("type", id=pane, text=f"cat {data}; clear; touch {result}\r")
    wait_for(lambda: os.path.exists(result), DEADLINE, "the cat")
    os.unlink(result)


@contextlib.contextmanager
def running_app(keeper):
    """An application with its first pane ready at the bench's size, and the
    pane's id."""
    root = tempfile.mkdtemp(prefix="tw-mem-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\ncursorBlink=false\n")
    keeper_dir = tempfile.mkdtemp(prefix="tw-mem-keeper-", dir="/tmp") if keeper else None
    app = App.start(root=root, keeper_dir=keeper_dir,
                    extra_env={"QT_QPA_PLATFORM": "xcb", "SHELL": "/bin/bash", "TARNWICK_RENDERER": None})
    try:
        pane = app.first_pane()["id"]
        x, y, w, h = GEOMETRY
        app.call("resizewin", id=pane, x=x, y=y, w=w, h=h, front=True)
        app.call("type", id=pane, text="PS1='$ '; clear\r")
        yield app, pane
    finally:
        app.stop()
        if keeper_dir:
            shutil.rmtree(keeper_dir, ignore_errors=True)


def run_cats(data, work, cats, keeper):
    with running_app(keeper) as (app, pane):
        rows = [("idle",) + settled(app)]
        for i in range(1, cats + 1):
            cat_and_wait(app, pane, data, f"{work}/cat")
            rows.append((f"cat {i}",) + settled(app))
    return rows


def run_rounds(data, work, rounds, tabs):
    with running_app(True) as (app, pane):
        rows = [("idle",) + settled(app)]
        for r in range(1, rounds + 1):
            opened = []
            for t in range(tabs):
                reply = app.call("newTab", timeout=60)
                opened.append(reply["id"])
                app.call("type", id=reply["id"], text="PS1='$ '\r")
            for t, tab in enumerate(opened):
                app.call("type", id=tab, text=f"cat {data}; touch {work}/tab{t}.done\r")
            for t in range(tabs):
                wait_for(lambda t=t: os.path.exists(f"{work}/tab{t}.done"), DEADLINE, "the tabs' cats")
                os.unlink(f"{work}/tab{t}.done")
            rows.append((f"round {r} open",) + settled(app))
            for tab in opened:
                app.call("closePane", id=tab)
            wait_for(lambda: len(app.call("panes")["panes"]) == 1, DEADLINE, "the tabs to close")
            rows.append((f"round {r} closed",) + settled(app))
    return rows


def table(title, rows):
    lines = [title, "%-16s %10s %12s" % ("after", "app_MiB", "keepers_MiB")]
    lines += ["%-16s %10.1f %12.1f" % row for row in rows]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cats", type=int, default=10, help="cats of the corpus in one pane")
    parser.add_argument("--size", type=int, default=20, help="megabytes of the sgr corpus")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of tabs opened and closed")
    parser.add_argument("--tabs", type=int, default=7, help="tabs per round")
    parser.add_argument("--tab-size", type=int, default=30, help="megabytes printed in each tab")
    parser.add_argument("--only", help="cats-keeper, cats-direct, rounds (comma-separated); all when absent")
    parser.add_argument("--out", help="also write the tables here")
    args = parser.parse_args()
    build = os.environ.get("BUILD", os.path.join(ROOT, "build"))
    os.environ.setdefault("TARNWICK_BIN", os.path.join(build, "Sources", "Tarnwick", "tarnwick"))
    wanted = set(args.only.split(",")) if args.only else {"cats-keeper", "cats-direct", "rounds"}
    work = tempfile.mkdtemp(prefix="tw-mem-data-")
    text = ""
    try:
        data = f"{work}/sgr.txt"
        write_corpus(data, sgr_line, args.size * 1024 * 1024, 2)  # generate.py's sgr seed
        if "cats-keeper" in wanted:
            text += table(f"{args.size} MB sgr corpus, cat after cat, pane under a keeper",
                          run_cats(data, work, args.cats, True))
        if "cats-direct" in wanted:
            text += table(f"{args.size} MB sgr corpus, cat after cat, direct pane",
                          run_cats(data, work, args.cats, False))
        if "rounds" in wanted:
            tab_data = f"{work}/tab.txt"
            write_corpus(tab_data, sgr_line, args.tab_size * 1024 * 1024, 3)
            text += table(f"{args.tabs} keeper tabs x {args.tab_size} MB opened and closed",
                          run_rounds(tab_data, work, args.rounds, args.tabs))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    load = " ".join(f"{v:.1f}" for v in os.getloadavg())
    text = f"resident memory in MiB (VmRSS); load {load}\n" + text
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
