#!/usr/bin/env python3
"""The README's screenshot, made from the built application under a virtual
X server: one window with its sidebar, an agent pane (a stand-in `claude`
that reports a running tool through the real tarnwick-hook) with its agent
tree beside it, a shell pane below and a markdown pane.

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 scripts/screenshot.py [OUT.png]

OUT.png defaults to docs/images/tarnwick.png. TARNWICK_BIN names another
build of tarnwick (default build/Sources/Tarnwick/tarnwick).
"""
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "Tests", "EndToEnd"))
from twdriver import App, agent_root  # noqa: E402
from waits import wait_for  # noqa: E402

# A stand-in agent named claude: a tool shell under it, then the hook events
# of a turn with a tool running, so the pane shows a live status.
AGENT = r'''#!/usr/bin/env python3
import json, os, subprocess, sys
hook, sock = os.environ["SHOT_HOOK"], os.environ["SHOT_SOCK"]
root = os.environ["SHOT_ROOT"]
os.makedirs(f"{root}/shell-snapshots", exist_ok=True)
open(f"{root}/shell-snapshots/snapshot-bash.sh", "w").close()
subprocess.Popen(["/bin/bash", "-c", f"source {root}/shell-snapshots/snapshot-bash.sh && sleep 600; :"])
def send(name, **data):
    payload = {"hook_event_name": name, "session_id": "5f0c3a52-6d1e-4b8e-9a51-0c2f4d7e8b10", **data}
    subprocess.run([hook], input=json.dumps(payload).encode(), env={**os.environ, "TARNWICK_SOCKET": sock})
print("\u273b Refactoring the parser tables\n")
print("  \u23bf  Running cargo test --workspace\n")
send("SessionStart")
send("UserPromptSubmit", prompt="refactor the parser tables")
send("PreToolUse", tool_name="Bash", tool_input={"command": "cargo test --workspace"})
sys.stdin.readline()
'''

NOTES = """# Release notes

## 0.1.0

- Tabs, splits and **session keepers**
- Agent status from the hooks
- The `#` bar at the prompt

| Area | State |
| --- | --- |
| Terminal | done |
| Agents | done |
"""


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "images", "tarnwick.png"))
    os.environ.setdefault("TARNWICK_BIN", os.path.join(ROOT, "build", "Sources", "Tarnwick", "tarnwick"))
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) \
        if shutil.which("openbox") else None
    root = agent_root({"agent.py": AGENT})
    # The interpreter under the agent's name: the pane's title is the program's.
    shutil.copyfile(sys.executable, f"{root}/bin/claude")
    os.chmod(f"{root}/bin/claude", 0o700)
    with open(f"{root}/home/notes.md", "w") as f:
        f.write(NOTES)
    app = App.start(second=False, root=root, extra_env={"SHELL": shutil.which("bash") or "/bin/sh"})
    try:
        agent = app.first_pane()["id"]
        app.call("resizewin", id=agent, w=1560, h=940)
        below = app.call("split", id=agent, down=True)["id"]
        wait_for(lambda: next(p for p in app.call("panes")["panes"] if p["id"] == below)["tty"], 20, "the shell pane")
        app.call("type", id=below, text="cd ~ && ls -la\r")
        env = f"SHOT_ROOT={root} SHOT_HOOK={app.hook_tool()} SHOT_SOCK={app.hook_socket()}"
        app.call("type", id=agent, text=f"clear; {env} PATH={root}/bin:$PATH claude {root}/bin/agent.py\r")
        wait_for(lambda: next(p for p in app.call("panes")["panes"] if p["id"] == agent).get("agent") == "claude",
                 30, "claude detected")
        app.call("openAgentTree", id=agent)
        wait_for(lambda: app.call("agentTrees").get("trees"), 30, "the tree pane")
        opened = app.call("openMarkdown", id=below, path=f"{root}/home/notes.md")
        if "error" in opened:
            print(f"markdown pane: {opened}", file=sys.stderr)
        # The window manager may have placed the window before the resize
        # took: size it again, then give sprites and pages their last frames.
        app.call("resizewin", id=agent, w=1560, h=940)
        time.sleep(3)
        shot = app.call("windowshot", id=agent)
        if "path" not in shot:
            print(f"no window picture: {shot}", file=sys.stderr)
            return 1
        os.makedirs(os.path.dirname(out), exist_ok=True)
        shutil.copyfile(shot["path"], out)
        print(out)
        return 0
    finally:
        app.stop()
        if wm:
            wm.terminate()


if __name__ == "__main__":
    sys.exit(main())
