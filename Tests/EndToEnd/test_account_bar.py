"""The account bar under a pane running a stand-in `claude`: a compiled
launcher whose own argument vector is what the shell typed (so it reads as
a Claude launch) and which runs a Python stand-in as its child. Accounts are
folders registered with tarnwick-accounts before launch; a companion-file
quota gives the work account its note. Checks which account is current
(default, through a link, by uuid), the reasons a launch cannot be
switched, lending and return, and the bar going when the agent exits."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from twdriver import App
from waits import wait_for

CLOSED = "http://127.0.0.1:9"

LAUNCHER = r'''
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
int main(void) {
    pid_t child = fork();
    if (child == 0) {
        execlp("python3", "python3", STAND_IN, (char*)0);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
'''

STAND_IN = r'''import json, os, sys
# With a "write-session" file beside it, it leaves what the switch checks:
# the launcher's session file (its start in stat ticks) and a transcript.
if os.path.exists(os.path.join(os.path.dirname(os.path.abspath(__file__)), "write-session")):
    conf = os.environ.get("CLAUDE_CONFIG_DIR") or os.path.expanduser("~/.claude")
    pid = os.getppid()
    with open(f"/proc/{pid}/stat") as f:
        ticks = f.read().rsplit(")", 1)[1].split()[19]
    sid = "0e4f2c1a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"
    cwd = os.getcwd()
    key = "".join(c if c.isascii() and c.isalnum() else "-" for c in cwd)
    os.makedirs(f"{conf}/sessions", exist_ok=True)
    os.makedirs(f"{conf}/projects/{key}", exist_ok=True)
    with open(f"{conf}/sessions/{pid}.json", "w") as f:
        json.dump({"pid": pid, "sessionId": sid, "cwd": cwd, "procStart": ticks, "status": "idle"}, f)
    with open(f"{conf}/projects/{key}/{sid}.jsonl", "w") as f:
        f.write('{"type":"user"}\n')
print("stand-in ready", flush=True)
for line in sys.stdin:
    if line.strip() == "/exit":
        break
print("stand-in gone", flush=True)
'''


def accounts_tool():
    tool = os.environ.get("TARNWICK_ACCOUNTS_BIN") or os.path.join(
        os.path.dirname(os.environ.get("TARNWICK_BIN", "")), "..", "..", "Tools", "tarnwick-accounts",
        "tarnwick-accounts")
    if not os.path.exists(tool):
        tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "Tools",
                            "tarnwick-accounts", "tarnwick-accounts")
    return tool


def claude_json(path, uuid, name=None, tier=None):
    account = {"accountUuid": uuid}
    if name:
        account["displayName"] = name
    if tier:
        account["organizationRateLimitTier"] = tier
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"oauthAccount": account}, f)


def prepare(root, extras=(), shell="zsh"):
    """The home, the stand-in and the accounts under `root`; returns the
    environment to start the app with."""
    home = f"{root}/home"
    for d in (home, f"{root}/bin", f"{root}/config/tarnwick", f"{root}/data/harborlight"):
        os.makedirs(d, mode=0o700, exist_ok=True)
    # The stand-in's path is built in: the pane's shell does not pass on the
    # app's own environment.
    subprocess.run(["cc", f'-DSTAND_IN="{root}/stand-in.py"', "-x", "c", "-o", f"{root}/bin/claude", "-"],
                   input=LAUNCHER.encode(), check=True)
    with open(f"{root}/stand-in.py", "w") as f:
        f.write(STAND_IN)
    for rc in (".zshrc", ".bashrc", ".profile"):
        with open(f"{home}/{rc}", "w") as f:
            f.write(f"PS1='tw$ '\nexport PATH={root}/bin:$PATH\n")
    claude_json(f"{home}/.claude.json", "uuid-ann", "Ann", "default_claude_max_5x")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{root}/config", XDG_DATA_HOME=f"{root}/data",
               XDG_STATE_HOME=f"{root}/state")
    for name in extras:
        subprocess.run([accounts_tool(), "claude", "add", name], env=env, check=True, capture_output=True)
        claude_json(f"{home}/.claude-{name}/.claude.json", f"uuid-{name}")
    now = time.time()
    quotas = [{"agent": "claude", "auth": "subscription", "account": "work", "fetchedAt": now,
               "limits": [{"kind": "session", "used": 0.42, "severity": ""},
                          {"kind": "weekly_all", "used": 0.913, "severity": ""}]}]
    with open(f"{root}/data/harborlight/quota-shared.json", "w") as f:
        json.dump({"version": 1, "quotas": quotas}, f)
    # The real shell: a pane starts each shell with its own integration
    # arguments, which another shell standing in under its name refuses.
    shell_path = shutil.which(shell)
    if shell_path is None:
        raise AssertionError(f"{shell} missing: install it (scripts/install-deps.sh installs it)")
    if shell == "fish":
        os.makedirs(f"{home}/.config/fish", exist_ok=True)
        with open(f"{home}/.config/fish/config.fish", "w") as f:
            f.write(f"function fish_prompt; echo -n 'tw$ '; end\nset -g fish_greeting\n"
                    f"set -gx PATH {root}/bin $PATH\n")
    return {"HOME": home, "SHELL": shell_path, "PATH": f"{root}/bin:" + os.environ["PATH"],
            "CLAUDE_CONFIG_DIR": None, "CODEX_HOME": None,
            "ANTHROPIC_API_KEY": None, "ANTHROPIC_AUTH_TOKEN": None,
            "TARNWICK_ENDPOINT_STATUS_CLAUDE": CLOSED, "TARNWICK_ENDPOINT_STATUS_OPENAI": CLOSED,
            "TARNWICK_ENDPOINT_CLAUDE_USAGE": CLOSED, "TARNWICK_CODEX_BIN": "/nonexistent"}


def answered(lines, typed, reply):
    """`reply` below the last line showing `typed` (counting replies fails
    once the screen scrolls)."""
    rows = [l.rstrip() for l in lines]
    last = max((i for i, l in enumerate(rows) if l == typed), default=None)
    return last is not None and reply in rows[last + 1:]


class AccountBar(unittest.TestCase):
    def start(self, extras=(), shell="zsh"):
        root = self.root = os.path.realpath(tempfile.mkdtemp(prefix="tw-e2e-"))
        self.home = f"{root}/home"
        self.app = App.start(root=root, extra_env=prepare(root, extras, shell))
        self.addCleanup(lambda: self.app.stop(failed=self._failed()))
        self.pane = self.app.first_pane()["id"]
        self.app.wait_screen(self.pane, lambda lines: any("tw$" in l for l in lines), what="the prompt")

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        errors = getattr(result, "errors", []) + getattr(result, "failures", [])
        return any(test is self for test, _ in errors)

    def bar(self, refresh=True):
        return self.app.call("accountBar", id=self.pane, refresh=refresh)

    def launch(self, line):
        """Types `line`, waits for the stand-in and for the bar to settle on it."""
        self.app.call("type", id=self.pane, text=line + "\r")
        self.app.wait_screen(self.pane, lambda lines: answered(lines, "tw$ " + line, "stand-in ready"),
                             what="the stand-in")
        return self.bar()

    def leave(self):
        self.app.call("type", id=self.pane, text="/exit\r")
        self.app.wait_screen(self.pane, lambda lines: answered(lines, "/exit", "stand-in gone"),
                             what="the stand-in leaving")

    def current(self, bar):
        return [item["name"] for item in bar["model"]["items"] if item["isCurrent"]]

    def test_only_the_default_account_shows_no_bar(self):
        self.start()
        bar = self.launch("claude")
        self.assertFalse(bar["visible"])
        self.assertEqual(bar["height"], 0)

    def test_claude_bar(self):
        self.start(extras=["work"])
        self.assertFalse(self.bar()["visible"], "no agent, no bar")

        bar = self.launch("claude")
        self.assertTrue(bar["visible"])
        self.assertEqual(bar["height"], 22)
        model = bar["model"]
        self.assertEqual([(i["name"], i["note"], i["enabled"]) for i in model["items"]],
                         [("Ann · Max 5x", None, True), ("work", "91%", True)])
        self.assertEqual(self.current(bar), ["Ann · Max 5x"])
        self.assertEqual(model["title"], "Ann · Max 5x")
        self.assertIsNone(model["ineligible"])
        self.assertEqual(model["state"], "idle")
        self.assertEqual(model["kind"], "claude")
        self.assertIsNone(bar["badge"])
        self.assertEqual(bar["trailing"], "hidden")
        # The debug log is written on its own thread, a moment after the bar shows.
        self.app.wait_log("pane: accountBar show " + self.pane[:6])
        # A choice starts the switch; the stand-in keeps no session file, so
        # the check stops it before anything in the pane is touched.
        self.assertEqual(self.app.call("accountBarChoose", id=self.pane, name="work"),
                         {"chosen": True, "selected": "work"})
        self.app.wait_log("pane: accountBar select work")
        switch = wait_for(lambda: (lambda s: s if s["state"] == "failed" else None)(
            self.app.call("accountSwitch", id=self.pane)), what="the switch's check")
        self.assertEqual(switch["failure"], {"reason": "session id を確認できない", "recover": [], "warnings": []})
        bar = self.bar(refresh=False)
        self.assertEqual(bar["shownMessage"], "Couldn't switch: session id を確認できない")
        self.assertEqual(bar["trailing"], "details")
        self.assertEqual(self.app.call("accountSwitch", id=self.pane, dismiss=True)["state"], "idle")
        self.assertEqual(self.bar()["trailing"], "hidden")

        # Lending hides the bar (the lend itself refreshes it), return shows it.
        self.app.call("lend", id=self.pane)
        self.assertFalse(self.bar(refresh=False)["visible"])
        self.app.call("return", id=self.pane)
        self.assertTrue(self.bar(refresh=False)["visible"])
        self.leave()
        wait_for(lambda: not self.bar()["visible"], what="the bar gone with the agent")

        os.symlink(f"{self.home}/.claude-work", f"{self.home}/work-link")
        bar = self.launch("CLAUDE_CONFIG_DIR=$HOME/work-link claude")
        self.assertEqual(self.current(bar), ["work"])
        self.assertEqual(bar["model"]["title"], "work")
        self.leave()

        claude_json(f"{self.home}/unlisted/.claude.json", "uuid-work")
        bar = self.launch("CLAUDE_CONFIG_DIR=$HOME/unlisted claude")
        self.assertEqual(self.current(bar), ["work"], "current by the account uuid")
        self.leave()

        bar = self.launch("ANTHROPIC_AUTH_TOKEN=x claude")
        reason = "ANTHROPIC_AUTH_TOKEN による起動"
        self.assertEqual(bar["model"]["ineligible"], reason)
        self.assertEqual(bar["badge"], "Not switchable")
        self.assertEqual(bar["badgeTooltip"], reason)
        self.assertEqual(bar["shownMessage"], reason)
        entries = [e for e in bar["menu"] if e["text"] != "-"]
        self.assertEqual([e["enabled"] for e in entries], [False, False, True], "only the add entry")
        self.assertEqual(entries[-1]["text"], "Add Claude account…")
        self.assertEqual(self.app.call("accountBarChoose", id=self.pane, name="work"),
                         {"chosen": False, "selected": None})
        self.leave()

        cases = [("ANTHROPIC_AUTH_TOKEN= claude", None),
                 ("CLAUDE_CODE_USE_VERTEX=1 ANTHROPIC_API_KEY=k claude", "ANTHROPIC_API_KEY による起動"),
                 ("claude --foo", "対応していない引数: --foo")]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.launch(line)["model"]["ineligible"], expected)
                self.leave()

    def test_a_switch_without_hook_events_waits_until_cancelled(self):
        self.start(extras=["work"])
        open(f"{self.root}/write-session", "w").close()
        self.launch("claude")
        self.assertEqual(self.app.call("accountBarChoose", id=self.pane, name="work"),
                         {"chosen": True, "selected": "work"})
        switch = wait_for(lambda: (lambda s: s if s["state"] != "preflight" else None)(
            self.app.call("accountSwitch", id=self.pane)), what="the switch's check")
        self.assertEqual(switch["state"], "pending", switch)
        self.assertEqual(switch["pin"]["sessionId"], "0e4f2c1a-5b6d-4e7f-8a9b-0c1d2e3f4a5b")
        self.assertEqual(switch["pendingNote"], "Can't confirm idle state (hooks not wired). Press ✕ to cancel")
        bar = self.bar(refresh=False)
        self.assertEqual(bar["shownMessage"], switch["pendingNote"])
        self.assertEqual(bar["trailing"], "cancel")
        self.app.call("accountBarTrailing", id=self.pane)
        wait_for(lambda: self.app.call("accountSwitch", id=self.pane)["state"] == "idle", what="the cancel")
        self.app.wait_log("取消 (ユーザー)")
        self.assertNotIn("stand-in gone", "".join(self.app.call("screen", id=self.pane)["lines"]),
                         "the agent untouched")

    def test_an_unsupported_shell_is_named(self):
        self.start(extras=["work"], shell="fish")
        bar = self.launch("claude")
        self.assertTrue(bar["visible"])
        self.assertEqual(bar["model"]["ineligible"], "対応していないシェル: fish")


if __name__ == "__main__":
    unittest.main()
