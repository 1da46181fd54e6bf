#!/usr/bin/env python3
"""--help and --version of the installed programs: usage on standard output,
status 0, and nothing started (no folder of the application made, no
standard input read, no display needed). An option the application does not
know: the reason and the usage on standard error, status 2, nothing started.

usage: help_version_check.py TARNWICK KEEPER HOOK CLI
"""
import os
import subprocess
import sys
import tempfile
import unittest

BINARIES = dict(zip(("tarnwick", "keeper", "hook", "cli"), map(os.path.abspath, sys.argv[1:5])))

# program, arguments, status, what standard output starts with
CASES = [
    ("tarnwick", ["--help"], 0, "usage: tarnwick [--harbor-embedded] [URL...]"),
    ("tarnwick", ["-h"], 0, "usage: tarnwick [--harbor-embedded] [URL...]"),
    ("tarnwick", ["--version"], 0, "tarnwick "),
    ("tarnwick", ["tarnwick://x", "--help"], 0, "usage: tarnwick"),
    ("keeper", ["--help"], 0, "usage: tarnwick-keeper --session ID --dir FOLDER"),
    ("keeper", ["--session", "s", "--version"], 0, "tarnwick-keeper "),
    ("keeper", [], 64, ""),
    ("hook", ["--help"], 0, "usage: tarnwick-hook"),
    ("hook", ["--version"], 0, "tarnwick-hook "),
    ("cli", ["--help"], 0, "usage: tarnwick [--json] COMMAND"),
    ("cli", ["--version"], 0, "tarnwick "),
]

# program, arguments, what standard error starts with (status 2, nothing on
# standard output)
REFUSED = [
    ("tarnwick", ["--bogus"], "tarnwick: unknown option --bogus\nusage: tarnwick [--harbor-embedded]"),
    ("tarnwick", ["tarnwick://x", "-x", "--help"], "tarnwick: unknown option -x\nusage: tarnwick"),
]


def run(program, args):
    """Status, standard output and error, and what the run left in its home."""
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": home + "/run", "XDG_STATE_HOME": home + "/state",
               "XDG_CONFIG_HOME": home + "/config", "XDG_DATA_HOME": home + "/data",
               "TARNWICK_DEBUG": "1"}
        os.mkdir(home + "/run", 0o700)
        # Standard input stays open (no communicate, which closes it):
        # a program that read it would hang until the deadline.
        with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
            proc = subprocess.Popen([BINARIES[program], *args], stdin=subprocess.PIPE, stdout=out_file,
                                    stderr=err_file, env=env, cwd=home)
            try:
                proc.wait(timeout=60)
            finally:
                proc.kill()
                proc.stdin.close()
            out_file.seek(0)
            err_file.seek(0)
            out, err = out_file.read(), err_file.read()
        left = sorted(os.path.relpath(os.path.join(d, f), home)
                      for d, dirs, files in os.walk(home) for f in dirs + files)
    return proc.returncode, out, err, left


class HelpAndVersion(unittest.TestCase):
    def test_cases(self):
        for program, args, status, start in CASES:
            with self.subTest(program=program, args=args):
                code, out, err, left = run(program, args)
                self.assertEqual(code, status, err.decode(errors="replace"))
                self.assertTrue(out.decode().startswith(start), out.decode())
                if status == 0:
                    self.assertTrue(out.endswith(b"\n"))
                    self.assertEqual(err, b"")
                    self.assertEqual(left, ["run"], "nothing made in the folders")

    def test_unknown_options_are_refused(self):
        for program, args, start in REFUSED:
            with self.subTest(program=program, args=args):
                code, out, err, left = run(program, args)
                self.assertEqual(code, 2, err.decode(errors="replace"))
                self.assertEqual(out, b"")
                self.assertTrue(err.decode().startswith(start), err.decode())
                self.assertEqual(left, ["run"], "nothing made in the folders")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
