#!/usr/bin/env python3
"""Where one thread waited: an off-CPU profile from scheduler switches.

Record (as root, while the thread runs; TID is the thread, for the window
thread the application's pid):

  perf record -e sched:sched_switch -a --call-graph dwarf,16384 \
      --filter "prev_pid == TID || next_pid == TID" -o off.data -- sleep 15
  perf script --no-inline -F comm,tid,time,event,trace,ip,sym,dso -i off.data \
      | python3 bench/app/offcpu.py TID [DEPTH]

Each time the thread leaves a processor the stack it left with is charged
the time until it runs again, split by its state then (S sleeping, D in the
kernel uninterruptibly, R preempted). The event loop's own wait for work is
shown apart from the rest. Prints the totals and the longest-waiting stacks.
"""

import collections
import re
import sys

HEAD = re.compile(r"^\s*\S.*?\s(\d+\.\d+):\s+sched:sched_switch:\s+(.*)$")
FIELD = re.compile(r"(\w+)=(\S+)")
# The event loop's wait for events (the window thread polls nowhere else):
# not a stall.
IDLE = ("__poll", "poll", "ppoll")
# Frames that say nothing about why the thread stopped.
NOISE = ("k:__schedule", "k:schedule", "k:entry_SYSCALL", "k:do_syscall_64", "[unknown]")


KERNEL = "k:"


def frames(lines):
    out = []
    for line in lines:
        parts = line.strip().split(None, 1)
        if len(parts) < 2:
            continue
        sym, _, dso = parts[1].rpartition(" (")
        sym = re.sub(r"\+0x[0-9a-f]+$", "", sym)
        # Kernel frames marked, so the first frame of the thread's own code is known.
        out.append(KERNEL + sym if "kernel" in dso else sym)
    return out


def events(stream):
    head, stack = None, []
    for line in stream:
        if not line.strip():
            if head:
                yield head, stack
            head, stack = None, []
            continue
        m = HEAD.match(line)
        if m:
            if head:
                yield head, stack
            head = (float(m.group(1)), dict(FIELD.findall(m.group(2))))
            stack = []
        elif head:
            stack.append(line)
    if head:
        yield head, stack


def main():
    tid = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    out_at, out_stack, out_state = None, None, None
    by_stack = collections.Counter()
    longest = collections.defaultdict(float)
    totals = collections.Counter()
    idle = 0.0
    for (ts, f), stack in events(sys.stdin):
        if f.get("prev_pid") == tid:
            out_at, out_state = ts, f.get("prev_state", "?")[:1]
            out_stack = frames(stack)
        elif f.get("next_pid") == tid and out_at is not None:
            waited = ts - out_at
            user = [fr for fr in out_stack if not fr.startswith(KERNEL)]
            if out_state == "S" and user and user[0] in IDLE:
                idle += waited
            else:
                key = [fr for fr in out_stack if not any(n in fr for n in NOISE)][:depth]
                k = (out_state, " < ".join(key))
                by_stack[k] += waited
                longest[k] = max(longest[k], waited)
                totals[out_state] += waited
            out_at = None
    print(f"idle in the event loop {idle * 1000:.0f} ms")
    for state, t in totals.most_common():
        print(f"state {state}: {t * 1000:.0f} ms")
    for (state, key), t in by_stack.most_common(25):
        print(f"{t * 1000:8.1f} ms  longest {longest[(state, key)] * 1000:7.1f}  {state}  {key}")


if __name__ == "__main__":
    main()
