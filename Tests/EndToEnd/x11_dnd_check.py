#!/usr/bin/env python3
"""Pane drags with a real pointer under a virtual X server: xdotool presses a
pane's header, moves and releases; the test driver's "windows" reply shows
where every window, tab and pane went. Covers the drop that changes nothing,
the swap, the live tear-off (small window under the pointer, full size on
release, same terminal, shell still answering), the drop onto another tab's
pane centre, and the only pane of the only window, which never tears off
live. A second program offering the private drag type is refused.

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 Tests/EndToEnd/x11_dnd_check.py
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

SCREEN = (1600, 1000)


def drag(start, end, hold=0.0, steps=24, app=None):
    """Press at `start`, glide to `end` in steps, hold, release; with `app`,
    returns once it has logged the end of its drag."""
    begins = app.log().count("drag: begin ") if app else 0
    ends = drag_ends(app) if app else 0
    pointer_at(*start)
    time.sleep(0.2)  # a press right on arrival can leave the drag without its release
    xdotool("mousedown", "1")
    time.sleep(0.1)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdotool("mousemove", str(x), str(y))
        time.sleep(0.03)
    if app:
        check(wait(lambda: app.log().count("drag: begin ") > begins), "the drag begins")
    time.sleep(0.15 + hold)
    xdotool("mouseup", "1")
    if app:
        check(wait(lambda: drag_ends(app) > ends), "the drag ends")
    else:
        time.sleep(0.8)  # another program's drag: nothing here marks its end


def drag_ends(app):
    # A drop that closes the dragged pane's window ends the drag's tracking
    # instead of the drag.
    log = app.log()
    return log.count("drag: end ") + log.count("drag: expired tracking ")


def settled(app):
    """Waits until the cards stand still (a split animates its layout)."""
    last = [None]

    def still():
        now, before = order_and_cards(app), last[0]
        last[0] = now
        return now == before
    wait(still)


def order_and_cards(app):
    return [[[(p["id"], p["card"], p["header"]) for p in tab["panes"]] for tab in w["tabs"]] for w in windows(app)]


def windows(app):
    return [w for w in app.call("windows")["windows"] if w["visible"]]


def pane(app, pane_id):
    for w in windows(app):
        for t, tab in enumerate(w["tabs"]):
            for p in tab["panes"]:
                if p["id"] == pane_id:
                    return w, t, p
    return None


def order(app):
    """Per window, per tab, the pane ids."""
    return [[[p["id"] for p in tab["panes"]] for tab in w["tabs"]] for w in windows(app)]


def grip(card):
    """A point on a pane's header away from its buttons."""
    x, y, w, h = card["header"]
    return x + min(60, w // 3), y + h // 2


def aim(target, fx, fy, source):
    """Where the pointer goes so that the dragged card's centre, which picks
    the zone, lands at (fx, fy) of the target pane: the card's image (a
    32-point margin around it) hangs 12 below the pointer, and the probe
    follows it by at most a quarter of the pane."""
    tx, ty, tw, th = target["card"]
    sw, sh = source["card"][2], source["card"][3]
    card_w = 0.9 * sw if sw <= 300 else 250
    card_h = card_w * sh / max(sw, 1)
    down = min(12 + 32 + card_h / 2, th / 4)
    return int(tx + fx * tw), int(ty + fy * th - down)


def shell_answers(app, pane_id, word):
    app.call("type", id=pane_id, text=f"echo {word}\r")
    return wait(lambda: any(line.strip() == word for line in app.call("screen", id=pane_id)["lines"]))


def grown(app, pane_id, size=None):
    """The pane's window once no animation moves it (and, with `size`, that
    large): a live tear-off's grow reads its final size before it ends, and
    overrides any geometry set meanwhile."""
    def still():
        found = pane(app, pane_id)
        w = found and found[0]
        return w if w and not w["animating"] and (size is None or w["geometry"][2:] == size) else None
    return wait(still)


def place(app, pane_id, x, y, w, h):
    check(bool(grown(app, pane_id)), "the window stands still before it is placed")
    app.call("resizewin", id=pane_id, x=x, y=y, w=w, h=h, front=True)
    # Placed (a window may stay wider than asked) and standing still.
    check(wait(lambda: (pane(app, pane_id) or [{}])[0].get("geometry", [])[:2] == [x, y]),
          f"placed at {x}, {y} ({(pane(app, pane_id) or [{}])[0].get('geometry')})")
    settled(app)


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    app = App.start(extra_env={"QT_QPA_PLATFORM": "xcb"})
    try:
        a = app.first_pane()["id"]
        place(app, a, 100, 100, 900, 600)

        # The only pane of the only window: no live window while held
        # outside; on release the window itself moves to the drop point, as
        # far as the screen leaves room for it (900x600 from 1300, 750 would
        # run past the 1600x1000 screen's right and bottom edges).
        _, _, pa = pane(app, a)
        drag(grip(pa), (1300, 750), hold=0.3, app=app)
        check("drag: live tear-off" not in app.log(), "the only pane of the only window never tears off live")
        check(len(windows(app)) == 1, "still one window")
        screen_w, screen_h = (int(v) for v in xdotool("getdisplaygeometry").split())

        def kept_on_screen(f):
            return abs(f[0] - min(1300, screen_w - f[2])) <= 2 and abs(f[1] - min(750, screen_h - f[3])) <= 2
        moved = wait(lambda: (lambda f: f if kept_on_screen(f) else None)(windows(app)[0]["frame"]))
        frame = moved or windows(app)[0]["frame"]
        check(kept_on_screen(frame) and frame[0] > 100 and frame[1] > 100,
              f"dropped outside, the window moved toward the drop point and stays on the screen ({frame})")
        place(app, a, 100, 100, 900, 600)

        b = app.call("split", id=a)["id"]
        check(wait(lambda: order(app) == [[[a, b]]]), "split left | right")
        tty_b = wait(lambda: pane(app, b)[2]["tty"])
        settled(app)

        # Left onto the right pane's left half: already there, nothing moves.
        _, _, pa = pane(app, a)
        _, _, pb = pane(app, b)
        drag(grip(pa), aim(pb, 0.12, 0.5, pa), app=app)
        check(order(app) == [[[a, b]]], f"onto the right pane's left half changes nothing ({order(app)})")

        # Onto its right half: the two swap (the sidebar's order too).
        _, _, pa = pane(app, a)
        _, _, pb = pane(app, b)
        drag(grip(pa), aim(pb, 0.88, 0.5, pa), app=app)
        check(wait(lambda: order(app) == [[[b, a]]]), f"onto the right half the panes swap ({order(app)})")

        # The right pane (now a) held outside every window: a small window
        # follows the pointer, and grows on release.
        _, _, pa = pane(app, a)
        tty_a = pa["tty"]
        pointer_at(*grip(pa))
        time.sleep(0.2)
        xdotool("mousedown", "1")
        for i in range(1, 25):
            start = grip(pa)
            xdotool("mousemove", str(start[0] + (1300 - start[0]) * i // 24), str(start[1] + (750 - start[1]) * i // 24))
            time.sleep(0.03)
        check(wait(lambda: len(windows(app)) == 2), "held outside, the pane is a window of its own at once")
        live = [w for w in windows(app) if any(p["id"] == a for t in w["tabs"] for p in t["panes"])]
        if live:
            g = live[0]["geometry"]
            check(abs(g[2] - 496) <= 2 and abs(g[3] - 286) <= 2, f"the live window is small ({g})")
            check(abs(live[0]["opacity"] - 0.94) < 0.01, "and slightly translucent")
        xdotool("mouseup", "1")
        w2 = grown(app, a, [1180, 680]) or pane(app, a)[0]
        _, _, pa = pane(app, a)
        g = w2["geometry"]
        check(g[2] == 1180 and g[3] == 680, f"released, it grows to 1180 x 680 ({g})")
        check(g[0] >= 0 and g[1] >= 0 and g[0] + g[2] <= SCREEN[0] and g[1] + g[3] <= SCREEN[1],
              f"within the screen ({g})")
        check(pa["tty"] == tty_a, "the pane keeps its terminal")
        check(shell_answers(app, a, "torn"), "its shell still answers")
        check(order(app) == [[[b]], [[a]]], f"each window holds one pane ({order(app)})")

        # Onto the centre of a pane in another window's tab: moved into it,
        # and its emptied window closes.
        place(app, a, 1050, 100, 520, 400)
        place(app, b, 100, 100, 900, 600)
        _, _, pa = pane(app, a)
        _, _, pb = pane(app, b)
        drag(grip(pa), aim(pb, 0.5, 0.5, pa), app=app)
        check(wait(lambda: len(order(app)) == 1 and sorted(order(app)[0][0]) == sorted([a, b])),
              f"onto another tab's pane centre it joins that tab ({order(app)})")
        check(pane(app, b)[2]["tty"] == tty_b and shell_answers(app, b, "stayed"), "the target's shell is untouched")

        # Another program offering the private type is refused everywhere.
        offer = os.environ.get("TARNWICK_DRAG_OFFER")
        if offer:
            before = order(app)
            helper = subprocess.Popen([offer, "id:" + b], env={**os.environ, "QT_QPA_PLATFORM": "xcb"},
                                      stdout=subprocess.PIPE, text=True)
            ready = helper.stdout.readline().split()
            if check(len(ready) == 3 and ready[0] == "ready", f"the offering program is up ({ready})"):
                ox, oy = int(ready[1]), int(ready[2])
                zones = app.log().count("paneDrop: zone")
                _, _, pb = pane(app, b)
                drag((ox, oy), aim(pb, 0.5, 0.5, pb))
                sx, sy, sw, sh = windows(app)[0]["geometry"]
                drag((ox, oy), (sx + 40, sy + sh // 2))
                check(order(app) == before, "another program's drag moves nothing")
                tail = app.log().split("paneDrop: zone")[zones + 1:]
                check(not tail, f"and shows no drop zone ({[t.splitlines()[0] for t in tail]})")
            helper.terminate()
            helper.wait(5)
    finally:
        app.stop(failed=bool(failures))
    print("FAILED: " + "; ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
