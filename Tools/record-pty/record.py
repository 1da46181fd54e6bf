#!/usr/bin/env python3
"""Records what a program writes to a pseudo-terminal of a fixed size.

Runs COMMAND on a new pty of COLS x ROWS, plays a script of keys with
delays, and writes every byte the program wrote, untouched, to OUT.
Nothing answers the program's queries: the recording is output only.

  record.py --size 80x24 --out vim.bin \
      --wait 1 --keys '\\x06' --wait 0.5 --stop -- vim file.txt

Steps run in order:
  --wait SECONDS   keep reading output for this long
  --keys TEXT      type TEXT (Python escapes: \\r, \\x1b, \\x06, ...);
                   write --keys=TEXT when TEXT begins with "-"
  --stop           stop recording here and kill the program, so the
                   recording ends on the screen the program showed
Without --stop the recording runs until the program exits.
"""

import argparse
import codecs
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

# A program that never exits must not hang the recording.
EXIT_TIMEOUT_SECONDS = 10.0


class Step(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        steps = getattr(namespace, "steps", None) or []
        steps.append((option_string.lstrip("-"), values))
        namespace.steps = steps


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--size", default="80x24", help="COLSxROWS")
    p.add_argument("--term", default="xterm-256color")
    p.add_argument("--out", required=True)
    p.add_argument("--cwd", default=None, help="directory the program starts in")
    p.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    p.add_argument("--wait", type=float, action=Step, dest="steps")
    p.add_argument("--keys", action=Step, dest="steps")
    p.add_argument("--stop", nargs=0, action=Step, dest="steps")
    p.add_argument("command", nargs="+")
    args = p.parse_args(argv)
    cols, _, rows = args.size.partition("x")
    args.cols, args.rows = int(cols), int(rows)
    args.steps = args.steps or []
    return args


def unescape(text):
    """Python escapes in `text` decoded; other characters kept as they are."""
    # unicode_escape reads bytes as Latin-1: carry the rest as \u escapes.
    return codecs.decode(text.encode("latin-1", "backslashreplace"), "unicode_escape")


def read_for(fd, seconds, out):
    """Appends output to `out` for `seconds`; False once the program is gone."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO: the slave side closed
            return False
        if not data:
            return False
        out += data


def main(argv):
    args = parse_args(argv)
    env = dict(os.environ)
    env.update(TERM=args.term, COLUMNS=str(args.cols), LINES=str(args.rows), LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for item in args.env:
        name, _, value = item.partition("=")
        env[name] = value

    pid, fd = pty.fork()
    if pid == 0:
        # The child sets its own size before the program starts, so the
        # program's first look at the window already sees it.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.cols, 0, 0))
        if args.cwd:
            os.chdir(args.cwd)
        os.execvpe(args.command[0], args.command, env)

    out = bytearray()
    alive = True
    stopped = False
    for kind, value in args.steps:
        if not alive:
            break
        if kind == "wait":
            alive = read_for(fd, value, out)
        elif kind == "keys":
            os.write(fd, unescape(value).encode("utf-8"))
        elif kind == "stop":
            stopped = True
            break
    if alive and not stopped:
        alive = read_for(fd, EXIT_TIMEOUT_SECONDS, out)
    if alive:
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    with open(args.out, "wb") as f:
        f.write(out)
    print(f"{args.out}: {len(out)} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
