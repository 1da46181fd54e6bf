#!/usr/bin/env python3
"""The agent command-line server seen from outside: the test host serves
real shells on pseudo-terminals, raw sockets and the client program talk to
it. Each case names what it checks; the first failure ends the run."""

import argparse
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

RC = r"""PS1='$ '
PS0=$'\e]133;C\a'
PROMPT_COMMAND='printf "\e]133;D;%s\a\e]133;A\a" "$?"'
"""


class Host:
    def __init__(self, exe, path, panes):
        args = [exe, "--socket", path]
        for spec in panes:
            args += ["--pane", spec]
        self.path = path
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.status = self.proc.stdout.readline().strip()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        self.status = self.proc.stdout.readline().strip()
        return self.status

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.stderr.read()


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s


def read_all(s, timeout):
    s.settimeout(timeout)
    data = b""
    try:
        while True:
            got = s.recv(65536)
            if not got:
                break
            data += got
    except socket.timeout:
        pass
    return data


def exchange(path, payload, timeout=5, half_close=False):
    s = connect(path)
    s.sendall(payload)
    if half_close:
        s.shutdown(socket.SHUT_WR)
    data = read_all(s, timeout)
    s.close()
    return data


def answer(data):
    assert data.endswith(b"\n") and data.count(b"\n") == 1, data
    return json.loads(data)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


class Suite:
    def __init__(self, host_exe, client_exe):
        self.host_exe = host_exe
        self.client_exe = client_exe
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="agentcli-"))
        os.chmod(self.tmp, 0o700)
        self.rc = self.tmp / "rc"
        self.rc.write_text(RC)
        self.sock = str(self.tmp / "run" / "cli.sock")
        self.marker = self.tmp / "second-line-ran"
        self.host = Host(host_exe, self.sock, [f"p1=bash --rcfile {self.rc} -i", "p2=sh"])
        check(self.host.status == "listening " + self.sock, self.host.status)

    def client(self, *args, timeout=30):
        env = dict(os.environ, TARNWICK_CLI_SOCKET=self.sock)
        env.pop("TARNWICK_PANE_TOKEN", None)
        return subprocess.run([self.client_exe, *args], env=env, capture_output=True, text=True, timeout=timeout)

    def watchers(self, pane):
        listed = json.loads(self.client("--json", "list").stdout)
        return next(p["title"] for p in listed["panes"] if p["id"] == pane)

    # --- cases -----------------------------------------------------------

    def silent_client_times_out(self):
        start = time.monotonic()
        data = read_all(connect(self.sock), 30)
        took = time.monotonic() - start
        check(answer(data) == {"v": 1, "ok": False, "error": "timeout", "message": "no request within 2s"}, data)
        # Load only lengthens the wait: no upper bound.
        check(took >= 1.8, f"the server waited for a request first ({took:.2f} s)")

    def largest_request_accepted(self):
        head = b'{"v":1,"cmd":"list"'
        line = head + b" " * (65536 - len(head) - 2) + b"}\n"
        check(len(line) == 65536, len(line))
        check(answer(exchange(self.sock, line))["ok"] is True, "65,536 bytes refused")

    def oversize_request_refused(self):
        data = exchange(self.sock, b"x" * 65537)
        check(answer(data) == {"v": 1, "ok": False, "error": "malformed", "message": "oversize request"}, data)

    def other_version_refused(self):
        data = exchange(self.sock, b'{"v":2,"cmd":"list"}\n')
        check(answer(data) == {"v": 1, "ok": False, "error": "version-mismatch", "message": "server speaks v1"}, data)

    def undecodable_request_is_malformed(self):
        got = answer(exchange(self.sock, b'{"v":1,\n'))
        check(got["error"] == "malformed" and got.get("message"), got)

    def only_first_line_runs(self):
        second = json.dumps({"v": 1, "cmd": "run", "pane": "p2", "command": f"touch {self.marker}"})
        data = exchange(self.sock, b'{"v":1,"cmd":"list"}\n' + second.encode() + b"\n")
        check("panes" in answer(data), data)
        time.sleep(0.5)
        check(not self.marker.exists(), "the second line ran")

    def half_closing_client_gets_its_answer(self):
        check("panes" in answer(exchange(self.sock, b'{"v":1,"cmd":"list"}\n', half_close=True)), "immediate")
        check("panes" in answer(exchange(self.sock, b'{"v":1,"cmd":"list"}', half_close=True)), "no line feed")
        req = b'{"v":1,"cmd":"wait","pane":"p1","match":"NEVER","timeoutMs":1000}\n'
        got = answer(exchange(self.sock, req, timeout=5, half_close=True))
        check(got == {"v": 1, "ok": False, "error": "timeout", "message": "no result within 1s"}, got)

    def other_user_gets_no_byte(self):
        # The server may close before the request is even written.
        probe = "\n".join([
            "import socket, sys",
            "s = socket.socket(socket.AF_UNIX)",
            "s.connect(sys.argv[1])",
            "got = b''",
            "try:",
            "    s.sendall(b'{\"v\":1,\"cmd\":\"list\"}\\n')",
            "    s.settimeout(5)",
            "    got = s.recv(100)",
            "except (BrokenPipeError, ConnectionResetError):",
            "    pass",
            "sys.stdout.write(repr(got))",
        ])
        out = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              "--inh-caps=+dac_override", "--ambient-caps=+dac_override",
                              sys.executable, "-c", probe, self.sock],
                             capture_output=True, text=True, timeout=10)
        check(out.returncode == 0 and out.stdout == "b''", (out.stdout, out.stderr))

    def run_done_by_marks(self):
        r = self.client("--json", "run", "--pane", "p1", "--done", "--", "sleep 0.3; (exit 3)")
        check(r.returncode == 0, r)
        check(json.loads(r.stdout) == {"v": 1, "ok": True, "done": True, "exit": 3, "method": "marks"}, r.stdout)
        r = self.client("--json", "wait", "--pane", "p1", "--done")
        check(json.loads(r.stdout)["exit"] == 3, r.stdout)

    def run_match_ignores_the_echo(self):
        r = self.client("--json", "run", "--pane", "p1", "--match", "READY", "--", "echo READY")
        check(json.loads(r.stdout) == {"v": 1, "ok": True, "matched": "READY"}, r.stdout)

    def wait_match_sees_only_new_output(self):
        # "OLDTEXT" is on the screen already; the wait must not see it.
        self.client("run", "--pane", "p1", "--done", "--", "echo OLDTEXT")
        r = self.client("--json", "wait", "--pane", "p1", "--match", "OLDTEXT", "--timeout-ms", "1500")
        check(r.returncode == 4, r)
        check(json.loads(r.stdout) == {"v": 1, "ok": False, "error": "timeout",
                                       "message": "no result within 1s"}, r.stdout)

    def killed_waiter_leaves_no_watcher(self):
        env = dict(os.environ, TARNWICK_CLI_SOCKET=self.sock)
        waiter = subprocess.Popen([self.client_exe, "wait", "--pane", "p1", "--match", "NEVER"], env=env)
        deadline = time.monotonic() + 5
        while self.watchers("p1") != "watchers=1":
            check(time.monotonic() < deadline, "the waiter never registered")
            time.sleep(0.05)
        waiter.kill()
        waiter.wait()
        deadline = time.monotonic() + 5
        while self.watchers("p1") != "watchers=0":
            check(time.monotonic() < deadline, "the killed waiter's watcher stayed")
            time.sleep(0.05)

    def shell_without_marks_ends_as_fg(self):
        start = time.monotonic()
        r = self.client("--json", "run", "--pane", "p2", "--done", "--", "sleep 0.3")
        took = time.monotonic() - start
        check(json.loads(r.stdout) == {"v": 1, "ok": True, "done": True, "method": "fg"}, r.stdout)
        check(took >= 10.0, f"the run waited its 10 s before ending as fg ({took:.2f} s)")

    def usage_and_exit_codes(self):
        check(self.client("wait", "--pane", "p1").returncode == 2, "wait without --done/--match")
        check(self.client("frobnicate").returncode == 2, "unknown command")
        r = self.client("wait", "--pane", "nope", "--done")
        check(r.returncode == 1 and "not-found" in r.stderr, r)
        env = dict(os.environ, TARNWICK_CLI_SOCKET=str(self.tmp / "absent.sock"))
        r = subprocess.run([self.client_exe, "list"], env=env, capture_output=True, text=True)
        check(r.returncode == 2, r)

    def off_answers_waiters_and_on_binds_again(self):
        env = dict(os.environ, TARNWICK_CLI_SOCKET=self.sock)
        waiter = subprocess.Popen([self.client_exe, "--json", "wait", "--pane", "p1", "--match", "NEVER"], env=env,
                                  stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 5
        while self.watchers("p1") != "watchers=1":
            check(time.monotonic() < deadline, "the waiter never registered")
            time.sleep(0.05)
        check(self.host.send("off") == "not-listening " + self.sock, self.host.status)
        out, _ = waiter.communicate(timeout=5)
        check(waiter.returncode == 1, waiter.returncode)
        check(json.loads(out) == {"v": 1, "ok": False, "error": "off", "message": "off"}, out)
        try:
            connect(self.sock)
            check(False, "still listening after off")
        except ConnectionRefusedError:
            pass
        check(os.path.exists(self.sock), "the socket file went")
        check(self.host.send("on") == "listening " + self.sock, self.host.status)
        check(self.client("list").returncode == 0, "no answer after on")

    def path_lengths(self):
        base = str(self.tmp / "p")
        for length, listens in ((104, False), (103, True)):
            folder = base + "x" * (length - len(base) - len("/s.sock") - 0)
            path = folder + "/s.sock"
            check(len(path.encode()) == length, len(path))
            host = Host(self.host_exe, path, ["p1=sh"])
            status = host.status
            log = host.close()
            check(status.startswith("listening" if listens else "not-listening"), (length, status))
            if not listens:
                check("tarnwick: cli socket path too long" in log, log)

    def foreign_files_are_not_replaced(self):
        folder = self.tmp / "foreign"
        folder.mkdir(mode=0o700)
        plain = folder / "plain.sock"
        plain.write_text("keep me")
        host = Host(self.host_exe, str(plain), ["p1=sh"])
        status, log = host.status, host.close()
        check(status.startswith("not-listening") and plain.read_text() == "keep me", (status, log))
        # A live server's socket is not taken over either.
        live = str(folder / "live.sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(live)
        listener.listen(1)
        host = Host(self.host_exe, live, ["p1=sh"])
        status, log = host.status, host.close()
        check(status.startswith("not-listening"), (status, log))
        listener.close()
        # Our own stale one is.
        host = Host(self.host_exe, live, ["p1=sh"])
        status, log = host.status, host.close()
        check(status.startswith("listening"), (status, log))

    def run(self):
        cases = [
            self.silent_client_times_out,
            self.largest_request_accepted,
            self.oversize_request_refused,
            self.other_version_refused,
            self.undecodable_request_is_malformed,
            self.only_first_line_runs,
            self.half_closing_client_gets_its_answer,
            self.other_user_gets_no_byte,
            self.run_done_by_marks,
            self.run_match_ignores_the_echo,
            self.wait_match_sees_only_new_output,
            self.killed_waiter_leaves_no_watcher,
            self.usage_and_exit_codes,
            self.off_answers_waiters_and_on_binds_again,
            self.shell_without_marks_ends_as_fg,
            self.path_lengths,
            self.foreign_files_are_not_replaced,
        ]
        failed = 0
        for case in cases:
            try:
                case()
                print(f"ok   {case.__name__}")
            except Exception as e:  # report every case, then fail
                failed += 1
                print(f"FAIL {case.__name__}: {e!r}")
        log = self.host.close()
        if failed:
            print(log)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--client", required=True)
    args = parser.parse_args()
    return Suite(args.host, args.client).run()


if __name__ == "__main__":
    sys.exit(main())
