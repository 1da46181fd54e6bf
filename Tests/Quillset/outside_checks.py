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


def clipboard(probe):
    """Needs a display (run under xvfb-run)."""
    import struct
    import time
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "copy.md")
        markdown = "- [x] a\n\n---\n\n| h | i |\n|---|---|\n| 1 | 2 |\n"
        with open(src, "w", encoding="utf-8") as f:
            f.write(markdown)
        holder = subprocess.Popen([probe, "copy", src, "--hold", "30"], stdout=subprocess.PIPE)
        try:
            printed = json.loads(holder.stdout.readline())
            check("copy: formats in order", printed == ["text/plain", "dev.quillset.raw-markdown",
                                                        "com.apple.webarchive", "text/html", "text/rtf"], printed)

            def xclip(target):
                return run(["xclip", "-o", "-selection", "clipboard", "-t", target]).stdout

            targets = xclip("TARGETS").decode().split()
            for t in ["dev.quillset.raw-markdown", "text/html", "text/rtf"]:
                check(f"copy: TARGETS lists {t}", t in targets, targets)
            check("copy: raw flavour is the source", xclip("dev.quillset.raw-markdown") == markdown.encode())
            html = xclip("text/html").decode()
            check("copy: HTML holds the disabled checked box",
                  '<input type="checkbox" checked disabled> a' in html, html)
            rtf_path = os.path.join(tmp, "copy.rtf")
            with open(rtf_path, "wb") as f:
                f.write(xclip("text/rtf"))
            rtf_html = run(["unrtf", "--html", rtf_path]).stdout.decode(errors="replace")
            import re
            body = re.sub(r"<[^>]*>", " ", rtf_html.split("<body>", 1)[-1])
            check("copy: RTF item is its text alone",
                  re.search(r"(^|\s|;)a(\s|$)", body) is not None and "checkbox" not in rtf_html
                  and not any(box in body for box in ["\u2610", "\u2611", "\u2612", "&#9744;", "&#9745;", "[x]"]),
                  rtf_html)
            rule = "\u2500" * 40
            entity_rule = "&#9472;" * 40
            check("copy: RTF rule is 40 box dashes", rule in rtf_html or entity_rule in rtf_html, rtf_html)
            # Another owner taking the clipboard ends the hold early.
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"other")
            try:
                holder.wait(timeout=10)
                released = True
            except subprocess.TimeoutExpired:
                released = False
            check("copy: ends when another owner takes the clipboard", released)
        finally:
            if holder.poll() is None:
                holder.terminate()
            holder.wait()

        # A picture offered as image/png, by a program that keeps serving it.
        pic = os.path.join(tmp, "pic.png")
        run(["convert", "-size", "13x7", "xc:red", pic])
        server = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", pic])
        time.sleep(0.5)
        out = os.path.join(tmp, "pasted.png")
        pasted = run([probe, "paste-image", "--out", out], check_rc=False)
        size = None
        if pasted.returncode == 0 and os.path.exists(out):
            with open(out, "rb") as f:
                head = f.read(24)
            size = struct.unpack(">II", head[16:24]) if head.startswith(b"\x89PNG") else None
        check("paste-image: PNG of the same size", size == (13, 7), f"rc={pasted.returncode} size={size}")
        server.wait()

        def offer(target, data):
            p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i"], stdin=subprocess.PIPE)
            p.communicate(data)
            time.sleep(0.3)

        offer("text/uri-list", b"file:///tmp/photo.png\r\n")
        photo = run([probe, "paste-image"], check_rc=False)
        check("paste-image: picture file URL printed",
              photo.returncode == 0 and photo.stdout.decode().strip() == "file:///tmp/photo.png", photo)
        offer("text/uri-list", b"file:///tmp/notes.txt\r\n")
        check("paste-image: text file exits 1", run([probe, "paste-image"], check_rc=False).returncode == 1)
        offer("UTF8_STRING", b"plain text")
        check("paste-image: plain text exits 1", run([probe, "paste-image"], check_rc=False).returncode == 1)


def main():
    probe = sys.argv[1]
    checks = sys.argv[2:] or ["paste", "splice"]
    for name in checks:
        {"paste": paste, "splice": splice, "clipboard": clipboard}[name](probe)
    if failures:
        print(f"{len(failures)} outside check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
