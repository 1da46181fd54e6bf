#!/usr/bin/env python3
"""Panes shown by the notch companion, under a real X server with openbox:
a normal instance in temporary folders and a fake companion on its socket.

Sending a window while the companion is away beeps and leaves it; connected,
the companion is asked to open the tab, and "tab.show" hides the window once
and shows the pane live in the panel, under a header that follows the pane's
title and folder; other panes, other places, bad rectangles and unknown ids;
Ctrl+Shift+0 back to the cards, "Open in Window" clicked with xdotool; typed
text, a new tab, "tab.hide"; a full-screen window; closing the shown pane's
tab and removing the shown pane; the companion killed while the panel shows,
then a second `tarnwick` revealing the window; Codex answers for a thread no
pane is bound to. A screenshot of the panel is kept.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_notch_check.py [OUTDIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from notch_bridge_check import FakeCompanion  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import CEILING, check, failures, pointer_at, wait, xdotool  # noqa: E402

RECT = [200, 0, 640, 360]
ANSWER_ERROR = "質問の会話が開いているペインを特定できません。"


def command(companion, action, **fields):
    message = {"v": 1, "type": "widget.command", "app": "harborlight", "actionId": action, **fields}
    companion.send((json.dumps(message) + "\n").encode())


def next_of(companion, kind, timeout=CEILING):
    """The next line of this type (others skipped)."""
    return companion.until(lambda m: m.get("type") == kind, kind, timeout=timeout)


def cards(companion, timeout=CEILING):
    return companion.until(lambda m: m.get("type") == "widget.state" and "sessions" in m, "cards", timeout)


def notch(app):
    return app.call("notch")


def viewport(app):
    return notch(app)["viewport"]


def shows(app, pane, frame=RECT):
    return wait(lambda: (lambda v: v["active"] and v["pane"] == pane and v["frame"] == frame)(viewport(app)))


def panel_on_screen():
    """The panel's X window once the server shows it: shown by Qt, it is
    mapped only when the window manager gets to it, and a click before then
    lands on whatever is underneath."""
    return wait(lambda: (xdotool("search", "--onlyvisible", "--name", "tarnwick notch").split() or [None])[0])


def tarnwick_windows():
    return xdotool("search", "--onlyvisible", "--class", "tarnwick").split()


def wm_state(window):
    return subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout


def window_visible(app, index=0):
    return notch(app)["windows"][index]["visible"]


def log_count(app, text):
    return app.log().count(text)


def pane_ids(app):
    return [p["id"] for p in app.call("panes")["panes"]]


def new_tab(app):
    return app.call("newTab")["id"]


def run(app, root, outdir):
    first = app.first_pane()["id"]
    check(bool(wait(lambda: window_visible(app))), "the window is on screen")

    # The companion away: a beep, and the window stays.
    app.call("notch", stow=True)
    check(bool(wait(lambda: "menu: sendToNotch beep" in app.log())), "sending while the companion is away beeps")
    check(window_visible(app), "and the window stays")

    companion = FakeCompanion(f"{root}/data/harborlight/bridge.sock")
    companion.accept(timeout=30)
    cards(companion)
    second = new_tab(app)
    before = notch(app)["backgrounds"]

    app.call("notch", stow=True)
    check(bool(next_of(companion, "widget.openTab")), "connected, the companion is asked to open the tab")
    check(window_visible(app), "the window stays until the companion shows a pane")

    command(companion, "tab.show", itemId=first, rect=RECT)
    check(bool(shows(app, first)), f"tab.show shows the pane at the companion's rectangle ({viewport(app)})")
    check(bool(wait(lambda: not window_visible(app))), "and the window left the screen")
    view = viewport(app)
    check(view.get("placeholder") == "Showing in the notch", f"the pane reads “Showing in the notch” ({view})")
    title = next(p["title"] for p in app.call("panes")["panes"] if p["id"] == first)
    check(view["title"] == title, f"the header shows the pane's title ({view['title']!r})")
    check(notch(app)["backgrounds"][first] == 0, "the shown view is painted black")
    check(notch(app)["presenterWindow"] == 0, "the presenter holds the window")
    cards(companion)

    command(companion, "input.text", itemId=first, text=f"cd {root}")
    folder = os.path.basename(root)
    check(bool(wait(lambda: folder in viewport(app)["subtitle"])),
          f"the header follows the pane's folder ({viewport(app)['subtitle']!r})")
    command(companion, "input.text", itemId=first, text="printf '\\033]0;%s\\007' notch-title")
    check(bool(wait(lambda: viewport(app)["title"] == "notch-title")),
          f"the header follows the pane's title ({viewport(app)['title']!r})")
    subprocess.run(["import", "-window", "root", os.path.join(outdir, "notch-panel.png")], check=False)

    # Another pane: the first view goes back with its own background.
    command(companion, "tab.show", itemId=second, rect=RECT)
    check(bool(shows(app, second)), f"tab.show for another pane moves the panel to it ({viewport(app)})")
    check(bool(wait(lambda: notch(app)["backgrounds"][first] == before[first])),
          "the first view is back with its old background")
    check(log_count(app, "EmbeddedPresenter: window hidden") == 1, "the window was hidden once")
    moved = [300, 0, 500, 300]
    returned = log_count(app, "pane: returnView " + second)
    command(companion, "tab.show", itemId=second, rect=moved)
    check(bool(shows(app, second, moved)), f"the same pane at another rectangle moves the panel ({viewport(app)})")
    check(log_count(app, "pane: returnView " + second) == returned, "without giving the view back")
    check(notch(app)["backgrounds"][second] == 0, "still black")

    command(companion, "tab.show", itemId=first, rect=[1, 2, 3])
    check(bool(cards(companion)), "a rectangle of 3 numbers still re-sends the cards")
    check(viewport(app)["pane"] == second and viewport(app)["frame"] == moved, "and shows nothing new")
    command(companion, "tab.show", itemId="no-such-pane", rect=RECT)
    check(bool(shows(app, second)),
          f"an unknown id shows the presenter's choice (the active tab's focused pane) ({viewport(app)})")

    # Ctrl+Shift+0 in the panel: back to the cards.
    panel = panel_on_screen()
    check(bool(panel), "the panel is an X window")
    xdotool("windowactivate", "--sync", panel or "0")
    xdotool("windowfocus", "--sync", panel or "0")
    xdotool("key", "--clearmodifiers", "ctrl+shift+0")
    dismissed = next_of(companion, "widget.tabDismissed")
    check(dismissed.get("itemId") == "cards", f"Ctrl+Shift+0 goes back to the cards ({dismissed})")
    check(bool(wait(lambda: not viewport(app)["active"])), "and hides the panel")

    # Open in Window, clicked.
    command(companion, "tab.show", itemId=first, rect=RECT)
    shows(app, first)
    check(not window_visible(app), "a later show hides no window again (it stays off screen)")
    check(bool(panel_on_screen()), "the panel is on screen again")
    button = wait(lambda: viewport(app).get("openInWindow"))
    x, y, w, h = button
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", "1")
    dismissed = next_of(companion, "widget.tabDismissed")
    check("itemId" not in dismissed, f"“Open in Window” dismisses the tab without itemId ({dismissed})")
    check(bool(wait(lambda: window_visible(app))), "and shows the window")
    state = notch(app)
    check(state["windows"][0]["active"] == 0, "with the pane's tab selected")
    check(bool(wait(lambda: notch(app)["keyPane"] == first)), f"and the pane focused ({notch(app)['keyPane']})")
    check(log_count(app, "EmbeddedPresenter: window hidden") == 1, "still hidden only once")

    # The tray icon's left click while the panel shows brings the pane back.
    command(companion, "tab.show", itemId=first, rect=RECT)
    # At once: the panel may not be on screen yet, and the click still
    # leaves the keys with the pane in its window.
    shows(app, first)
    app.call("statusItem", click="left")
    dismissed = next_of(companion, "widget.tabDismissed")
    check("itemId" not in dismissed, f"a left click on the tray icon dismisses the tab without itemId ({dismissed})")
    check(bool(wait(lambda: not viewport(app)["active"])) and window_visible(app),
          "and brings the pane back into its window")
    check(bool(wait(lambda: notch(app)["keyPane"] == first)), f"focused ({notch(app)['keyPane']})")

    # Typed text.
    typed = log_count(app, "HarborBridge: input.text →")
    command(companion, "input.text", itemId=first, text="echo notch-$((6*7))")
    app.wait_screen(first, lambda lines: any("notch-42" == l.strip() for l in lines), what="notch-42")
    check(True, "input.text runs in the pane")
    command(companion, "input.text", itemId=first, text="")
    command(companion, "input.text", text="echo nobody")
    command(companion, "input.text", itemId="no-such-pane", text="echo nobody")
    command(companion, "settings.none")
    wait(lambda: "action=settings.none" in app.log())
    check(log_count(app, "HarborBridge: input.text →") == typed + 1, "empty text, no id or an unknown id do nothing")

    # A new tab from the companion, and tab.hide.
    tabs = notch(app)["windows"][0]["tabs"]
    count = len(pane_ids(app))
    command(companion, "session.new")
    check(len(companion.until(lambda m: len(m.get("sessions") or []) == count + 1, "cards")["sessions"]) == count + 1,
          "session.new adds a card")
    check(notch(app)["windows"][0]["tabs"] == tabs + 1, "and a tab")
    command(companion, "tab.show", itemId=first, rect=RECT)
    shows(app, first)
    command(companion, "tab.hide")
    check(bool(wait(lambda: not viewport(app)["active"])), "tab.hide hides the panel")

    # A full-screen window leaves full screen first.
    app.call("notch", fullScreen=True)
    check(bool(wait(lambda: notch(app)["windows"][0]["fullScreen"])), "the window is in full screen")
    # Qt says so at once; the window manager's own full screen comes later
    # and, were the window sent meanwhile, would put it back after the exit.
    check(bool(wait(lambda: any("_NET_WM_STATE_FULLSCREEN" in wm_state(w) for w in tarnwick_windows()))),
          "the window manager has it full screen")
    app.call("notch", stow=True)
    next_of(companion, "widget.openTab")
    command(companion, "tab.show", itemId=first, rect=RECT)
    check(bool(wait(lambda: (lambda w: not w["visible"] and not w["fullScreen"])(notch(app)["windows"][0]))),
          "a full-screen window sent to the companion leaves full screen, then the screen "
          f"({notch(app)['windows'][0]})")
    # The log is written behind the window's own state.
    check(bool(wait(lambda: "EmbeddedPresenter: leaving full screen" in app.log())), "by leaving full screen first")

    # Closing the tab that holds the shown pane (the window keeps others).
    command(companion, "tab.show", itemId=second, rect=RECT)
    shows(app, second)
    command(companion, "input.text", itemId=second, text="exit")
    dismissed = next_of(companion, "widget.tabDismissed")
    check(dismissed.get("itemId") == "cards", f"closing the shown pane's tab goes back to the cards ({dismissed})")
    check(bool(wait(lambda: not viewport(app)["active"])), "and hides the panel")
    check(bool(cards(companion)), "and re-sends the cards")

    # Removing the shown pane from its tab: the panel stays, on the tab's
    # focused pane. The window on screen, so the new pane's shell starts.
    app.call("unstow")
    check(bool(wait(lambda: window_visible(app))), "the window is back on screen")
    split = app.call("split", id=first)["id"]
    wait(lambda: any(p["id"] == split and p["tty"] for p in app.call("panes")["panes"]))
    command(companion, "tab.show", itemId=split, rect=RECT)
    check(bool(shows(app, split)), "the split pane is shown")
    command(companion, "input.text", itemId=split, text="exit")
    check(bool(wait(lambda: split not in pane_ids(app))), "the split pane closed")
    check(bool(shows(app, first)), f"the panel stays in place on the tab's focused pane ({viewport(app)})")

    # The companion killed while the panel shows: hidden; the window stays
    # off screen until a second tarnwick reveals it.
    app.call("notch", stow=True)
    next_of(companion, "widget.openTab")
    command(companion, "tab.show", itemId=first, rect=RECT)
    check(bool(wait(lambda: not window_visible(app))), "sent again, the window left the screen")
    companion.close()
    check(bool(wait(lambda: not notch(app)["connected"])), "the companion's end is noticed")
    check(bool(wait(lambda: not viewport(app)["active"])), "killing the companion hides the panel")
    check(not window_visible(app), "the sent window stays hidden")
    env = {k: v for k, v in app.env.items() if k != "TARNWICK_TEST_SOCKET"}
    second_run = subprocess.run([app.binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60)
    check(second_run.returncode == 0, "a second tarnwick hands over and exits 0")
    check(bool(wait(lambda: window_visible(app))), "and the window is revealed")

    # Codex answers for a thread no pane is bound to.
    companion = FakeCompanion(f"{root}/data/harborlight/bridge.sock")
    companion.accept(timeout=30)
    answer = {"requestId": "q1", "threadId": "T-none", "question": "?", "options": ["A"], "answer": "A"}
    for attempt in ("first", "again"):
        command(companion, "codex.question.answer", text=json.dumps(answer))
        result = next_of(companion, "codex.question.result")
        check(json.loads(result.get("text", "{}")) == {"requestId": "q1", "accepted": False, "error": ANSWER_ERROR},
              f"an answer for an unbound thread, {attempt}: refused with the fixed error ({result})")
    command(companion, "codex.question.answer", text="not an answer")
    command(companion, "tab.show", rect=[1, 2, 3])
    following = companion.until(lambda m: m.get("type") in ("codex.question.result", "widget.state")
                                and (m.get("type") != "widget.state" or "sessions" in m), "the next reply")
    check(following.get("type") == "widget.state", "a text that is no answer gets no reply")
    companion.close()


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-notch-shots-")
    os.makedirs(outdir, exist_ok=True)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(bool(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0)), "openbox runs")
    root = tempfile.mkdtemp(prefix="tw-notch-x11-")
    app = App.start(second=False, root=root,
                    extra_env={"XDG_CACHE_HOME": f"{root}/cache", "HARBORLIGHT_SOCKET": None})
    try:
        run(app, root, outdir)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        app.stop(failed=bool(failures))
        wm.terminate()
        wm.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)
    print(f"screenshot in {outdir}")
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
