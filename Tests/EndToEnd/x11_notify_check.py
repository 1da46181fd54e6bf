#!/usr/bin/env python3
"""Desktop notifications, unseen marks and input broadcast under a real X
server with openbox, on a private session bus whose notification server is
python3-dbusmock's notification_daemon template (every call recorded).
The application is made inactive by activating another window (xmessage).

- OSC 9 in a shell pane: one Notify (summary the pane title, body the text);
  the next past the 2 s limit replaces the first; OSC 777 with a title puts
  the pane title on the body's first line; markup arrives escaped;
- a fake `claude` rings the bell: one "Claude Code — <title>" notice; its
  OSC 9 arrives (the timing and the silences are NotifierTest's);
- the mock's ActionInvoked selects the tab holding the pane;
- without a notification server the window gets the urgency hint;
- broadcast over three panes: typed text reaches all, a full-screen program
  pauses it for every header, the toggle turns it off and on again;
- a command finishing in a background tab marks its rows unseen until the
  tab is selected; with "notifyCompletion" off nothing is marked.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" /usr/bin/python3 Tests/EndToEnd/x11_notify_check.py [OUTDIR]
"""
import os
import subprocess
import sys
import time

try:
    import dbus
except ImportError:  # the distribution's python carries the D-Bus bindings
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from needs import zsh  # noqa: E402
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, wait  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"

FAKE_CLAUDE = """#!/bin/sh
echo "claude ready"
while read -r cmd; do
  case "$cmd" in
    bell) printf '\\007' ;;
    osc) printf '\\033]9;agent says hi\\007' ;;
    oscbell) printf '\\033]9;agent says hi\\007'; sleep 0.5; printf '\\007' ;;
  esac
done
"""


class Mock:
    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = dbus.SessionBus()
        wait(lambda: self.bus.name_has_owner(NAME))
        self.obj = self.bus.get_object(NAME, PATH)

    def notifies(self):
        calls = self.obj.GetCalls(dbus_interface=MOCK)
        out = []
        for _, method, args in calls:
            if method != "Notify":
                continue
            out.append({"app": str(args[0]), "replaces": int(args[1]), "icon": str(args[2]), "summary": str(args[3]),
                        "body": str(args[4]), "actions": [str(a) for a in args[5]],
                        "hints": {str(k): v for k, v in args[6].items()}, "timeout": int(args[7])})
        return out

    def clear(self):
        self.obj.ClearCalls(dbus_interface=MOCK)

    def click(self, nid):
        self.obj.EmitSignal(NAME, "ActionInvoked", "us", [dbus.UInt32(nid), "default"], dbus_interface=MOCK)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        wait(lambda: not self.bus.name_has_owner(NAME))


def xprop_urgent(wid):
    out = subprocess.run(["xprop", "-id", wid, "WM_HINTS", "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "urgency" in out.lower() or "_NET_WM_STATE_DEMANDS_ATTENTION" in out


def window_id(app):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tarnwick"], capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else None


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def activate(wid):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else None
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0), "openbox runs")
    other = subprocess.Popen(["xmessage", "-geometry", "200x80+1300+1000", "elsewhere"])
    # xmessage names no pid; its class finds it, mapped or about to be.
    other_id = wait(lambda: subprocess.run(["xdotool", "search", "--class", "xmessage"], capture_output=True,
                                           text=True).stdout.split())
    other_id = other_id[-1] if other_id else None
    mock = Mock()
    root = agent_root({"claude": FAKE_CLAUDE})
    app = App.start(root=root, extra_env={"SHELL": zsh()})
    ok = False
    try:
        first = app.first_pane()["id"]
        wid = wait(lambda: window_id(app))
        check(bool(wid and other_id), f"the window and the other window exist ({wid}, {other_id})")
        def look_away():
            # The notices need the application inactive: wait until the X
            # server has the other window active, then let the application
            # take that in before anything is typed.
            activate(other_id)
            check(bool(wait(lambda: active_window() == other_id)), "the other window is active")
            app.call("panes")
        notices(app, mock, first, look_away)
        agent_bells(app, mock, root, first, look_away, wid)
        click_selects_tab(app, mock, first)
        mock.stop()
        no_server_urgency(app, first, wid, look_away)
        broadcast(app, first, outdir)
        unseen(app, first, look_away)
        ok = not failures
    finally:
        app.stop(failed=not ok)
        other.terminate()
        wm.terminate()
        wm.wait()
    print("== all checks passed" if not failures else "== FAILED: " + "; ".join(failures))
    return 0 if not failures else 1


def title_of(app, pane):
    return next(p["title"] for p in app.call("panes")["panes"] if p["id"] == pane)


def notices(app, mock, pane, look_away):
    look_away()
    mock.clear()
    app.call("type", id=pane, text="clear\r")
    # The title follows the foreground program: wait for clear to have gone
    # (the screen empty but for the prompt, whose title is the folder's).
    app.wait_screen(pane, lambda lines: len([l for l in lines if l.strip()]) == 1
                    and not any("clear" in l for l in lines), what="the cleared screen's prompt")
    title = wait(lambda: (t := title_of(app, pane)) not in ("zsh", "clear") and t)
    app.call("type", id=pane, text="printf '\\033]9;build done\\007'\r")
    n = wait(lambda: mock.notifies())
    check(len(n) == 1 and n[0]["summary"] == title and n[0]["body"] == "build done",
          f"OSC 9: one Notify, summary the pane title {title!r}, body 'build done' ({n})")
    if n:
        check(n[0]["app"] == "tarnwick" and n[0]["icon"] == "tarnwick" and n[0]["actions"] == ["default", ""]
              and n[0]["hints"].get("desktop-entry") == "tarnwick" and bool(n[0]["hints"].get("suppress-sound"))
              and n[0]["replaces"] == 0 and n[0]["timeout"] == -1, f"the Notify's fixed fields ({n[0]})")
    first_id = 1  # the mock numbers from 1
    # The rate limit (one notice per pane in 2 s) is NotifierTest's; past it,
    # the next notice replaces the first.
    time.sleep(2.1)
    app.call("type", id=pane, text="printf '\\033]9;third\\007'\r")
    n = wait(lambda: mock.notifies()[1:])
    check(len(n) == 1 and n[0]["replaces"] == first_id and n[0]["body"] == "third",
          f"the next past the limit replaces the first (replaces_id {first_id}: {n})")
    time.sleep(2.1)
    mock.clear()
    app.call("type", id=pane, text="printf '\\033]777;notify;T;B <img src=x>\\007'\r")
    n = wait(lambda: mock.notifies())
    check(len(n) == 1 and n[0]["summary"] == "T" and n[0]["body"] == title + "\nB &lt;img src=x&gt;",
          f"OSC 777: summary T, the pane title then B, markup escaped ({n})")
    time.sleep(2.1)


def agent_bells(app, mock, root, pane, look_away, wid):
    app.call("type", id=pane, text=f"clear; PATH={root}/bin:$PATH claude\r")
    check(bool(wait(lambda: next(p for p in app.call("panes")["panes"] if p["id"] == pane)["agent"] == "claude",
                    15)), "the fake claude is detected")
    app.wait_screen(pane, lambda lines: any("claude ready" in l for l in lines))
    time.sleep(0.5)
    look_away()
    mock.clear()
    title = title_of(app, pane)
    app.call("type", id=pane, text="bell\r")
    n = wait(lambda: mock.notifies())
    check(len(n) == 1 and n[0]["summary"] == "Claude Code \u2014 " + title and n[0]["body"] == "Done, or waiting for you",
          f"a bell: 'Claude Code \u2014 {title}' / 'Done, or waiting for you' ({n})")
    # The bell's delay, its merging into an OSC 9, silence while the pane is
    # looked at and with "agentNotifications" off are NotifierTest's, on a
    # fake clock: here nothing proves an absence. An agent's OSC 9 arrives.
    time.sleep(2.1)  # past the rate limit
    mock.clear()
    app.call("type", id=pane, text="osc\r")
    n = wait(lambda: mock.notifies())
    check(len(n) >= 1 and n[0]["body"] == "agent says hi", f"an agent's OSC 9 arrives ({n})")
    # The agent goes; the shell is back.
    app.call("type", id=pane, text="\x04")
    time.sleep(2.1)  # past the rate limit for the notices that follow


def set_setting(app, key, value):
    reply = app.call("settingBool", key=key, value=value)
    if "error" in reply:
        check(False, f"setting {key}: {reply}")


def click_selects_tab(app, mock, pane):
    tab = app.call("newTab")
    time.sleep(0.5)
    sel = lambda: [r for r in app.call("sidebar")["rows"] if r["kind"] == "tab" and r["selected"]]  # noqa: E731
    check(bool(wait(lambda: sel() and sel()[0]["tab"] == 1)), f"the new tab is selected ({tab})")
    # Every notice of the first pane replaced its first one: id 1.
    mock.click(1)
    check(bool(wait(lambda: sel() and sel()[0]["tab"] == 0)), "ActionInvoked selects the pane's tab")


def no_server_urgency(app, pane, wid, look_away):
    look_away()
    time.sleep(0.3)
    app.call("type", id=pane, text="printf '\\033]9;nobody listens\\007'\r")
    check(bool(wait(lambda: xprop_urgent(wid), 5)), "no notification server: the window gets the urgency hint")


def broadcast(app, first, outdir):
    tab = app.call("newTab")
    time.sleep(0.5)
    a = tab["id"]
    b = app.call("split", id=a)["id"]
    c = app.call("split", id=b)["id"]
    for p in (a, b, c):
        app.wait_screen(p, lambda lines: any(l.strip() for l in lines), what="a prompt")
        app.call("type", id=p, text="clear\r")
    time.sleep(0.5)
    check(app.call("broadcast", id=a) == {"enabled": True}, "broadcast: enabled")
    st = app.call("broadcastState", id=a)
    check([p["chip"] and p["chip"]["text"] for p in st["panes"]] == ["BROADCAST"] * 3, f"three blue chips ({st})")
    if outdir:
        os.makedirs(outdir, exist_ok=True)
        subprocess.run(["import", "-window", "root", f"{outdir}/broadcast-on.png"], capture_output=True)
    app.call("type", id=b, text="echo B1\r")
    for p in (a, b, c):
        app.wait_screen(p, lambda lines: sum(l.strip() == "B1" for l in lines) == 1, what="B1 echoed")
    check(True, "echo B1 typed into one appears in all three")
    # vim starts in the third alone (broadcast off meanwhile).
    app.call("broadcast", id=a)
    app.call("type", id=c, text="vim -u NONE\r")
    app.wait_screen(c, lambda lines: any(l.startswith("~") for l in lines), what="vim")
    app.call("broadcast", id=a)
    app.call("type", id=a, text="x")
    st = app.call("broadcastState", id=a)
    check(st["paused"] and [p["chip"] and p["chip"]["text"] for p in st["panes"]] == ["BROADCAST PAUSED"] * 3,
          f"vim in the third pauses every header ({st})")
    time.sleep(0.4)
    bl = app.call("screen", id=b)["lines"]
    check(not any(l.rstrip().endswith("$ x") for l in bl), "only the first got the key")
    if outdir:
        subprocess.run(["import", "-window", "root", f"{outdir}/broadcast-paused.png"], capture_output=True)
    check(app.call("broadcast", id=a) == {"enabled": False}, "broadcast again: off")
    st = app.call("broadcastState", id=a)
    check(all(p["chip"] is None for p in st["panes"]), "chips gone")
    check(app.call("broadcast", id=a) == {"enabled": True}, "and on again")
    st = app.call("broadcastState", id=a)
    check([p["chip"] and p["chip"]["text"] for p in st["panes"]] == ["BROADCAST"] * 3, "blue again")
    app.call("broadcast", id=a)
    app.call("type", id=c, text="\x1b:q!\r")
    app.call("type", id=a, text="\x15")
    # A tab with one terminal pane forwards nothing and never pauses.
    check(app.call("broadcast", id=first) == {"enabled": True}, "broadcast in the one-pane tab")
    app.call("type", id=first, text="echo solo\r")
    st = app.call("broadcastState", id=first)
    check(not st["paused"], "one pane: never paused")
    app.call("broadcast", id=first)


def unseen(app, first, look_away):
    tabs = lambda: [r for r in app.call("sidebar")["rows"] if r["kind"] == "tab"]  # noqa: E731
    app.call("selectTab", id=first)
    time.sleep(0.3)
    bg = app.call("newTab")
    time.sleep(0.5)
    panes = wait(lambda: [p for p in app.call("panes")["panes"] if p["tty"]])
    bg_pane = panes[-1]["id"]
    bg_index = len(tabs()) - 1
    app.wait_screen(bg_pane, lambda lines: any(l.strip() for l in lines), what="a prompt")
    app.call("selectTab", id=first)
    look_away()
    app.call("type", id=bg_pane, text="sleep 3.5; true\r")
    rows = wait(lambda: [r for r in app.call("sidebar")["rows"] if r["tab"] == bg_index and r["unseen"]], 10)
    # Typed through the driver, the line skips the view's line mirror: the
    # label is the pane's title then.
    check(bool(rows) and rows[0].get("info") in ("\u201Csleep 3.5; true\u201D finished in 3 s",
                                                 "\u201Csleep\u201D finished in 3 s"),
          f"a background command marks its rows unseen with the info ({rows}, {bg})")
    app.call("selectTab", id=bg_pane)
    check(bool(wait(lambda: not [r for r in app.call("sidebar")["rows"] if r["unseen"]], 5)),
          "selecting the tab clears the mark")
    set_setting(app, "notifyCompletion", False)
    app.call("selectTab", id=first)
    look_away()
    app.call("type", id=bg_pane, text="sleep 3.5; echo tw-finished\r")
    # The mark would come with the command's end: wait for its output and the
    # prompt after it, then look.
    app.wait_screen(bg_pane, lambda lines: (shown := [l.strip() for l in lines if l.strip()])
                    and "tw-finished" in shown[:-1], what="the command's end and the next prompt")
    check(not [r for r in app.call("sidebar")["rows"] if r["unseen"]], "notifyCompletion off: nothing marked")
    set_setting(app, "notifyCompletion", True)


if __name__ == "__main__":
    sys.exit(main())
