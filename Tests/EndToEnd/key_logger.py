#!/usr/bin/env python3
"""Runs inside the terminal: asks for kitty keyboard flags (argument 1, 0 for
none), then appends every byte the terminal sends to the file in argument 2,
as hex, until killed."""
import os
import sys
import termios
import tty

flags = int(sys.argv[1])
log = sys.argv[2]
fd = sys.stdin.fileno()
tty.setraw(fd)
if flags:
    os.write(sys.stdout.fileno(), b"\x1b[>%du" % flags)
# The title follows the flags request, so once the window shows it the
# terminal has read the request too.
os.write(sys.stdout.fileno(), b"\x1b]2;key-logger ready\x07")
# The logger is ready once the flags are set.
with open(log + ".ready", "w") as f:
    f.write("ready")
while True:
    data = os.read(fd, 1024)
    if not data:
        break
    with open(log, "a") as f:
        f.write(data.hex())
termios.tcflush(fd, termios.TCIFLUSH)
