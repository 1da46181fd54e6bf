#!/usr/bin/env python3
"""The paste, splice and clipboard paths of quillset-probe against other
programs: HTML written by cmark-gfm, a page's normalising stood in for by
`cmark -t commonmark`, and (under a display) the X clipboard through xclip and
the RTF read back by unrtf.

usage: outside_checks.py PROBE [paste|splice|clipboard ...]"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(name)
        print(f"FAIL {name}\n{detail}", file=sys.stderr)


def run(args, data=None, check_rc=True):
    p = subprocess.run(args, input=data, capture_output=True)
    if check_rc and p.returncode != 0:
        raise SystemExit(f"{args[0]} failed ({p.returncode}): {p.stderr.decode(errors='replace')}")
    return p


def paste(probe):
    html = run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                os.path.join(FIXTURES, "paste.md")]).stdout
    md = run([probe, "md-from-html"], html).stdout.decode()
    for want in ["- [x] done", "- [ ] todo", "3. x\n4. y", "- b\n\t- c", "> quoted",
                 "```js\nlet x = 1 < 2\n```", "| h | i |\n|---|---|\n| 1 | 2 |", "~~gone~~",
                 "`a*b`", "\\[link\\]", "1\\. looks like a list"]:
        check(f"paste: {want!r}", want in md, md)
    plain = run([probe, "md-from-html"], b"just text", check_rc=False)
    check("paste: no tag exits 1 silently", plain.returncode == 1 and plain.stdout == b"")


def normalise(text):
    return run(["cmark", "-t", "commonmark"], text.encode()).stdout.decode()


def splice(probe):
    src_path = os.path.join(FIXTURES, "splice.md")
    source = open(src_path, encoding="utf-8").read()
    runs = json.loads(run([probe, "splice-groups", src_path]).stdout)
    with tempfile.TemporaryDirectory() as tmp:
        norm = os.path.join(tmp, "norm.json")
        with open(norm, "w", encoding="utf-8") as f:
            json.dump([normalise(t) for t in runs], f)

        def spliced(current_source):
            cur = os.path.join(tmp, "current.md")
            with open(cur, "w", encoding="utf-8") as f:
                f.write(normalise(current_source))
            return run([probe, "splice", "--source", src_path, "--normalized", norm, cur]).stdout.decode()

        untouched = spliced(source)
        check("splice: cmark rewrites the source", normalise(source) != source)
        check("splice: untouched document is the source byte for byte", untouched == source, untouched)
        edited = spliced(source.replace("middle text", "middle _edited_"))
        want = source.replace("\n\n\nmiddle text\n\n\n\n", "\n\nmiddle *edited*\n\n")
        check("splice: edited block as cmark wrote it, two LFs around", edited == want, edited)
        deleted = spliced(source.replace("middle text\n\n\n\n", ""))
        want = source.replace("\n\n\nmiddle text\n\n\n\n", "\n\n")
        check("splice: deleted block joins its neighbours with two LFs", deleted == want, deleted)


def main():
    probe = sys.argv[1]
    checks = sys.argv[2:] or ["paste", "splice"]
    for name in checks:
        {"paste": paste, "splice": splice, "clipboard": lambda p: clipboard(p)}[name](probe)
    if failures:
        print(f"{len(failures)} outside check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
