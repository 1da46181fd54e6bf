#!/usr/bin/env python3
"""The git tree pane under a real X server (run under `xvfb-run -a`): a
scripted repository (a merge from feature, an annotated tag, HEAD two ahead
of its local origin, a modified and an untracked file) opened beside a
shell pane; the graph's lanes and chips; cards, file rows and the
working-tree card clicked with xdotool; the reset confirmation cancelled,
confirmed and failing on a held index lock; a turn checkpoint restored; a
push's pulse; screenshots kept for a person.

    xvfb-run -a python3 Tests/EndToEnd/x11_gittree_check.py [SCREENSHOT-PREFIX]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

GIT_ENV = {"GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": "/dev/null",
           "GIT_AUTHOR_NAME": "tester", "GIT_AUTHOR_EMAIL": "t@example.com",
           "GIT_COMMITTER_NAME": "tester", "GIT_COMMITTER_EMAIL": "t@example.com"}


def sh(cwd, script):
    subprocess.run(["sh", "-c", script], cwd=cwd, check=True, env={**os.environ, **GIT_ENV},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def out(cwd, command):
    return subprocess.run(["sh", "-c", command], cwd=cwd, capture_output=True, text=True,
                          env={**os.environ, **GIT_ENV}).stdout.strip()


def make_repo(root):
    os.makedirs(root)
    sh(root, "git init -q --bare origin.git && git init -q -b main repo && cd repo && "
             "echo one > a.txt && git add . && git commit -qm one && "
             "git remote add origin ../origin.git && git push -q -u origin main && "
             "git checkout -qb feature && echo f > f.txt && git add . && git commit -qm 'feature work' && "
             "git checkout -q main && git merge -q --no-ff feature -m 'Merge feature' && "
             "git tag -a v1 -m v1 && echo two >> a.txt && git commit -qam two && "
             "echo edit >> a.txt && echo new > u.txt")
    return f"{root}/repo"


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


def click(rect):
    x, y, w, h = rect
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", "1")


def tree(app, pane):
    return app.call("gitTree", id=pane)


def popover(app, pane):
    return tree(app, pane).get("popover")


def settled(app, pane, ready=lambda r: True):
    """The canvas once `ready` holds and nothing on it moves: only then are
    its rectangles where a click lands."""
    return wait(lambda: (r := tree(app, pane)).get("settled") and ready(r) and r)


def graph_checks(app, pane, repo, prefix):
    opened = app.call("openGitTree", id=pane)
    check(opened.get("ok") is True, f"openGitTree opens the pane ({opened})")
    # Rows, chips and the working tree come from separate git calls.
    t = settled(app, pane, lambda r: r.get("ok") and len(r.get("rows", [])) >= 4 and r["headChip"] and r["wip"])
    check(bool(t), "gitTree shows the rows")
    if not t:
        return
    subjects = [r["subject"] for r in t["rows"]]
    merge = subjects.index("Merge feature") if "Merge feature" in subjects else -1
    lanes = [r["lane"] for r in t["rows"][merge:merge + 3]] if merge >= 0 else []
    check(lanes == [0, 1, 0], f"the merge's rows sit on lanes 0, 1, 0 ({lanes})")
    ahead = out(repo, "git rev-list --count @{u}..HEAD")
    check(t["headChip"] == {"text": "HEAD \u00b7 main", "badge": "\u2191" + ahead}, f"HEAD chip ({t['headChip']})")
    check(t["wip"] is not None, "the working-tree row is shown")
    # Three tips and two tags on one commit: 2 tips, 1 tag and +2.
    sh(repo, "git branch a HEAD~1 && git branch b HEAD~1 && git branch c HEAD~1 && git tag t2 HEAD~1")
    row = wait(lambda: next((r for r in tree(app, pane)["rows"] if r["subject"] == "Merge feature"
                             and "+2" in r["chips"]), None))
    check(bool(row) and len(row["chips"]) == 4, f"3 tips and 2 tags show 2 tips, 1 tag and +2 ({row})")
    shot(prefix, "graph")


def popover_checks(app, pane, prefix):
    t = settled(app, pane)
    top = t["rows"][0]
    click(top["card"])
    pop = wait(lambda: (p := popover(app, pane)) and p["files"] and p)
    check(bool(pop) and pop["kind"] == "commit", "a card opens its popover")
    check(bool(pop) and "tester" in pop["texts"], "the popover names the author")
    if pop:
        click(pop["files"][0]["rect"])
        diff = wait(lambda: (p := popover(app, pane)) and p.get("diff") and p["diff"])
        check(bool(diff) and "addition" in diff["inks"], "a file row shows its coloured diff")
        shot(prefix, "commit-popover")
    click(top["card"])
    check(wait(lambda: popover(app, pane) is None), "a second click closes it")
    click(top["card"])
    wait(lambda: popover(app, pane))
    click(t["wip"]["card"])
    wip = wait(lambda: (p := popover(app, pane)) and p["kind"] == "wip" and p.get("diff") and p)
    check(bool(wip), "the working-tree card replaces the commit popover and shows the diff against HEAD")
    shot(prefix, "wip-popover")
    xdotool("key", "Escape")
    wait(lambda: popover(app, pane) is None)


def reset_checks(app, pane, repo):
    t = settled(app, pane)
    target = t["rows"][1]
    click(target["card"])
    pop = wait(lambda: (p := popover(app, pane)) and p["buttons"] and p)
    if not check(bool(pop), "the older commit's popover shows its revert button"):
        return
    click(pop["buttons"][0]["rect"])
    d = wait(lambda: (r := app.call("dialog"))["open"] and r)
    check(bool(d) and target["shortSha"] in d["title"], f"the dialog's title carries the short sha ({d})")
    head = out(repo, "git rev-parse HEAD")
    app.call("dialog", press="Cancel")
    check(wait(lambda: not app.call("dialog")["open"]), "Cancel closes the dialog")
    check(popover(app, pane) is not None and out(repo, "git rev-parse HEAD") == head,
          "Cancel keeps the popover and HEAD")
    click(popover(app, pane)["buttons"][0]["rect"])
    wait(lambda: app.call("dialog")["open"])
    app.call("dialog", press="Revert to this commit")
    check(wait(lambda: popover(app, pane) is None), "confirming closes the popover")
    check(wait(lambda: out(repo, "git rev-parse HEAD") == target["sha"]), "HEAD moves to the commit")
    check("tarnwick: 巻き戻し前の退避" in out(repo, "git stash list"), "the local work is in a stash entry")

    # A clean tree, so the reset itself meets the lock (git stash says
    # nothing when it does).
    sh(repo, "touch .git/index.lock")
    t = settled(app, pane, lambda r: r["headSha"] == target["sha"])
    click(t["rows"][1]["card"])
    pop = wait(lambda: (p := popover(app, pane)) and p["buttons"] and p)
    click(pop["buttons"][0]["rect"])
    wait(lambda: app.call("dialog")["open"])
    app.call("dialog", press="Revert to this commit")
    alert = wait(lambda: (r := app.call("dialog"))["open"] and r["title"] == "Git operation failed" and r)
    check(bool(alert) and "index.lock" in alert["informativeText"], "the alert shows git's text")
    app.call("dialog", press="OK")
    check(wait(lambda: not app.call("dialog")["open"]), "OK clears the alert")
    check(not wait(lambda: app.call("dialog")["open"], 3), "the alert does not come back")
    sh(repo, "rm -f .git/index.lock && git checkout -q -- a.txt")


def checkpoint_checks(app, pane, repo):
    sh(repo, "echo turn >> a.txt")
    app.call("gitCheckpoint", id=pane)
    check(wait(lambda: app.call("gitCheckpoint", id=pane)["checkpoints"]), "gitCheckpoint records a checkpoint")
    sh(repo, "git commit -qam 'after the turn'")
    # The dot was there before the commit: wait for the canvas to show it.
    turned = out(repo, "git rev-parse HEAD")
    spot = wait(lambda: (r := tree(app, pane))["headSha"] == turned and r["spots"] and r["spots"][0])
    check(bool(spot) and spot["tooltip"].startswith("Before turn #1 \u00b7 "), f"a dot with its tooltip ({spot})")
    sh(repo, "git reset -q --hard HEAD~1 && echo other > o.txt")
    # The working-tree card comes back and moves the dot.
    back = out(repo, "git rev-parse HEAD")
    after = settled(app, pane, lambda r: r["headSha"] == back and r["wip"] and r["spots"])
    check(bool(after), "the reset shows on the canvas")
    if after:
        spot = after["spots"][0]
    click(spot["rect"])
    pop = wait(lambda: (p := tree(app, pane)["checkpointPopover"]) and p)
    if not check(bool(pop), f"the dot opens its popover ({ {k: tree(app, pane).get(k) for k in ('selectedCheckpoint', 'spots', 'settled')} })"):
        return
    click(pop["buttons"][0]["rect"])
    wait(lambda: app.call("dialog")["open"])
    app.call("dialog", press="Restore this state")
    check(wait(lambda: "turn" in open(f"{repo}/a.txt").read()), "restoring brings the edit back")
    check("tarnwick: チェックポイント復元前の退避" in out(repo, "git stash list"), "the current changes are stashed")


def pulse_checks(app, pane, repo, prefix):
    sh(repo, "git add -A && git commit -qm 'to push' && git push -q origin HEAD:main")
    check(wait(lambda: tree(app, pane).get("pulse")), "a push shows the pulse")
    shot(prefix, "pulse")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    prefix = sys.argv[1] if len(sys.argv) > 1 else None
    app = App.start(second=True)
    try:
        repo = make_repo(f"{app.root}/home/proj")
        pane = app.first_pane()["id"]
        app.call("type", id=pane, text=f"cd {repo}\r")
        check(wait(lambda: app.call("panes")["panes"][0].get("cwd") == repo), "the pane follows the shell into the repository")
        graph_checks(app, pane, repo, prefix)
        popover_checks(app, pane, prefix)
        reset_checks(app, pane, repo)
        checkpoint_checks(app, pane, repo)
        pulse_checks(app, pane, repo, prefix)
    finally:
        app.stop(failed=bool(failures))
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
