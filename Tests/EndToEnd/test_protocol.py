"""The test socket's framing, limits and access rules."""
import json
import os
import socket
import stat
import subprocess
import sys
import time
import unittest

from twdriver import App, request
from waits import CEILING, wait_for


def pane_shells(root):
    """Processes started for panes of the instance whose folders are under `root`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if any(e.startswith(b"TARNWICK_PANE_TOKEN=") for e in env) and f"HOME={root}/home".encode() in env:
            found.append(int(pid))
    return found


def raw_call(path, data, half_close=True, timeout=10.0):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(data)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        out = b""
        while not out.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
        return out


class Protocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App.start()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=cls.failed)

    failed = False

    def run(self, result=None):
        result = super().run(result)
        if result and not result.wasSuccessful():
            type(self).failed = True
        return result

    def test_bad_requests_and_unknown_names(self):
        cases = [
            (b'{"cmd":5}\n', {"error": "bad request"}),
            (b'["panes"]\n', {"error": "bad request"}),
            (b'"panes"\n', {"error": "bad request"}),
            (b'{"id":"x"}\n', {"error": "bad request"}),
            (b'{"cmd":"panes"\n', {"error": "bad request"}),
            (b'\xff\xfe\n', {"error": "bad request"}),
            (b'{"cmd":"Panes"}\n', {"error": "unknown cmd Panes"}),
            (b'{"cmd":"panes "}\n', {"error": "unknown cmd panes "}),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                reply = raw_call(self.app.socket, data)
                self.assertTrue(reply.endswith(b"\n") and reply.count(b"\n") == 1, reply)
                self.assertEqual(json.loads(reply), expected)

    def test_a_request_ends_at_a_line_feed_a_half_close_or_a_whole_value(self):
        for data, half_close in [(b'{"cmd":"panes"}\n', False), (b'{"cmd":"panes"}', True),
                                 (b'{"cmd":"panes"}', False)]:
            with self.subTest(data=data, half_close=half_close):
                reply = raw_call(self.app.socket, data, half_close=half_close, timeout=3)
                self.assertIn("panes", json.loads(reply))

    def test_an_oversized_request_is_refused_and_the_next_client_served(self):
        reply = raw_call(self.app.socket, b'{"cmd":"type","text":"' + b"x" * 70000 + b'"}\n')
        self.assertEqual(json.loads(reply), {"error": "request too large"})
        self.assertIn("panes", self.app.call("panes"))

    def test_a_silent_client_delays_nobody(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as silent:
            silent.connect(self.app.socket)
            silent.sendall(b'{"cmd":')
            started = time.monotonic()
            self.assertIn("panes", self.app.call("panes", timeout=1.0))
            self.assertLess(time.monotonic() - started, 1.0)

    def test_socket_is_private(self):
        st = os.stat(self.app.socket)
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.app.socket)).st_mode), 0o700)

    def test_another_user_gets_nothing(self):
        client = ("import socket,sys\n"
                  "s=socket.socket(socket.AF_UNIX)\n"
                  "s.settimeout(3)\n"
                  "try:\n"
                  "    s.connect(sys.argv[1]); s.sendall(b'{\"cmd\":\"panes\"}\\n'); print(repr(s.recv(100)))\n"
                  "except OSError as e:\n"
                  "    print('refused', e.errno)\n")
        # The system interpreter: a per-user one may be out of reach of nobody.
        out = subprocess.run(["/usr/bin/python3", "-c", client, self.app.socket], user="nobody", capture_output=True,
                             text=True, timeout=10)
        self.assertTrue(out.stdout.startswith("refused") or out.stdout.strip() == "b''", out.stdout + out.stderr)


class Gates(unittest.TestCase):
    def test_nothing_listens_without_the_environment_switch(self):
        # The debug-log setting turns the log on but never opens the socket.
        app = App.start(extra_env={"TARNWICK_DEBUG": None}, wait=False)
        try:
            os.makedirs(f"{app.root}/config/tarnwick", mode=0o700, exist_ok=True)
            # With no log to read, a pane's shell shows the launch is past
            # the point where the socket would have opened.
            wait_for(lambda: pane_shells(app.root), CEILING, "the first pane's shell")
            self.assertFalse(os.path.exists(app.socket))
        finally:
            app.stop()

        root = None
        import tempfile
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/config/tarnwick", mode=0o700)
        with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write("[General]\ndebugLog=true\n")
        app = App.start(extra_env={"TARNWICK_DEBUG": None}, wait=False, root=root)
        try:
            wait_for(lambda: "didFinishLaunching 完了" in app.log(), CEILING, "the end of the launch in the log")
            self.assertFalse(os.path.exists(app.socket))
        finally:
            app.stop()

    def test_a_file_that_is_not_our_socket_is_left_alone(self):
        import tempfile
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/sock", mode=0o700)
        with open(f"{root}/sock/test.sock", "w") as f:
            f.write("keep")
        app = App.start(wait=False, root=root)
        try:
            wait_for(lambda: "testdriver: not listening" in app.log(), CEILING, "testdriver: not listening")
            with open(f"{root}/sock/test.sock") as f:
                self.assertEqual(f.read(), "keep")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main()
