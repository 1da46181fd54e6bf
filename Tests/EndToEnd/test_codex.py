"""Codex in a pane with "codexAppServer" on, in the second test instance
(lane "e2e"): a fake `codex` (Tests/fixtures/codex-bridge/fake_codex.py) on
the login PATH serves the app-server and runs a terminal UI through the
pane's shim and relay; the test writes the thread statuses the app-server
broadcasts and watches the pane's activity, its bound thread, an agent's
split placed by the thread, the files left after `exit`, a restored kept pane
repainted, a question answered through the pane, and the setting turned off."""
import json
import os
import shutil
import signal
import socket
import stat
import sys
import tempfile
import time
import unittest

from twdriver import App
from waits import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "codex-bridge")
sys.path.insert(0, FIXTURES)
import fake_codex  # noqa: E402


def short(pane_id):
    return pane_id.replace("-", "").lower()[:8]


class CodexPanes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = root = tempfile.mkdtemp(prefix="tw-e2e-")
        cls.keeper_dir = tempfile.mkdtemp(prefix="tw-keeper-")
        for d in ("home", "bin", "c", "config/tarnwick"):
            os.makedirs(f"{root}/{d}", mode=0o700)
        with open(os.path.join(FIXTURES, "fake_codex.py")) as f:
            script = f.read().split("\n", 1)[1]
        with open(f"{root}/bin/codex", "w") as f:
            f.write("#!/usr/bin/python3\n" + script)
        os.chmod(f"{root}/bin/codex", stat.S_IRWXU)
        cls.log_path, cls.status, cls.run_order = f"{root}/fake.log", f"{root}/status.json", f"{root}/run.json"
        cls.tui_exit = f"{root}/tui-exit"
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write(f"PS1='tw$ '\nexport PATH={root}/bin:$PATH FAKE_CODEX_LOG={cls.log_path} "
                    f"FAKE_TUI_UNTIL={cls.tui_exit} FAKE_TUI_AS_NODE=1\n")
        cls.set_app_server(True)
        cls.lane = f"{root}/c/tarnwick/codex/e2e"
        cls.cli_socket = f"{root}/sock/cli.sock"
        cls.env = {"SHELL": shutil.which("zsh"), "PATH": f"{root}/bin:" + os.environ["PATH"],
                   "XDG_CACHE_HOME": f"{root}/c", "CODEX_HOME": None, "FAKE_CODEX_LOG": cls.log_path,
                   "FAKE_CODEX_STATUS": cls.status, "FAKE_CODEX_RUN": cls.run_order,
                   "TARNWICK_CLI_SOCKET": cls.cli_socket}
        cls.app = App.start(root=root, keeper_dir=cls.keeper_dir, extra_env=cls.env)
        binary = os.environ.get("TARNWICK_BIN", App.__init__.__globals__["DEFAULT_BIN"])
        cls.cli = os.path.normpath(os.path.join(os.path.dirname(binary), "..", "TarnwickCLI", "bin", "tarnwick"))

    @classmethod
    def tearDownClass(cls):
        served = [int(l.split()[1][4:]) for l in cls.fake_log() if l.startswith("serve pid=")]
        cls.app.stop()
        for pid in served:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(cls.keeper_dir, ignore_errors=True)

    @classmethod
    def set_app_server(cls, on):
        with open(f"{cls.root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write(f"[General]\ncodexAppServer={'true' if on else 'false'}\n")

    @classmethod
    def fake_log(cls):
        try:
            with open(cls.log_path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def setUp(self):
        # Each test a pane of its own beside the first, closed after it, so
        # that one runs alone as in any order.
        self.first = self.app.first_pane()["id"]
        self.pane = self.app.call("split", id=self.first)["id"]
        self.addCleanup(lambda: self.close_pane(self.pane))
        self.wait_prompt(self.pane)

    def wait_prompt(self, pane):
        self.app.wait_screen(pane, lambda lines: any(l.rstrip().endswith("$") for l in lines))

    def close_pane(self, pane):
        if all(p["id"] != pane for p in self.app.call("panes")["panes"]):
            return
        self.app.call("closePane", id=pane)
        wait_for(lambda: all(p["id"] != pane for p in self.app.call("panes")["panes"]), 30, "the pane closed")

    def set_status(self, status):
        with open(self.status + ".tmp", "w") as f:
            json.dump(status, f)
        os.replace(self.status + ".tmp", self.status)

    def pane_state(self, pane):
        return next(p for p in self.app.call("panes")["panes"] if p["id"] == pane)

    def wait_state(self, pane, **want):
        def ok():
            p = self.pane_state(pane)
            return p if all(p.get(k) == v for k, v in want.items()) else None
        try:
            return wait_for(ok, 30, f"pane state {want}")
        except AssertionError as e:
            raise AssertionError(f"{e}; now {self.pane_state(pane)}; codex {self.app.call('codex', id=pane)}\n"
                                 f"{self.app.log()[-3000:]}\nfake: {self.fake_log()[-10:]}") from None

    def wait_view(self, pane, **want):
        def ok():
            v = self.app.call("codex", id=pane)
            return v if all(v.get(k) == w for k, w in want.items()) else None
        try:
            return wait_for(ok, 30, f"codex view {want}")
        except AssertionError as e:
            raise AssertionError(f"{e}; now {self.app.call('codex', id=pane)}\n{self.app.log()[-3000:]}") from None

    def runs(self):
        # The quota service's own "codex app-server" runs are not the pane's.
        return [l for l in self.fake_log() if l.startswith("run ") and not l.startswith("run app-server")]

    def start_tui(self, pane):
        if os.path.exists(self.tui_exit):
            os.unlink(self.tui_exit)
        runs = len(self.runs())
        self.app.call("type", id=pane, text="codex\r")
        wait_for(lambda: len(self.runs()) > runs, 30, "the UI's run")
        return self.runs()[-1]

    def end_tui(self, pane):
        open(self.tui_exit, "w").close()
        self.wait_state(pane, agent=None)

    def test_status_becomes_the_pane_activity(self):
        self.set_status({"type": "idle"})
        run = self.start_tui(self.pane)
        self.assertEqual(run, f"run --remote unix://{self.lane}/p-{short(self.pane)}.sock home=-")
        self.wait_state(self.pane, agent="codex")
        self.wait_state(self.pane, activity="logo", reason="appserver.idle")
        view = self.wait_view(self.pane, threadState="bound", tuiConnected=True, authority="authoritative")
        self.assertEqual((view["status"], view["home"]), ("idle", "default"))
        self.set_status({"type": "active", "activeFlags": []})
        self.wait_state(self.pane, activity="running", reason="appserver.active")
        self.set_status({"type": "active", "activeFlags": ["waitingOnApproval"]})
        self.wait_state(self.pane, activity="approval", reason="appserver.waitingOnApproval")
        self.set_status({"type": "idle"})
        self.wait_state(self.pane, activity="logo")
        self.end_tui(self.pane)

    def test_an_agent_under_the_app_server_is_placed_by_its_thread(self):
        self.start_tui(self.pane)
        before = {p["id"] for p in self.app.call("panes")["panes"]}
        thread = self.wait_view(self.pane, threadState="bound", tuiConnected=True)["threadId"]
        out = f"{self.root}/split.out"
        with open(self.run_order + ".tmp", "w") as f:
            json.dump({"thread": thread, "argv": [self.cli, "split"], "out": out}, f)
        os.replace(self.run_order + ".tmp", self.run_order)
        wait_for(lambda: any(l.startswith("ran split") for l in self.fake_log()), 30, "the split run")
        with open(out) as f:
            printed = f.read()
        self.assertIn("exit=0", [l for l in self.fake_log() if l.startswith("ran split")][-1][-6:], printed)
        new = [p["id"] for p in self.app.call("panes")["panes"] if p["id"] not in before]
        self.assertEqual(len(new), 1, printed)

        def siblings(node):
            if "split" not in node:
                return []
            first, second = node["split"]["first"], node["split"]["second"]
            pair = [{first.get("pane", {}).get("paneId"), second.get("pane", {}).get("paneId")}]
            return pair + siblings(first) + siblings(second)
        layouts = [tab["layout"] for window in self.app.call("saveState") for tab in window if "layout" in tab]
        self.assertIn({self.pane, new[0]}, [s for layout in layouts for s in siblings(layout)])
        self.app.call("closePane", id=new[0])
        self.end_tui(self.pane)

    def test_exit_removes_the_pane_relay_and_keeps_the_app_server(self):
        name = short(self.pane)
        for f in (f"p-{name}.sock", f"o-{name}.sock", f"relay-{name}.json"):
            wait_for(lambda: os.path.exists(f"{self.lane}/{f}"), 30, f)
        self.app.call("type", id=self.pane, text="exit\r")
        wait_for(lambda: all(p["id"] != self.pane for p in self.app.call("panes")["panes"]), 30, "the pane closed")
        wait_for(lambda: not any(os.path.exists(f"{self.lane}/{f}")
                                 for f in (f"p-{name}.sock", f"o-{name}.sock", f"relay-{name}.json")),
                 30, "the pane's relay files removed")
        # The app-server still answers.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(f"{self.lane}/a.sock")
            s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            buf = bytearray()
            self.assertTrue(fake_codex.read_head(s, buf))
            answer = fake_codex.request(s, buf, 1, "initialize", {"clientInfo": {"name": "t", "version": "1"}})
        self.assertIn("codexHome", answer["result"])

    def test_a_restored_codex_pane_repaints(self):
        pane = self.pane
        kid = wait_for(lambda: self.pane_state(pane)["keeper"], 30, "the pane's keeper")
        self.app.wait_screen(pane, lambda lines: any(l.rstrip().endswith("$") for l in lines))
        self.start_tui(pane)
        self.wait_state(pane, agent="codex")
        self.app.proc.send_signal(signal.SIGKILL)
        self.app.proc.wait()
        CodexPanes.app = App.start(root=self.root, keeper_dir=self.keeper_dir, extra_env=self.env)
        try:
            self.app.wait_log(f"keeper: Codex repaint restored frame id={kid}", 60)
        except AssertionError as e:
            lines = [l for l in self.app.log().splitlines() if "keeper" in l or "agent:" in l or "restore" in l]
            raise AssertionError(f"{e}\n" + "\n".join(lines[-40:])) from None
        back = next(p for p in self.app.call("panes")["panes"] if p["keeper"] == kid)
        self.app.wait_log(f"keeper: Codex repaint pulse id={kid}")
        self.end_tui(back["id"])
        self.pane = back["id"]

    def test_a_question_answered_through_the_pane(self):
        screens = os.path.join(HERE, "..", "fixtures", "codex")
        keys = f"{self.root}/keys"
        self.app.call("type", id=self.pane,
                      text=f"/usr/bin/python3 {screens}/screen_player.py {keys} {screens}/screens/question-options.txt "
                           f"'\"3\"' {screens}/screens/composer.txt\r")
        self.app.wait_screen(self.pane, lambda lines: any("Which color" in l for l in lines))
        # An answer within 400 ms of the pane's last key is refused as the
        # user typing; the command line typed above counts as keys.
        time.sleep(0.5)
        request = {"requestId": "q1", "threadId": "t1", "question": "Which color should the button be?",
                   "options": ["Red", "Green", "Blue"], "answer": "Blue"}
        self.assertEqual(self.app.call("codexQuestionResult", requestId="q1"), {"pending": True})
        self.assertEqual(self.app.call("codexQuestionAnswer", id=self.pane, request={"requestId": "q1"}),
                         {"error": "second instance and valid request required"})

        def answered():
            result = self.app.call("codexQuestionResult", requestId="q1")
            return None if result.get("pending") else result
        self.assertEqual(self.app.call("codexQuestionAnswer", id=self.pane, request=request), {"started": "q1"})
        result = wait_for(answered, 30, "the answer's outcome")
        self.assertEqual(result, {"accepted": True, "error": ""})
        with open(keys, "rb") as f:
            self.assertEqual(f.read(), b"3")  # one verified keystroke

    def test_setting_off_leaves_codex_alone(self):
        self.set_app_server(False)
        self.addCleanup(self.set_app_server, True)
        pane = self.app.call("split", id=self.pane)["id"]
        self.addCleanup(self.close_pane, pane)
        self.app.wait_screen(pane, lambda lines: any(l.rstrip().endswith("$") for l in lines))
        self.app.call("type", id=pane, text="codex hello\r")
        wait_for(lambda: "run hello home=-" in self.fake_log(), 30, "codex run with its own arguments")
        self.assertFalse(os.path.exists(f"{self.lane}/p-{short(pane)}.sock"))
        self.assertEqual(self.app.call("codex", id=pane)["reason"], "relay なし")


if __name__ == "__main__":
    unittest.main()
