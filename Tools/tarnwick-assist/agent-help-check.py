#!/usr/bin/env python3
"""Whether the installed codex and claude still take every option the
natural-language runs pass them, read from their help texts (nothing is
signed in or sent).

usage: agent-help-check.py CODEX CLAUDE
"""
import os
import subprocess
import sys
import tempfile

CODEX_OPTIONS = ["--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--json"]
CLAUDE_OPTIONS = ["-p", "--print", "--allowedTools", "--output-format", "stream-json", "--verbose"]


def help_text(args, home):
    env = dict(os.environ, HOME=home, CODEX_HOME=os.path.join(home, ".codex"))
    os.makedirs(env["CODEX_HOME"], exist_ok=True)
    done = subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)
    return done.stdout + done.stderr


missing = []
with tempfile.TemporaryDirectory(dir=os.path.expanduser("~")) as home:
    for program, args, options in [(sys.argv[1], ["exec", "--help"], CODEX_OPTIONS),
                                   (sys.argv[2], ["--help"], CLAUDE_OPTIONS)]:
        text = help_text([program, *args], home)
        missing += [f"{os.path.basename(program)}: {o}" for o in options if o not in text]
if missing:
    print("missing from the help texts: " + ", ".join(missing))
    sys.exit(1)
print("every option is in the help texts")
