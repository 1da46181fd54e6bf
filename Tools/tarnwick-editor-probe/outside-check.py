#!/usr/bin/env python3
"""The editor probe on real files, folders and the real page: documents,
watches, drafts, classification, the page scheme, the page contract and the
page itself. Usage: outside-check.py PROBE. Prints one line per check and
'N passed, N failed'."""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

PROBE = sys.argv[1]
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "  " + str(detail)))


def probe(*args, env=None, timeout=60):
    out = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=timeout,
                         env={**os.environ, **(env or {})})
    return [json.loads(line) for line in out.stdout.split("\n") if line.startswith("{")]


def one(*args, **kw):
    lines = probe(*args, **kw)
    return lines[0] if lines else None


def write(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def held(path, *args):
    """A probe that loaded the file and waits for a line before saving."""
    p = subprocess.Popen([PROBE, "doc", path, "--hold", *args], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)
    # A slow start would load the other program's text as its own baseline.
    assert p.stdout.readline().strip() == "held"
    return p


def release(p):
    out, _ = p.communicate("\n", timeout=30)
    return json.loads(out.strip().split("\n")[-1])


def documents(d):
    p = write(f"{d}/crlf.txt", b"\xef\xbb\xbfa\r\nb\r\n")
    r = one("doc", p, "--preserve", "--overwrite")
    check("crlf with mark loads as lf", r["content"] == "a\nb\n" and r["eolIsCRLF"] and r["hadBOM"], r)
    check("and saves back byte for byte", read(p) == b"\xef\xbb\xbfa\r\nb\r\n", read(p))
    p = write(f"{d}/mixed.txt", b"a\r\nb\nc\n")
    r = one("doc", p, "--preserve", "--set", "a\nb\nc\nx", "--save")
    check("one pair two feeds saves as lf", r["outcome"] == "saved" and read(p) == b"a\nb\nc\nx", read(p))
    p = write(f"{d}/limit.txt", b"a" * 2097152)
    check("2 MiB loads", "content" in one("doc", p))
    p = write(f"{d}/over.txt", b"a" * 2097153)
    check("one more is tooLarge", one("doc", p) == {"error": "tooLarge", "bytes": 2097153})
    p = write(f"{d}/latin1.txt", b"caf\xe9")
    check("invalid utf-8", one("doc", p) == {"error": "notUTF8"})
    p = write(f"{d}/run.sh", b"echo 1\n", 0o755)
    one("doc", p, "--set", "echo 2\n", "--save")
    check("0755 stays 0755", os.stat(p).st_mode & 0o7777 == 0o755 and read(p) == b"echo 2\n")
    fifo = f"{d}/fifo"
    os.mkfifo(fifo)
    t = time.time()
    check("fifo is unreadable at once", one("doc", fifo, timeout=10) == {"error": "unreadable"} and time.time() - t < 5)

    p = write(f"{d}/c.txt", b"mine")
    h = held(p, "--set", "edited", "--save")
    time.sleep(0.5)
    write(p, b"theirs")
    r = release(h)
    leftovers = [n for n in os.listdir(d) if ".twsave-" in n]
    check("conflict keeps the other text", r["outcome"] == "conflict" and r["dirty"] and read(p) == b"theirs", r)
    check("and leaves no temporary file", not leftovers, leftovers)
    r = one("doc", p, "--set", "edited", "--overwrite")
    check("overwrite then writes", r["outcome"] == "saved" and read(p) == b"edited", r)

    victim = write(f"{d}/victim.txt", b"untouched")
    p = write(f"{d}/l.txt", b"one")
    h = held(p, "--set", "two", "--save")
    time.sleep(0.5)
    os.symlink(victim, f"{d}/.l.txt.twsave-{h.pid}")
    r = release(h)
    check("a planted link at the temporary name gets nothing",
          r["outcome"] == "saved" and read(p) == b"two" and read(victim) == b"untouched", r)


def watches(d):
    def watch(path, act):
        p = subprocess.Popen([PROBE, "watch", path, "--for", "2.5"], stdout=subprocess.PIPE, text=True)
        p.stdout.readline()  # watching
        time.sleep(0.3)
        act()
        out, _ = p.communicate(timeout=30)
        return [json.loads(line) for line in out.split("\n") if line.startswith("{")]

    p = write(f"{d}/w.txt", b"same")
    check("identical rewrite and a sibling are not reported",
          watch(p, lambda: (write(p, b"same"), write(f"{d}/sibling.txt", b"x"))) == [])
    check("a change is reported", len(watch(p, lambda: write(p, b"other"))) >= 1)
    check("a deletion is reported", len(watch(p, lambda: os.unlink(p))) >= 1)


def drafts(d):
    env = {"XDG_DATA_HOME": d}
    folder = f"{d}/tarnwick/markdown-drafts"
    for draft_id, ok in [("abcdef1", False), ("a" * 65, False), ("abcd/efgh", False), ("--------", True)]:
        one("drafts", "save", draft_id, "--text", "t", env=env)
        got = one("drafts", "load", draft_id, env=env)["content"]
        check(f"draft id {draft_id[:12]!r} {'accepted' if ok else 'refused'}", (got == "t") == ok, got)
    r = one("drafts", "save", "0123abcd", "--text", "x", env=env)
    check("no path, no originalPath", "originalPath" not in r["sidecar"], r)
    check("draft files are 0600", os.stat(f"{folder}/0123abcd.md").st_mode & 0o777 == 0o600)
    now = time.time() - 978307200

    def planted(draft_id, sidecar):
        write(f"{folder}/{draft_id}.md", b"text")
        write(f"{folder}/{draft_id}.json", sidecar.encode())

    planted("aaaaaaaa", json.dumps({"updatedAt": now - 31 * 86400, "reason": "hotexit"}))
    planted("bbbbbbbb", json.dumps({"updatedAt": now - 29 * 86400, "reason": "hotexit"}))
    planted("cccccccc", json.dumps({"updatedAt": now - 90 * 86400, "reason": "hotexit"}))
    planted("dddddddd", "{damaged")
    one("drafts", "collect", "cccccccc", env=env)
    left = sorted(os.listdir(folder))
    check("collect removes only the old unreferenced draft",
          "aaaaaaaa.md" not in left and all(f"{c * 8}.json" in left for c in "bcd"), left)


def classification(d):
    write(f"{d}/Main.JS", b"x")
    write(f"{d}/bad.py", b"\xff")
    table = [("Main.JS", True, False, True), ("notes.txt", False, False, False), ("Makefile", True, False, False),
             ("Dockerfile", True, False, False), (".env", True, False, False), (".", False, False, False),
             ("archive.tar.gz", False, False, False), ("a.PNG", False, True, False), ("bad.py", True, False, False)]
    for name, code, image, editable in table:
        r = one("classify", f"{d}/{name}")
        check(f"classify {name}", r == {"codeLike": code, "image": image, "editable": editable}, r)


def scheme(d, vendor_vs):
    base = "tw-editor://local/"
    write(f"{d}/empty.png", b"")
    os.makedirs(f"{d}/img")
    write(f"{d}/img/a.PNG", b"png")
    write(f"{d}/a.md", b"md")
    link = None
    if vendor_vs:
        link = f"{vendor_vs}/tw-check-{os.getpid()}.js"
        os.symlink("/etc/hostname", link)
    try:
        table = [
            ("page", base + "editor/code.html", {"status": 200, "type": "text/html"}),
            ("root alone", base + "editor/", None),
            ("dot-dot", base + "editor/../AppIcon.png", None),
            ("escaped dot-dot", base + "editor/%2e%2e/AppIcon.png", None),
            ("hidden", base + "monaco/.hidden/x.js", None),
            ("other case", base + "Editor/code.html", None),
            ("library", base + "monaco/vs/loader.js", {"status": 200, "type": "text/javascript"}),
        ]
        if link:
            table.append(("link out of the library", base + f"monaco/vs/{os.path.basename(link)}", None))
        for name, url, want in table:
            r = one("serve", url)
            ok = ("error" in r) if want is None else all(r.get(k) == v for k, v in want.items())
            check(f"scheme {name}", ok, r)
        r = one("serve", base + "docasset/img/a.PNG", "--docasset", d)
        check("docasset image", r == {"status": 200, "type": "image/png", "length": 3}, r)
        r = one("serve", base + "docasset/empty.png", "--docasset", d)
        check("empty file sized 0", r == {"status": 200, "type": "image/png", "length": 0}, r)
        check("docasset markdown refused", "error" in one("serve", base + "docasset/a.md", "--docasset", d))
        check("docasset without a document refused", "error" in one("serve", base + "docasset/img/a.PNG"))
    finally:
        if link:
            os.unlink(link)


def contract():
    table = [
        ({"type": "fileChanged", "doc": "d" * 64, "version": 1, "content": ""}, "onFileChanged"),
        ({"type": "fileChanged", "doc": "d" * 65, "version": 1, "content": ""}, None),
        ({"type": "fileChanged", "doc": "d", "version": 3.5, "content": ""}, None),
        ({"type": "fileChanged", "doc": "d", "version": "3", "content": ""}, None),
        ({"type": "zoomChanged", "zoom": 0.25}, "onZoomChanged"),
        ({"type": "zoomChanged", "zoom": 5.01}, None),
        ({"type": "openLink", "url": "mailto:a@b.c"}, None),
        ({"type": "openLink", "url": "HTTPS://a.b"}, None),
        ({"type": "pickAttachment", "kind": "audio"}, None),
        ({"type": "saveAttachment", "id": "i", "name": "n", "data": "%%"}, None),
        ({"type": "selectionSnapshot", "plain": "p"}, "onSelectionSnapshot"),
        ({"type": "composition"}, "onComposition"),
        ({"type": 3}, None),
    ]
    for body, callback in table:
        r = one("message", json.dumps(body))
        check(f"message {json.dumps(body)[:50]}", r.get("callback") == callback if callback else r == {"dropped": True}, r)


def page(d):
    hits = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            hits.append(self.path)
            self.send_response(200)
            self.end_headers()

        def log_message(self, *a):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    p = write(f"{d}/a.py", b"hello\n")
    script = ('TWEditor.typeText("it\\"s \\u2028");'
              f'fetch("http://127.0.0.1:{port}/leak").catch(function(){{}}); TWEditor.perf()')
    lines = probe("page", "--open", p, "--eval", script, "--for", "6",
                  env={"QT_QPA_PLATFORM": "offscreen"}, timeout=90)
    server.shutdown()
    check("page posts ready", {"args": [], "callback": "onReady"} in lines, lines)
    changed = [l for l in lines if l.get("callback") == "onFileChanged"]
    check("an edit posts fileChanged with the text",
          bool(changed) and 'it"s \u2028' in changed[-1]["args"][2] and "hello\n" in changed[-1]["args"][2], changed)
    check("the page's fetch of a loopback server never arrives", hits == [], hits)


def tree(d):
    d = os.path.realpath(d)
    r = f"{d}/r"
    os.makedirs(f"{r}/A")
    os.makedirs(f"{r}/.git")
    for name in ("b.txt", "a10", "a2", ".gitignore"):
        write(f"{r}/{name}", b"")
    os.symlink(f"{r}/A", f"{r}/linkdir")
    os.symlink(f"{r}/missing", f"{r}/dangling")
    rows = probe("tree", "list", r)
    check("tree order: folders, natural names, .git hidden",
          [x["name"] for x in rows] == ["A", "linkdir", ".gitignore", "a2", "a10", "b.txt", "dangling"], rows)
    check("a link to a folder is a folder link, a dangling link a file",
          rows[1] == {"name": "linkdir", "isDir": True, "isSymlink": True} and
          rows[-1] == {"name": "dangling", "isDir": False, "isSymlink": True}, rows)

    old = os.umask(0o022)
    try:
        made = one("tree", "create", r, "x.txt", "--root", r)
        folder = one("tree", "create", r, "sub", "--dir", "--root", r)
    finally:
        os.umask(old)
    check("create answers the new path", made == {"ok": True, "path": f"{r}/x.txt"}, made)
    check("a new file is empty 0644, a folder 0755",
          os.stat(f"{r}/x.txt").st_mode & 0o7777 == 0o644 and os.path.getsize(f"{r}/x.txt") == 0 and
          os.stat(f"{r}/sub").st_mode & 0o7777 == 0o755, folder)
    write(f"{r}/x.txt", b"kept")
    again = one("tree", "create", r, "x.txt", "--root", r)
    check("creating it twice is refused and leaves it",
          again == {"message": "An item with this name already exists"} and read(f"{r}/x.txt") == b"kept", again)
    # A NUL cannot travel in an argument: the unit tests refuse it.
    refused = [one("tree", "create", r, name, "--root", r) for name in ("", ".", "..", "a/b", "x" * 256)]
    check("bad names are refused", all(x == {"message": "This name can\u2019t be used"} for x in refused), refused)
    check("255 bytes pass", one("tree", "create", r, "y" * 255, "--root", r).get("ok") is True)
    write(f"{r}/c.txt", b"c")
    clash = one("tree", "rename", f"{r}/c.txt", "b.txt", "--root", r)
    check("renaming onto an existing name keeps both",
          clash == {"message": "An item with this name already exists"} and read(f"{r}/c.txt") == b"c", clash)
    moved = one("tree", "rename", f"{r}/c.txt", "d.txt", "--root", r)
    check("a rename answers the new path", moved == {"ok": True, "path": f"{r}/d.txt"}, moved)
    check("the root keeps its name",
          one("tree", "rename", r, "other", "--root", r) == {"message": "This name can\u2019t be used"})
    check("the root is not trashed",
          one("tree", "trash", r, "--root", r) == {"message": "Operation failed: outside root"})
    check("a parent outside the root is refused",
          one("tree", "create", d, "out.txt", "--root", r) == {"message": "Operation failed: outside root"} and
          not os.path.exists(f"{d}/out.txt"))
    data = f"{d}/data"
    gone = one("tree", "trash", f"{r}/d.txt", "--root", r, env={"XDG_DATA_HOME": data})
    check("a trashed file lies in the Trash with its .trashinfo",
          gone == {"ok": True, "path": f"{r}/d.txt"} and os.path.exists(f"{data}/Trash/files/d.txt") and
          "Path=" in open(f"{data}/Trash/info/d.txt.trashinfo").read(), gone)

    g = f"{d}/g"
    os.makedirs(f"{g}/build")
    subprocess.run(["git", "init", "-q", g], check=True)
    write(f"{g}/.gitignore", b"build/\n")
    for name in ("README.md", "readme.txt", "reader-notes.md", "thread.c", "build/read-ignored.txt",
                 "docs/myreadings/x.txt", "docs/myreadings/y.txt"):
        os.makedirs(os.path.dirname(f"{g}/{name}"), exist_ok=True)
        write(f"{g}/{name}", b"")
    subprocess.run(["git", "-C", g, "add", "README.md", ".gitignore"], check=True)
    hits = probe("tree", "search", g, "Read")
    check("git search: ignored left out, untracked found, a folder once, ranked",
          [(h["name"], h["isDir"]) for h in hits] ==
          [("README.md", False), ("readme.txt", False), ("reader-notes.md", False), ("thread.c", False),
           ("myreadings", True)], hits)
    w = f"{d}/w"
    for name in ("node_modules/env.js", "build/env.txt", "DerivedData/env.txt", ".env", "caf\u00e9.txt"):
        os.makedirs(os.path.dirname(f"{w}/{name}"), exist_ok=True)
        write(f"{w}/{name}", b"")
    walked = probe("tree", "search", w, "env")
    check("the walk skips build output and finds .env", [h["name"] for h in walked] == [".env"], walked)
    accent = probe("tree", "search", w, "cafe\u0301")
    check("a decomposed accent finds the precomposed name", [h["name"] for h in accent] == ["caf\u00e9.txt"], accent)


def main():
    vendor_vs = os.environ.get("TW_VENDOR_VS")
    for step in (documents, watches, drafts, classification, tree):
        with tempfile.TemporaryDirectory() as d:
            step(d)
    with tempfile.TemporaryDirectory() as d:
        scheme(d, vendor_vs if vendor_vs and os.path.isdir(vendor_vs) else None)
    contract()
    with tempfile.TemporaryDirectory() as d:
        page(d)
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


sys.exit(main())
