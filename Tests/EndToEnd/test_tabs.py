"""Tabs and panes of the real program: shells, titles, folders, closing."""
import os
import re
import subprocess
import tempfile
import unittest

from twdriver import App
from waits import CEILING, poll


def git(repo, *args):
    subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@example.com", "-C", repo, *args], check=True,
                   capture_output=True)


def make_repo(root):
    """A repository on branch "feature", one commit ahead of its upstream, a tracked file changed."""
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    with open(f"{repo}/a", "w") as f:
        f.write("a\n")
    git(repo, "add", "a")
    git(repo, "commit", "-qm", "one")
    git(repo, "checkout", "-q", "-b", "feature")
    git(repo, "branch", "-q", "-u", "main")
    with open(f"{repo}/b", "w") as f:
        f.write("b\n")
    git(repo, "add", "b")
    git(repo, "commit", "-qm", "two")
    with open(f"{repo}/a", "w") as f:
        f.write("changed\n")
    return repo


class Zsh(unittest.TestCase):
    def test_zsh_runs_the_users_files_through_private_integration_files(self):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("MARK=1\n")
        app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
        self.addCleanup(app.stop)
        pane = app.first_pane()
        app.call("type", id=pane["id"], text="echo mark=$MARK\r")
        app.wait_screen(pane["id"], lambda lines: any(l.strip() == "mark=1" for l in lines))
        folder = f"{root}/data/tarnwick/zdotdir"
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        for name in (".zshenv", ".zprofile", ".zshrc", ".zlogin"):
            with self.subTest(name=name):
                path = f"{folder}/{name}"
                self.assertEqual(os.lstat(path).st_mode & 0o777, 0o600)
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.readline(), "# tarnwick-shell-integration v5\n")


class Tabs(unittest.TestCase):
    def setUp(self):
        self.app = App.start(extra_env={"SHELL": "/bin/bash", "FOO": "1"})
        self.addCleanup(self.app.stop)

    def wait(self, predicate, what, timeout=CEILING, step=0.05):
        value = poll(predicate, timeout, step)
        if value:
            return value
        self.fail(f"{what} never happened (last {value!r})\n{self.app.log()[-2000:]}")

    def pane(self, pane_id):
        for p in self.app.call("panes")["panes"]:
            if p["id"] == pane_id:
                return p
        return None

    def run_line(self, pane_id, line, marker):
        self.app.call("type", id=pane_id, text=line + "\r")
        return self.app.wait_screen(pane_id, lambda lines: any(marker in l for l in lines[1:] if "echo" not in l),
                                    timeout=10)

    def test_titles_follow_the_folder_and_the_foreground_program(self):
        repo = make_repo(self.app.root)
        first = self.app.first_pane()
        # The shell's name until its folder is known.
        self.assertIn(first["title"], ("bash", "home"))
        self.wait(lambda: self.pane(first["id"])["title"] == "home", "title home")
        self.app.call("type", id=first["id"], text=f"cd {repo}\r")
        self.wait(lambda: self.pane(first["id"])["title"] == "repo", "title repo")
        self.app.call("type", id=first["id"], text="sleep 300\r")
        self.wait(lambda: self.pane(first["id"])["title"] == "sleep", "title sleep")
        self.app.call("keys", id=first["id"], text="\x03")
        self.wait(lambda: self.pane(first["id"])["title"] == "repo", "title back to repo")

    def test_new_tabs_start_in_the_active_folder_and_exits_close_them(self):
        repo = make_repo(self.app.root)
        first = self.app.first_pane()
        self.app.call("type", id=first["id"], text=f"cd {repo}\r")
        self.wait(lambda: self.pane(first["id"])["title"] == "repo", "title repo")

        tab = self.app.call("newTab")
        self.assertRegex(tab["id"], r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
        self.assertRegex(tab["tty"] or "", r"^/dev/pts/\d+$")
        self.assertEqual(len(self.app.call("panes")["panes"]), 2)
        self.app.call("type", id=tab["id"], text="pwd\r")
        self.app.wait_screen(tab["id"], lambda lines: repo in lines)

        self.assertEqual(self.app.call("selectTab", id=first["id"]), {"ok": True})
        self.assertEqual(self.app.call("selectTab", id=tab["id"]), {"ok": True})

        self.app.call("type", id=tab["id"], text="exit\r")
        self.wait(lambda: len(self.app.call("panes")["panes"]) == 1, "one pane left")
        self.app.call("type", id=first["id"], text="exit\r")
        self.wait(lambda: self.app.call("panes")["panes"] == [], "no pane left")
        # The application runs on with no window.
        self.assertEqual(self.app.call("stow"), {"error": "no window"})
        self.assertIsNone(self.app.proc.poll())
        # "newTab" opens a window (with its own tab) and then the tab asked for.
        again = self.app.call("newTab")
        panes = self.app.call("panes")["panes"]
        self.assertEqual(len(panes), 2)
        self.assertEqual(again["id"], panes[-1]["id"])

    def test_shell_environment(self):
        first = self.app.first_pane()
        self.app.call("type", id=first["id"], text="env | grep -E '^(TERM|COLORTERM|FOO|TARNWICK_PANE_TOKEN)=' | sort\r")
        lines = self.app.wait_screen(first["id"], lambda ls: any(l.startswith("TERM=") for l in ls))
        env = dict(l.split("=", 1) for l in lines if re.match(r"^[A-Z_]+=", l))
        self.assertEqual(env.get("TERM"), "xterm-256color")
        self.assertEqual(env.get("COLORTERM"), "truecolor")
        self.assertNotIn("FOO", env)
        self.assertRegex(env.get("TARNWICK_PANE_TOKEN", ""), r"^[0-9a-f]{32}$")
        self.assertEqual(env["TARNWICK_PANE_TOKEN"], self.pane(first["id"])["token"])

    def test_window_commands(self):
        first = self.app.first_pane()
        frame = self.app.call("resize")["frame"]
        self.assertRegex(frame, r"^\{\{-?\d+, -?\d+\}, \{1470, 900\}\}$")
        self.assertRegex(self.app.call("resize", w=900, h=600)["frame"], r"\{900, 600\}\}$")
        reply = self.app.call("resizewin", id=first["id"], w=1000, h=700, x=10, y=20)
        self.assertEqual(reply, {"ok": True, "frame": "{{10, 20}, {1000, 700}}"})
        # One of x and y alone keeps the origin.
        self.assertEqual(self.app.call("resizewin", w=800, h=500, x=300)["frame"], "{{10, 20}, {800, 500}}")
        self.assertEqual(self.app.call("stow"), {"ok": True, "visible": False})
        self.assertEqual(self.app.call("resizewin", w=800, h=500), {"error": "no window or missing w/h"})
        self.assertEqual(self.app.call("unstow"), {"ok": True, "visible": True})

    def test_errors(self):
        cases = [
            ({"cmd": "selectTab"}, "pane not found"),
            ({"cmd": "selectTab", "id": "nope"}, "pane not found"),
            ({"cmd": "selectTab", "id": 4}, "pane not found"),
            ({"cmd": "resizewin", "id": "nope"}, "pane window not found"),
            ({"cmd": "resizewin", "id": 5, "w": 10, "h": 10}, "pane window not found"),
            ({"cmd": "resizewin", "w": 10}, "no window or missing w/h"),
            ({"cmd": "resizewin", "w": "10", "h": 10}, "no window or missing w/h"),
        ]
        for request, error in cases:
            with self.subTest(request=request):
                cmd = request.pop("cmd")
                self.assertEqual(self.app.call(cmd, **request), {"error": error})


if __name__ == "__main__":
    unittest.main()
