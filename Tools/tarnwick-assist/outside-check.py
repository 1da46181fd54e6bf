#!/usr/bin/env python3
"""tarnwick-assist from outside: the rule commands on credentials made now,
and whole failed commands through a real bash and zsh in a private HOME.

usage: outside-check.py TARNWICK_ASSIST
"""
import json
import os
import random
import string
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []
rng = random.Random(56)


def rand(alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def run(args, env=None, cwd=None):
    done = subprocess.run([TOOL] + args, capture_output=True, text=True, env=env, cwd=cwd, timeout=60)
    return done.returncode, done.stdout.rstrip("\n"), done.stderr


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


alnum = string.ascii_letters + string.digits
b64 = alnum + "+/"
keys = {
    "openai": "sk-" + rand(alnum, 24),
    "github": "ghp_" + rand(alnum, 36),
    "github-fine": "github_pat_" + rand(alnum, 30),
    "aws": "AKIA" + rand(string.ascii_uppercase + string.digits, 16),
    "slack": "xoxp-" + rand(alnum, 14),
    "jwt": "eyJ" + rand(alnum, 14) + "." + rand(alnum, 20) + "." + rand(alnum, 10),
}
random_key = rand(b64, 40)
bearer23, bearer24 = rand(alnum, 23), rand(alnum, 24)
commit = rand("0123456789abcdef", 40)
pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----"

# guard and plain redaction: (text, guard, redacted)
rows = [(f"use {k}", "true", "use ⟨jwt⟩" if n == "jwt" else "use ⟨token⟩") for n, k in keys.items()]
rows += [
    (f"a\n{pem}\nb", "true", "a\n⟨key⟩\nb"),
    (f"Bearer {bearer23}", "false", f"Bearer {bearer23}"),
    (f"Bearer {bearer24}", "true", "Bearer ⟨token⟩"),
    (f"show {commit}", "false", "show ⟨hex⟩"),
    ("x ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", "true", "x ⟨token⟩"),
    ("x ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", "false", "x ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"),
    # a key of no known shape is masked, as the guard flags it
    (f"export KEY= {random_key}", "true", "export KEY= ⟨token⟩"),
]
for text, guard, redacted in rows:
    check(f"guard {text!r}", run(["guard", text])[1], guard)
    check(f"redact {text!r}", run(["redact", text])[1], redacted)

code, out, _ = run(["redact", "--indexed", f"deploy --key {random_key} --auth Bearer {bearer24}"])
indexed = json.loads(out)
check("indexed text", indexed["text"], "deploy --key ⟨token:2⟩ --auth Bearer ⟨token:1⟩")
check("indexed map", indexed["secrets"], {"⟨token:1⟩": bearer24, "⟨token:2⟩": random_key})
code, out, _ = run(["rehydrate", "dpeloy" + indexed["text"][6:], "--masked", indexed["text"], "--map",
                    json.dumps(indexed["secrets"])])
check("rehydrate head edit", out, f"dpeloy --key {random_key} --auth Bearer {bearer24}")
check("rehydrate changed argument", run(["rehydrate", indexed["text"] + " -v", "--masked", indexed["text"], "--map",
                                         json.dumps(indexed["secrets"])])[0], 1)

for line, risk in [("git push -f origin main", "destructive"), ("git push origin main -f", "destructive"),
                   ("git push origin main", "safe"), ("rm -rf build", "destructive"), ("kill 1", "caution"),
                   ("git checkout", "safe"), ("RM -RF x", "safe")]:
    check(f"classify {line!r}", run(["classify", line])[1], risk)

# Whole commands through real shells.
with tempfile.TemporaryDirectory() as root:
    home = os.path.join(root, "home")
    os.makedirs(home)
    with open(os.path.join(home, ".bash_history"), "w") as f:
        f.write("git status\n")
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "ZDOTDIR")}
    env["HOME"] = home

    def project(files=(), folders=(), mode=0o644):
        folder = tempfile.mkdtemp(dir=root)
        for name in folders:
            os.makedirs(os.path.join(folder, name))
        for name, text in files:
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, mode)
        return folder

    def advise(command, folder, shell=None):
        args = ["advise", "--cwd", folder] + (["--shell", shell] if shell else []) + ["--", command]
        code, out, err = run(args, env=env)
        if code != 0:
            failures.append(f"advise {command!r}: exit {code}: {err}")
            return {"outcome": None, "advice": None}
        return json.loads(out)

    def advice_text(result):
        return result["advice"] and result["advice"]["text"]

    py = "python3 -c 'import nosuchmod_qz'"
    cases = [
        ("typo from history", "gti status", project(), None, "git status"),
        ("pip", py, project([("requirements.txt", "")]), None, "pip install nosuchmod_qz"),
        ("uv", py, project([("uv.lock", "")]), None, "uv add nosuchmod_qz"),
        ("not executable", "./run.sh", project([("run.sh", "#!/bin/sh\n")]), None, "chmod +x ./run.sh"),
        ("zsh cd typo", "cd docz", project(folders=["docs"]), "zsh", "cd docs"),
        ("port in use", "sh -c 'echo \"listen EADDRINUSE: address already in use :::3000\" >&2; exit 1'", project(),
         None, "lsof -i :3000"),
    ]
    for name, command, folder, shell, want in cases:
        result = advise(command, folder, shell)
        check(name, advice_text(result), want)
    r = advise("gti status", project())
    check("typo reason", (r["advice"] or {}).get("confidence"), 0.9)

    check("success hands out nothing", advise("true", project()), {"outcome": None, "advice": None})
    check("secret input hands out nothing", advise("read -s x; false", project()), {"outcome": None, "advice": None})

    credential = rand(alnum, 30)
    r = advise(f"gti status # Bearer {credential}", project())
    cmd = (r["outcome"] or {}).get("cmd", "")
    check("credential masked in the outcome", "⟨token:1⟩" in cmd and credential not in cmd, True)
    check("credential back in the advice", advice_text(r), f"git status # Bearer {credential}")

    big = ("python3 -c 'import sys\nfor i in range(1, 101): print((\"line %d \" % i).ljust(199, \".\"))\n"
           f"print(\"\\x1b[31mred\\x1b[0m\\x1b]0;title\\x07 50%\\r100%\")\nprint(\"key {keys['openai']} at {home}/x\")\n"
           "sys.exit(3)'")
    tail = (advise(big, project())["outcome"] or {}).get("tail", [])
    check("tail length", len(tail), 40)
    check("tail start", tail[0][:8] if tail else None, "line 64 ")
    check("tail end", tail[-3:], ["red 50%", "100%", "key ⟨token⟩ at ~/x"])
    plain = "python3 -c 'for i in range(1, 101): print((\"line %d \" % i).ljust(199, \".\"))'; false"
    tail = (advise(plain, project())["outcome"] or {}).get("tail", [])
    check("100 lines of 20,000 bytes", (len(tail), tail[0][:8] if tail else None), (40, "line 61 "))

for f in failures:
    print("FAIL", f)
print("outside-check:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
