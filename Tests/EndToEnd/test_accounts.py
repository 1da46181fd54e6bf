"""Signing extra accounts in through tabs, with fake `claude` and `codex` on
PATH in a home whose name holds a quote (/…/o'neil) and whose bash start-up
sleeps 1 s: the login typed once into a new tab of the active tab's group,
the login seen, the hooks written, Claude's first run typed after the login
left and ended by "/exit", a key that stops the setup, a cancelled login,
Codex logins, and the credential watch of a refresh tab."""
import json
import os
import shutil
import time
import unittest

from twdriver import App
from waits import wait_for

CLOSED = "http://127.0.0.1:9"

# `claude auth login` writes .claude.json 1 s after it starts (later while
# the file "hold-login" exists) and lingers while "slow-exit" exists; plain
# `claude` draws an empty prompt box and leaves on "/exit".
FAKE_CLAUDE = r'''#!/usr/bin/python3
import json, os, signal, sys, time
root = os.environ["FAKE_ROOT"]
def note(line):
    with open(root + "/agents.log", "a") as f:
        f.write(line + "\n")
d = os.environ.get("CLAUDE_CONFIG_DIR", os.path.expanduser("~/.claude"))
args = sys.argv[1:]
if args[:2] == ["auth", "login"]:
    def interrupted(*_):
        note("sigint " + d)
        sys.exit(130)
    signal.signal(signal.SIGINT, interrupted)
    note("login " + d)
    print("Opening the browser to sign in...", flush=True)
    time.sleep(1)
    while os.path.exists(root + "/hold-login"):
        time.sleep(0.1)
    with open(d + "/.claude.json", "w") as f:
        json.dump({"oauthAccount": {"accountUuid": "uuid-" + os.path.basename(d),
                                    "emailAddress": os.path.basename(d) + "@example.com"}}, f)
    note("wrote " + d)
    while os.path.exists(root + "/slow-exit"):
        time.sleep(0.1)
    print("Login successful.", flush=True)
    sys.exit(0)
if not args:
    note("run " + d)
    print("\u256d" + "\u2500" * 30 + "\u256e")
    print("\u2502 > " + " " * 27 + "\u2502")
    print("\u2570" + "\u2500" * 30 + "\u256f", flush=True)
    for line in sys.stdin:
        if line.strip() == "/exit":
            break
    note("exit " + d)
sys.exit(0)
'''

FAKE_CODEX = r'''#!/usr/bin/python3
import json, os, sys
root = os.environ["FAKE_ROOT"]
if sys.argv[-1:] == ["login"]:
    home = os.environ["CODEX_HOME"]
    with open(root + "/agents.log", "a") as f:
        f.write("codex " + " ".join(sys.argv[1:]) + " home=" + home + "\n")
    with open(home + "/auth.json", "w") as f:
        json.dump({"auth_mode": "chatgpt", "tokens": {"access_token": "t"}}, f)
sys.exit(0)
'''


class Accounts(unittest.TestCase):
    def setUp(self):
        root = self.root = os.path.realpath(__import__("tempfile").mkdtemp(prefix="tw-e2e-"))
        home = self.home = f"{root}/o'neil"
        for d in (home, f"{root}/bin", f"{root}/config/tarnwick"):
            os.makedirs(d, mode=0o700)
        for name, text in (("claude", FAKE_CLAUDE), ("codex", FAKE_CODEX)):
            with open(f"{root}/bin/{name}", "w") as f:
                f.write(text)
            os.chmod(f"{root}/bin/{name}", 0o700)
        # Prompt marks, which tell an empty prompt, come with the zsh
        # integration only; the start-up sleeps before the first prompt.
        with open(f"{home}/.zshrc", "w") as f:
            f.write(f"sleep 1\nPS1='tw$ '\nexport PATH={root}/bin:$PATH FAKE_ROOT={root}\n")
        with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write("[General]\nhookConsent=true\n")
        self.app = App.start(root=root, extra_env={
            "HOME": home, "SHELL": shutil.which("zsh"), "PATH": f"{root}/bin:" + os.environ["PATH"],
            "FAKE_ROOT": root, "CLAUDE_CONFIG_DIR": None, "CODEX_HOME": None,
            "TARNWICK_ENDPOINT_STATUS_CLAUDE": CLOSED, "TARNWICK_ENDPOINT_STATUS_OPENAI": CLOSED,
            "TARNWICK_ENDPOINT_CLAUDE_USAGE": CLOSED})
        self.addCleanup(lambda: self.app.stop(failed=self._failed()))
        self.first = self.app.first_pane()["id"]

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        errors = getattr(getattr(outcome, "result", None), "errors", []) + \
            getattr(getattr(outcome, "result", None), "failures", [])
        return any(test is self for test, _ in errors)

    def agents_log(self):
        try:
            with open(f"{self.root}/agents.log") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def pane_ids(self):
        return [p["id"] for p in self.app.call("panes")["panes"]]

    def account(self, agent, name):
        return next((a for a in self.app.call("accounts")[agent] if a["name"] == name), None)

    def add(self, agent, expect_tab=True):
        before = self.pane_ids()
        reply = self.app.call("accountAdd", agent=agent)
        if not expect_tab:
            # The tab would have opened within the command: its reply, the
            # account signed in with no login waited for, is the end of it.
            self.assertIn("name", reply, reply)
            account = self.account(agent, reply["name"])
            self.assertTrue(account["loggedIn"] and not account["pendingLogin"], account)
            self.assertEqual(self.pane_ids(), before, "no tab for a folder already signed in")
            return reply, None
        new = wait_for(lambda: [p for p in self.pane_ids() if p not in before], what="the login tab")
        self.assertEqual(len(new), 1)
        return reply, new[0]

    def screen_text(self, pane):
        return "".join(self.app.call("screen", id=pane)["lines"])

    def quota_idle(self):
        """A quota refresh (at launch, after a login) adopts every account
        folder it finds: one made while it runs would be taken before the
        add that should find it."""
        wait_for(lambda: not self.app.call("quota")["refreshing"], what="no quota refresh running")

    def prepare_signed_in(self, name):
        self.quota_idle()
        os.makedirs(f"{self.home}/.claude-{name}")
        with open(f"{self.home}/.claude-{name}/.claude.json", "w") as f:
            json.dump({"oauthAccount": {"accountUuid": "uuid-pre-" + name}}, f)

    def test_claude_login_then_first_run(self):
        self.assertTrue(self.app.call("groupCreate", id=self.first)["ok"])
        self.prepare_signed_in("2")
        reply, _ = self.add("claude", expect_tab=False)
        self.assertEqual(reply, {"name": "2", "dir": f"{self.home}/.claude-2"})

        reply, tab = self.add("claude")
        d = f"{self.home}/.claude-3"
        self.assertEqual(reply, {"name": "3", "dir": d})
        self.assertIn("error", self.app.call("groupCreate", id=tab), "the tab joined the active tab's group")
        command = "CLAUDE_CONFIG_DIR='" + d.replace("'", "'\\''") + "' claude auth login"
        wait_for(lambda: command in self.screen_text(tab), what="the login command on the tab's screen")
        wait_for(lambda: f"wrote {d}" in self.agents_log(), what="the fake's login")
        # When the watch looks (every 2 s) is the fake clock's business
        # (AccountLoginFlowsTest); here it is only seen.
        wait_for(lambda: not self.account("claude", "3")["pendingLogin"], what="the login seen")
        self.assertTrue(self.account("claude", "3")["loggedIn"])
        self.assertEqual(self.screen_text(tab).count("claude auth login"), 1, "typed exactly once")
        with open(f"{d}/settings.json") as f:
            self.assertIn("hooks", json.load(f), "hook entries written with consent")

        wait_for(lambda: f"run {d}" in self.agents_log(), what="the first run typed after the login left")
        self.assertEqual(self.agents_log().count(f"login {d}"), 1)
        wait_for(lambda: self.account("claude", "3")["setup"] == "running", what="setup running")
        self.assertTrue(self.account("claude", "3")["locked"])
        wait_for(lambda: self.account("claude", "3")["setupSawPrompt"], what="the setup seeing the empty box")
        self.app.call("type", id=tab, text="/exit\r")
        wait_for(lambda: self.account("claude", "3")["setup"] is None, what="the setup's end")
        self.app.wait_log("claudeAccounts: setup 3 終了 (完了)")
        self.assertFalse(self.account("claude", "3")["locked"])
        self.assertEqual(self.agents_log().count(f"run {d}"), 1)

    def test_a_key_while_the_login_exits_stops_the_setup(self):
        open(f"{self.root}/slow-exit", "w").close()
        _, tab = self.add("claude")
        wait_for(lambda: (self.account("claude", "2") or {}).get("setup") == "loginExiting", what="the setup waiting")
        self.app.call("keys", id=tab, text="x")
        os.remove(f"{self.root}/slow-exit")
        self.app.wait_log("claudeAccounts: setup 2 終了 (ユーザー入力)")
        # The setup logs the moment it types claude; once it has ended it types nothing.
        self.assertNotIn("claudeAccounts: setup 2 — claude を起動", self.app.log(), "nothing typed")
        self.assertIsNone(self.account("claude", "2")["setup"])
        self.assertFalse(self.account("claude", "2")["locked"])

    def test_cancel_interrupts_the_login_and_deletes_the_fresh_folder(self):
        open(f"{self.root}/hold-login", "w").close()
        _, tab = self.add("claude")
        d = f"{self.home}/.claude-2"
        wait_for(lambda: f"login {d}" in self.agents_log(), what="the login running")
        self.assertTrue(self.app.call("accountCancel", agent="claude", name="2")["ok"])
        wait_for(lambda: f"sigint {d}" in self.agents_log(), what="SIGINT to the login")
        wait_for(lambda: not os.path.exists(d), what="the folder deleted")
        self.assertEqual(self.app.call("accounts")["claude"], [])
        self.app.call("type", id=tab, text="echo still-$((40+2))\r")
        wait_for(lambda: "still-42" in self.screen_text(tab), what="the shell living on")

        # A signed-in folder stays.
        os.remove(f"{self.root}/hold-login")
        self.prepare_signed_in("2")
        self.add("claude", expect_tab=False)
        self.app.call("accountCancel", agent="claude", name="2")
        self.assertTrue(os.path.isdir(d))

    def test_codex_logins(self):
        _, tab = self.add("codex")
        d = f"{self.home}/.codex-2"
        wait_for(lambda: (self.account("codex", "2") or {}).get("loggedIn"), what="the codex login")
        line = "codex -c cli_auth_credentials_store=\"file\" login home=" + d
        self.assertEqual([l for l in self.agents_log() if l.startswith("codex ")], [line])
        wait_for(lambda: not self.account("codex", "2")["pendingLogin"], what="the watch's end")
        self.quota_idle()
        os.makedirs(f"{self.home}/.codex-3")
        with open(f"{self.home}/.codex-3/auth.json", "w") as f:
            json.dump({"auth_mode": "chatgpt", "tokens": {"access_token": "t"}}, f)
        reply, _ = self.add("codex", expect_tab=False)
        self.assertEqual(reply["name"], "3")
        self.assertTrue(self.account("codex", "3")["loggedIn"])

    def test_refresh_tab_watches_the_credentials(self):
        self.prepare_signed_in("2")
        self.add("claude", expect_tab=False)
        creds = f"{self.home}/.claude-2/.credentials.json"
        refreshed = "claudeAccounts: 2 のトークンが更新された — 取り直し"
        self.app.call("accountRefreshLogin", agent="claude", name="2")
        wait_for(lambda: f"run {self.home}/.claude-2" in self.agents_log(), what="claude run in the refresh tab")
        with open(creds, "w") as f:
            f.write("{}")
        self.app.wait_log(refreshed)
        # A second refresh tab takes the new date as its baseline.
        self.app.call("accountRefreshLogin", agent="claude", name="2")
        time.sleep(4.5)
        self.assertEqual(self.app.log().count(refreshed), 1)
        os.utime(creds, (time.time() + 5, time.time() + 5))
        wait_for(lambda: self.app.log().count(refreshed) == 2, what="the second change")


if __name__ == "__main__":
    unittest.main()
