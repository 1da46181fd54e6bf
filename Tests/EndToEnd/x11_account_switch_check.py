#!/usr/bin/env python3
"""The account switch's bar under a real X server, for a person to look at:
the stand-in `claude` of Tests/fixtures/accounts in a pane with a signed-in
work account. Pending (no hook events: the hooks note and Cancel), done ("Switched to
work"), and failed (a key typed before the relaunch) with its Details menu
open. Not in the suite: once in four runs on two cores the third switch
stayed pending.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_account_switch_check.py [OUTDIR]
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_account_bar import prepare  # noqa: E402
from test_account_switch import BOX, launcher  # noqa: E402
from twdriver import App  # noqa: E402
from x11_account_bar_check import shot  # noqa: E402
from x11check import check, failures, wait  # noqa: E402


class Run:
    def __init__(self, app, root):
        self.app, self.root = app, root
        self.events = f"{root}/events"
        self.pane = app.first_pane()["id"]

    def configure(self, hooks):
        conf = {"events": self.events}
        if hooks:
            conf.update(hook=self.app.hook_tool(), socket=self.app.hook_socket())
        with open(f"{self.root}/fake-claude.json", "w") as f:
            json.dump(conf, f)

    def lines(self):
        return self.app.call("screen", id=self.pane)["lines"]

    def seen(self, what):
        try:
            with open(self.events) as f:
                return f.read().count(what)
        except FileNotFoundError:
            return 0

    def launch(self):
        before = self.seen("start pid=")
        self.app.call("type", id=self.pane, text="claude\r")
        check(wait(lambda: self.seen("start pid=") > before and any(l.startswith(BOX) for l in self.lines())),
              "the stand-in's prompt box")

    def turn(self):
        before = self.seen("hook Stop")
        self.app.call("type", id=self.pane, text="hello\r")
        check(wait(lambda: self.seen("hook Stop") > before), "a finished turn")

    def switch(self, **fields):
        return self.app.call("accountSwitch", id=self.pane, **fields)

    def choose(self, name):
        self.app.call("accountBar", id=self.pane, refresh=True)
        check(self.app.call("accountBarChoose", id=self.pane, name=name)["chosen"], f"{name} chosen")

    def state(self, *states):
        return wait(lambda: (lambda s: s if s["state"] in states else None)(self.switch()), 30)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-account-switch-")
    os.makedirs(out, exist_ok=True)
    root = os.path.realpath(tempfile.mkdtemp(prefix="tw-x11-"))
    env = prepare(root, extras=["work"])
    launcher(root)
    app = App.start(root=root, extra_env=env)
    try:
        app.call("resizewin", w=900, h=520, x=0, y=0, front=True)
        run = Run(app, root)
        check(wait(lambda: any("tw$" in l for l in run.lines())), "prompt shown")

        # Pending: the stand-in sends no hook events.
        run.configure(hooks=False)
        run.launch()
        app.call("type", id=run.pane, text="hello\r")
        check(wait(lambda: any("ok: hello" in l for l in run.lines())), "a turn without hook events")
        run.choose("work")
        pending = run.state("pending", "failed", "idle")
        check(bool(pending) and pending["pendingNote"] is not None, f"pending with the hooks note: {pending}")
        shot(out, "pending.png")
        app.call("accountBarTrailing", id=run.pane)
        check(bool(run.state("idle")), "cancelled")
        # Both at once: the hint clears itself after a second.
        app.call("type", id=run.pane, text="\x04\x04")
        check(wait(lambda: run.seen("exit") > 0), "the stand-in left")

        # Done.
        run.configure(hooks=True)
        run.launch()
        run.turn()
        run.choose("work")
        done = run.state("done", "failed")
        check(bool(done) and done["state"] == "done", f"done: {done}")
        shot(out, "done.png")
        check(bool(run.state("idle")), "idle after the done message")

        # Failed: a key typed into the shell between the exit and the relaunch.
        run.switch(holdPlacement=True)
        run.choose("")
        if not check(wait(lambda: run.switch()["heldPlacements"] == 1, 30), "the placement held"):
            print(run.switch())
        app.call("type", id=run.pane, text="x")
        run.switch(holdPlacement=False)
        failed = run.state("failed", "done")
        check(bool(failed) and failed["state"] == "failed", f"failed: {failed}")
        reply = app.call("accountBarTrailing", id=run.pane, open=True)
        check(bool(reply.get("menu")), f"the Details menu: {reply}")
        shot(out, "failed-details.png")
    finally:
        app.stop(failed=bool(failures))
    print(f"screenshots in {out}")
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
