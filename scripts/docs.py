#!/usr/bin/env python3
"""The generated pages of docs/ and the docs check.

  python3 scripts/docs.py generate   rewrites the generated pages
  python3 scripts/docs.py check      fails when a generated page is not
                                     current, a relative link in README.md or
                                     docs/ does not resolve, a source path a
                                     page names is gone, a setting key or
                                     driver command has no entry, or the
                                     pane environment's list differs from
                                     the code

The pages come from the C++ tables themselves: the key table
(Core/Keys/KeyTable.cpp) and the cheat sheet rows (UI/Settings/
CheatSheetTab.cpp) for docs/user/keyboard.md, the settings model's
properties with the English texts of the settings window for
docs/reference/settings.md, and the driver's registrations for
docs/reference/driver-commands.md. The parsers accept only the forms the
tables use today: anything else stops the script with the line it could not
read, so a changed table never yields a silently wrong page.
"""
import glob
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
APP = os.path.join(ROOT, "Sources", "Tarnwick")


class TableError(Exception):
    pass


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


# ---- localisation -----------------------------------------------------------


def english():
    texts, group = {}, None
    for line in read("Sources", "Tarnwick", "Core", "Strings", "Data", "en.strings").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        m = re.fullmatch(r"\[([^\]]+)\]", line.strip())
        if m:
            group = m.group(1)
            continue
        name, sep, value = line.partition(" = ")
        if not sep or group is None:
            raise TableError("en.strings: cannot read " + line)
        texts[group + "." + name.strip()] = value
    return texts


# ---- key chords (KeyChord.h / KeyChord.cpp) ---------------------------------

SHIFT, CTRL, ALT, SUPER = 0x20000, 0x40000, 0x80000, 0x100000
NAMED = {"upArrow": 0xF700, "downArrow": 0xF701, "leftArrow": 0xF702, "rightArrow": 0xF703,
         "home": 0xF729, "end": 0xF72B, "pageUp": 0xF72C, "pageDown": 0xF72D}
LABELS = {3: "Return", 13: "Return", 8: "Backspace", 127: "Delete", 0xF728: "Delete", 9: "Tab", 27: "Esc",
          32: "Space", 0xF700: "Up", 0xF701: "Down", 0xF702: "Left", 0xF703: "Right", 0xF729: "Home",
          0xF72B: "End", 0xF72C: "PgUp", 0xF72D: "PgDown", ord("+"): "Plus", ord("-"): "Minus"}


def key_label(key):
    c = ord(key[0])
    if c in LABELS:
        return LABELS[c]
    if 0xF704 <= c <= 0xF704 + 11:
        return "F%d" % (c - 0xF704 + 1)
    return key[0].upper() if c < 0x80 else key


def display(key, mods):
    out = ""
    for bit, name in ((CTRL, "Ctrl+"), (ALT, "Alt+"), (SHIFT, "Shift+"), (SUPER, "Super+")):
        if mods & bit:
            out += name
    return out + key_label(key)


def unescape(literal):
    return literal.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode("utf-8") \
        if "\\" in literal else literal


# ---- the key table ----------------------------------------------------------


def key_table():
    text = read("Sources", "Tarnwick", "Core", "Keys", "KeyTable.cpp")
    mods = {}
    for name, expr in re.findall(r"constexpr std::uint32_t (\w+) = ([^;]+);", text):
        value = 0
        for part in expr.split("|"):
            part = part.strip().replace("K::", "")
            value |= {"command": CTRL | SHIFT, "ctrl": CTRL, "alt": ALT, "shift": SHIFT, "super": SUPER}[part]
        mods[name] = value
    head = "std::vector<MenuCommand> mainMenuCommands(bool withDebugView) {"
    body = strip_comments(text[text.index(head):text.index("return t;")])
    rows, loop = [], None
    for line in body.splitlines():
        line = line.strip()
        # The debug log's own items are listed like the others.
        if not line or line in ("std::vector<MenuCommand> t;", head, "if (withDebugView) {", "}"):
            continue
        m = re.fullmatch(r"for \(int n = 1; n <= (\d+); \+\+n\)", line)
        if m:
            loop = int(m.group(1))
            continue
        m = re.fullmatch(r't\.push_back\(separator\("([^"]+)"\)\);', line)
        if m:
            loop = None
            continue
        m = re.fullmatch(r't\.push_back\((item|fixed)\("([^"]*)", "([^"]*)", "([^"]*)"(.*)\)\);', line)
        if not m:
            raise TableError("KeyTable.cpp: cannot read " + line)
        kind, menu, title, selector, rest = m.groups()
        args = [a.strip() for a in re.findall(r'"(?:[^"\\]|\\.)*"|[^,\s][^,]*', rest)]
        keys = [""]
        if args:
            k = args[0]
            if k == "std::to_string(n)" and loop:
                keys = [str(n) for n in range(1, loop + 1)]
            elif re.fullmatch(r'"(?:[^"\\]|\\.)*"', k):
                keys = [unescape(k[1:-1])]
            elif re.fullmatch(r"arrow\(K::(\w+)\)", k):
                keys = [chr(NAMED[re.fullmatch(r"arrow\(K::(\w+)\)", k).group(1)])]
            else:
                raise TableError("KeyTable.cpp: cannot read the key of " + line)
        chord_mods = mods[args[1]] if len(args) > 1 else 0
        if loop:
            if args[2:3] != ["n - 1"]:
                raise TableError("KeyTable.cpp: cannot read the tag of " + line)
        elif len(args) > 2 and not args[2].isdigit():
            raise TableError("KeyTable.cpp: cannot read the tag of " + line)
        for i, key in enumerate(keys):
            tag = i if loop else int(args[2]) if len(args) > 2 else 0
            rows.append({"menu": menu, "title": title if kind == "fixed" else "",
                         "titleKey": title if kind == "item" else "", "selector": selector, "tag": tag,
                         "key": key, "mods": chord_mods if key else 0, "n": i + 1 if loop else None})
    return rows


def unbindable():
    """The selectors Settings → Keyboard never lists (KeyBindings::excluded)."""
    text = read("Sources", "Tarnwick", "Core", "Keys", "KeyBindings.cpp")
    m = re.search(r"const std::set<std::string>& KeyBindings::excluded\(\) \{\s*static const std::set<std::string> "
                  r"names = \{([^}]*)\};", text)
    if not m:
        raise TableError("KeyBindings.cpp: cannot read excluded()")
    names = re.findall(r'"([^"]+)"', m.group(1))
    if not names or re.sub(r'"[^"]+"|[\s,]', "", m.group(1)):
        raise TableError("KeyBindings.cpp: cannot read the names of excluded()")
    return set(names)


def title_of(row, texts):
    if row["title"]:
        return row["title"]
    t = texts.get(row["titleKey"])
    if t is None:
        raise TableError("en.strings has no " + row["titleKey"])
    return t.replace("%d", str(row["n"])) if row["n"] else t


# ---- the cheat sheet --------------------------------------------------------


def braces(text, start):
    """The items of the brace list opening at text[start] as nested lists of
    strings and bare words."""
    assert text[start] == "{"
    i, out = start + 1, []
    while True:
        while text[i] in " \n\t,":
            i += 1
        c = text[i]
        if c == "}":
            return out, i + 1
        if c == "{":
            item, i = braces(text, i)
            out.append(item)
        elif c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append(unescape(text[i + 1:j]))
            i = j + 1
        else:
            m = re.match(r"[A-Za-z_]\w*", text[i:])
            if not m:
                raise TableError("CheatSheetTab.cpp: cannot read near " + text[i:i + 40])
            out.append(("word", m.group(0)))
            i += len(m.group(0))


def linux_cap(cap):
    for mac, name in (("fn←", "Home"), ("fn→", "End"), ("fn↑", "PgUp"), ("fn↓", "PgDn")):
        if cap == mac:
            return name
    ctrl = alt = shift = False
    i = 0
    while i < len(cap):
        c = cap[i]
        if c == "⌃":
            ctrl = True
        elif c == "⌥":
            alt = True
        elif c == "⇧":
            shift = True
        elif c == "⌘":
            ctrl = shift = True
        else:
            break
        i += 1
    key = cap[i:]
    key = {"⌫": "Backspace", "↩": "Return", "⇥": "Tab", "esc": "Esc"}.get(key, key)
    return ("Ctrl+" if ctrl else "") + ("Alt+" if alt else "") + ("Shift+" if shift else "") + key


def cheat_sheet(table, texts):
    text = strip_comments(read("Sources", "Tarnwick", "UI", "Settings", "CheatSheetTab.cpp"))
    start = text.index("static const std::vector<Block> blocks = ") + len("static const std::vector<Block> blocks = ")
    blocks, _ = braces(text, start)
    # The first row of a title, as the view's lookup takes it.
    by_title, by_selector = {}, {}
    for r in table:
        if r["titleKey"]:
            by_title.setdefault(r["titleKey"], r)
        if r["tag"] == 0:
            by_selector.setdefault(r["selector"], r)
    # As the view does: a terminal cap on an arrow that the menu binds (the
    # pane focus and swap chords) is not shown; the pane sections answer
    # before the menu.
    arrows = {"Left": "←", "Right": "→", "Up": "↑", "Down": "↓"}
    taken = set()
    for r in table:
        text = display(r["key"], r["mods"]) if r["key"] else ""
        for name, symbol in arrows.items():
            if text.endswith("+" + name):
                taken.add(text[:-len(name)] + symbol)
    sections = []
    for block in blocks:
        title, rows = block
        pane_section = title in ("cheat.cat.browser", "cheat.cat.code")
        items = []
        for row in rows:
            desc, caps = row[0], row[1]
            family = row[2] if len(row) > 2 else None
            command = by_title.get(desc) if desc.startswith("menu.") else None
            if desc == "menu.sendToNotch" and not command:
                continue
            keys = []
            for k, cap in enumerate(caps):
                if cap == ("word", "aiTrigger"):
                    keys.append("#")
                elif isinstance(cap, tuple):
                    raise TableError("CheatSheetTab.cpp: unknown cap " + cap[1])
                elif cap.startswith("@"):
                    keys.append(texts[cap[1:]])
                elif k == 0 and family:
                    c = by_selector[family]
                    full = display(c["key"], c["mods"])
                    keys.append(full[:len(full) - len(key_label(c["key"]))] + cap)
                elif k == 0 and command and command["key"]:
                    keys.append(display(command["key"], command["mods"]))
                else:
                    linux = linux_cap(cap)
                    if linux in keys or (not pane_section and linux in taken):
                        continue
                    keys.append(linux)
            if keys:
                items.append((texts[desc], keys))
        sections.append((texts[title], items))
    return sections


# Items the menu shows only sometimes (MainMenu.cpp, KeyTable.cpp).
CONDITIONS = {"checkForUpdates:": " (only in builds with an update feed)",
              "showDebugView:": " (only with the debug log on, `TARNWICK_DEBUG=1`)"}


def code(text):
    return "`` %s ``" % text if "`" in text else "`%s`" % text


def keyboard_page():
    texts = english()
    table = key_table()
    fixed = unbindable()
    # Named once each, in menu order: the tab digits are one family.
    kept = []
    for r in table:
        if r["selector"] in fixed:
            name = re.sub(r"\s*\d+$", " 1–9", title_of(r, texts)) if r["n"] else title_of(r, texts)
            if name not in kept:
                kept.append(name)
    if not kept:
        raise TableError("no menu command is kept from rebinding: KeyBindings.cpp and KeyTable.cpp disagree")
    out = ["<!-- Generated by scripts/docs.py from Core/Keys/KeyTable.cpp, Core/Keys/KeyBindings.cpp and"
           " UI/Settings/CheatSheetTab.cpp; do not edit. -->", "# Keyboard", "",
           "The \"Command\" of the menus is Ctrl+Shift, so plain Ctrl chords stay with the programs in the terminal.",
           "Settings → Keyboard rebinds every menu command that has a binding name below; it does not list %s,"
           " which keep the chords shown. This page shows the built-in chords."
           % (", ".join(kept[:-1]) + " and " + kept[-1]), "",
           "## Cheat sheet", "",
           "The same rows as Settings → Cheat Sheet. The \"Ask AI\" row shows the default trigger `#`"
           " (setting `aiInvokeTrigger`). The line-editing rows send the shell its own keys: Ctrl+Shift+Backspace"
           " sends Ctrl+U, which bash and fish read as deleting to the start of the line and zsh as deleting the"
           " whole line.", ""]
    for title, items in cheat_sheet(table, texts):
        out += ["### " + title, "", "| What | Keys |", "| --- | --- |"]
        for desc, keys in items:
            out.append("| %s | %s |" % (desc.replace("|", "\\|"), " or ".join(code(k) for k in keys)))
        out.append("")
    out += ["## Menu commands", "",
            "The last column is the command's name in the setting `keyBindings`, where Settings → Keyboard keeps"
            " the chords you rebind (— for a command it does not list).", "",
            "| Menu | Command | Chord | Binding name |", "| --- | --- | --- | --- |"]
    for r in table:
        chord = code(display(r["key"], r["mods"])) if r["key"] else "—"
        action = "—" if r["selector"] in fixed else "`%s`" % (r["selector"] + ("#%d" % r["tag"] if r["tag"] else ""))
        title = title_of(r, texts) + CONDITIONS.get(r["selector"], "")
        out.append("| %s | %s | %s | %s |" % (r["menu"], title, chord, action))
    return "\n".join(out) + "\n"


# ---- settings ---------------------------------------------------------------

# The settings window's label of a property where it is not "settings.<name>"
# or "settings.<key>".
LABEL_KEYS = {"themeName": "palette.kind.theme", "backgroundOpacity": "settings.opacity",
              "terminalPadding": "settings.padding", "fontName": "settings.font", "agentPaneCLI": "settings.agentCli",
              "improveDataSharing": "settings.improve", "claudeInbound": "settings.crossSessionInbound",
              "languageCode": "settings.language", "webhookEnabled": "settings.webhook",
              "webhookURL": "settings.webhook.url", "webhookFormat": "settings.webhook.format",
              "webhookChatID": "settings.webhook.chatid", "webhookOnDone": "settings.webhook.onDone",
              "webhookOnBlocked": "settings.webhook.onBlocked"}

RULES = {"text": "the stored text", "opacity": "0.5 to 1.0; 0 or absent reads 1.0",
         "padding": "0 to 24 pixels", "fontName": "a family name; empty is the system monospace font",
         "fontSize": "points; not above 0 reads 13", "scrollback": "lines, 100 to 1,000,000",
         "renderer": "\"auto\", \"gpu\" or \"cpu\"", "flag": "true or false", "changedFlag": "true or false",
         "trigger": "one character; empty reads \"#\"", "language": "a language code; absent is the system's",
         "claude": "default, accept, hold or refuse"}


def settings_rows():
    header = read("Sources", "Tarnwick", "Core", "Settings", "SettingsModel.h")
    values = header[header.index("struct SettingsValues {"):header.index("bool operator==")]
    defaults = {}
    for typ, name, default in re.findall(r"^\s*(std::string|double|int|bool) (\w+)(?: = ([^;]+))?;", values, re.M):
        defaults[name] = (typ.replace("std::string", "text"), (default or '""').strip())
    source = read("Sources", "Tarnwick", "Core", "Settings", "SettingsModel.cpp")
    body = source[source.index("static const std::vector<Property> rows = {"):]
    body = body[:body.index("};")]
    rows = []
    for line in strip_comments(body).splitlines()[1:]:
        line = line.strip()
        if not line:
            continue
        m = re.fullmatch(r'\{"(\w+)", "(\w*)", &V::(\w+), Rule::(\w+)(?:, (true|false))?\},', line)
        if not m:
            raise TableError("SettingsModel.cpp: cannot read " + line)
        name, key, field, rule, flag = m.groups()
        typ, default = defaults[field]
        if rule in ("flag", "changedFlag"):
            default = flag or "false"
        rows.append({"name": name, "key": key, "type": typ, "default": default, "rule": rule})
    return rows


def other_keys(window_keys):
    keys = {}
    header = read("Sources", "Tarnwick", "Core", "Settings", "AppSettings.h")
    for key, default in re.findall(r'readBool\("(\w+)", (true|false)\)', header):
        keys[key] = ("bool", default)
    for folder, _, files in os.walk(os.path.join(ROOT, "Sources")):
        if "node_modules" in folder:
            continue
        for f in files:
            if f.endswith((".cpp", ".h")):
                with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as h:
                    for kind, key in re.findall(r'AppSettings::(read\w*|write\w*)\("(\w+)"', h.read()):
                        kind = {"Bool": "bool", "Number": "number", "StringList": "list"}.get(
                            re.sub(r"^(read|write)", "", kind), "text")
                        keys.setdefault(key, (kind, "—"))
    return {k: v for k, v in sorted(keys.items()) if k not in window_keys}


def settings_page():
    texts = english()
    rows = settings_rows()
    out = ["<!-- Generated by scripts/docs.py from Core/Settings/SettingsModel.* and AppSettings.h; do not edit. -->",
           "# Settings reference", "",
           "Settings live in `$XDG_CONFIG_HOME/tarnwick/tarnwick.conf` (INI; `~/.config` when the variable is unset).",
           "A key never changed is absent and reads as its default. The settings window writes every key of its",
           "model at once, clamped as the Values column says; editing the file by hand works while the application",
           "is closed or before the settings window is next shown.", "",
           "## Keys of the settings window", "",
           "| Key | Type | Default | Values | Setting | Effect |", "| --- | --- | --- | --- | --- | --- |"]
    missing = []
    for r in rows:
        label_key = LABEL_KEYS.get(r["name"])
        if label_key is None:
            for candidate in ("settings." + r["name"], "settings." + r["key"]):
                if candidate in texts:
                    label_key = candidate
                    break
        if label_key is None or label_key not in texts:
            missing.append(r["name"])
            continue
        key = "`%s`" % r["key"] if r["key"] else "(in `~/.claude/settings.json`: `crossSessionInbound`)"
        detail = texts.get(label_key + ".detail", "")
        out.append("| %s | %s | `%s` | %s | %s | %s |" % (key, r["type"], r["default"], RULES[r["rule"]],
                                                         texts[label_key], detail.replace("|", "\\|")))
    if missing:
        raise TableError("no settings window text for: " + ", ".join(missing))
    out += ["", "## Other keys", "",
            "Read by the application but not rows of the settings model (some have a switch elsewhere, some hold",
            "state the application keeps for itself).", "", "| Key | Type | Default | Setting |", "| --- | --- | --- | --- |"]
    for key, (typ, default) in other_keys({r["key"] for r in rows}).items():
        label = texts.get("settings." + key, "—")
        out.append("| `%s` | %s | %s | %s |" % (key, typ, "`%s`" % default if default != "—" else "—", label))
    return "\n".join(out) + "\n"


# ---- driver commands --------------------------------------------------------


def driver_commands():
    found = {}
    for folder, _, files in os.walk(APP):
        if "node_modules" in folder:
            continue
        for f in sorted(files):
            if not f.endswith(".cpp"):
                continue
            path = os.path.join(folder, f)
            with open(path, encoding="utf-8") as h:
                text = h.read()
            names = re.findall(r'registerCommand\(\s*"([^"]+)"', text)
            if names:
                lead = []
                for line in text.splitlines():
                    if not line.startswith("//"):
                        break
                    lead.append(line[2:].strip())
                found[os.path.relpath(path, ROOT)] = (" ".join(lead), names)
    return found


def driver_page():
    out = ["<!-- Generated by scripts/docs.py from the driver's registerCommand calls; do not edit. -->",
           "# Test driver commands", "",
           "With `TARNWICK_DEBUG=1` in its environment the application serves a test socket",
           "(`TARNWICK_TEST_SOCKET`, else `$XDG_RUNTIME_DIR/tarnwick/test.sock`; folder 0700, socket 0600, own uid only).",
           "A client writes one JSON object whose `cmd` names a command and reads one JSON object and a line feed back;",
           "`Tests/EndToEnd/twdriver.py` is the client the checks use. Commands marked \"second test instance only\" in",
           "their file's notes exist only in the instance the end-to-end tests start.", "",
           "Each file's notes below are its opening comment; the fields of a command are in its handler.", ""]
    total = 0
    for path, (lead, names) in sorted(driver_commands().items()):
        total += len(names)
        out += ["## `%s`" % os.path.basename(path), "", "Source: `%s`. %s" % (path, lead), "",
                ", ".join("`%s`" % n for n in names), ""]
    out.insert(3, "%d commands." % total)
    out.insert(4, "")
    return "\n".join(out) + "\n"


# ---- the check --------------------------------------------------------------

PAGES = {"docs/user/keyboard.md": keyboard_page, "docs/reference/settings.md": settings_page,
         "docs/reference/driver-commands.md": driver_page}


def markdown_files():
    yield os.path.join(ROOT, "README.md")
    for folder, _, files in os.walk(os.path.join(ROOT, "docs")):
        for f in sorted(files):
            if f.endswith(".md"):
                yield os.path.join(folder, f)


def slug(title):
    title = re.sub(r"[`*_]", "", title.strip().lower())
    return re.sub(r"[^\w\- ]", "", title).replace(" ", "-")


def broken_links():
    bad = []
    for path in markdown_files():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        text = re.sub(r"``.*?``|`[^`\n]*`", "", text)
        for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", text):
            if re.match(r"[a-z]+:", target) or target.startswith("#") and not target[1:]:
                continue
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(dest):
                bad.append("%s: %s" % (os.path.relpath(path, ROOT), target))
            elif anchor and dest.endswith(".md"):
                with open(dest, encoding="utf-8") as d:
                    anchors = {slug(m) for m in re.findall(r"^#+ (.+)$", d.read(), re.M)}
                if anchor not in anchors:
                    bad.append("%s: %s (no such heading)" % (os.path.relpath(path, ROOT), target))
    return bad


# Source paths the pages name, written from the top (`Sources/…`, `Tests/…`),
# from Sources (`Ansiloom/…`) or from the application's folder (`UI/…`), with
# or without the file's extension. A move that leaves a page behind fails.
TOP_FOLDERS = ("Sources", "Tests", "Tools", "bench", "fuzz", "scripts")


def named_path_exists(token):
    bases = [ROOT, os.path.join(ROOT, "Sources"), os.path.join(ROOT, "Sources", "Tarnwick")]
    for base in bases:
        full = os.path.join(base, token)
        if os.path.exists(full) or glob.glob(glob.escape(full) + ".*"):
            return True
    return False


def stale_source_paths():
    roots = set(TOP_FOLDERS) | set(os.listdir(os.path.join(ROOT, "Sources"))) | {
        d for d in os.listdir(os.path.join(ROOT, "Sources", "Tarnwick"))
        if os.path.isdir(os.path.join(ROOT, "Sources", "Tarnwick", d))}
    bad = []
    for path in markdown_files():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for token in re.findall(r"`([A-Za-z][\w.+-]*(?:/[\w.+-]+)+)/?`", text):
            if token.split("/")[0] in roots and not named_path_exists(token):
                bad.append("%s: %s" % (os.path.relpath(path, ROOT), token))
    return bad


# ---- claims of the prose pages ----------------------------------------------

CHORD = re.compile(r"(?<![\w+])((?:(?:Ctrl|Alt|Shift|Super)\+)+)(arrow|PgUp|PgDn|PgDown|Backspace|Return|Space|Tab|"
                   r"Esc|Delete|Home|End|Plus|Minus|Left|Right|Up|Down|F\d+|Click|click|drag|[A-Za-z0-9](?![A-Za-z])|"
                   r"[←→↑↓,\[\]`+\-−])")
KEY_NAMES = {"Left": "←", "Right": "→", "Up": "↑", "Down": "↓", "PgDn": "PgDown", "Plus": "+", "Minus": "-",
             "−": "-", "click": "Click"}


def chord_text(mods, key):
    """One spelling of a chord: modifiers in a fixed order, arrows as symbols."""
    names = [m for m in ("Ctrl", "Alt", "Shift", "Super") if m + "+" in mods]
    key = KEY_NAMES.get(key, key)
    return "+".join(names + [key.upper() if len(key) == 1 and key.isalpha() else key])


# Chords taken outside the key table and the cheat sheet, with where.
OTHER_CHORDS = {
    "Ctrl+S": "UI/Markdown/MarkdownPaneView.cpp: a markdown pane saves",
    "Ctrl+F": "Core/Keys/KeyRoute.cpp: takes the suggestion",
    "Ctrl+E": "Core/Keys/KeyRoute.cpp: takes the suggestion",
}


def known_chords(table, texts):
    """Every chord the key table and the cheat sheet name."""
    known = set(OTHER_CHORDS)
    spelled = [display(r["key"], r["mods"]) for r in table if r["key"]]
    for _, items in cheat_sheet(table, texts):
        spelled += [k for _, keys in items for k in keys]
    for text in spelled:
        for m in CHORD.finditer(text):
            mods, key = m.group(1), m.group(2)
            rest = text[m.end():]
            known.add(chord_text(mods, key))
            # Families: "Ctrl+Shift+1–9", "Ctrl+1–3", "Ctrl+Shift+←↑↓→".
            fam = re.match(r"–(\d)", rest)
            if fam and key.isdigit():
                known.update(chord_text(mods, str(n)) for n in range(int(key), int(fam.group(1)) + 1))
            if KEY_NAMES.get(key, key) in "←→↑↓":
                known.update(chord_text(mods, a) for a in re.match(r"[←→↑↓]*", rest).group(0))
                known.add(chord_text(mods, "arrow"))
    return known


def prose_claims():
    """Chords and menu items the hand-written pages of docs/user/ and the
    README name that the key table, the cheat sheet or the menu do not have."""
    texts = english()
    table = key_table()
    known = known_chords(table, texts)
    titles = {}
    for r in table:
        titles.setdefault(r["menu"], []).append((title_of(r, texts), r))
    bad = []
    pages = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "user", "*.md")))
    for path in pages:
        if path.endswith("keyboard.md"):
            continue
        name = os.path.relpath(path, ROOT)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in CHORD.finditer(text):
            if chord_text(m.group(1), m.group(2)) not in known:
                bad.append("%s: %s is in no key table" % (name, m.group(0)))
        for m in re.finditer(r"\b(%s) → " % "|".join(map(re.escape, titles)), text):
            after = text[m.end():]
            found = None
            for title, r in sorted(titles[m.group(1)], key=lambda t: -len(t[0])):
                short = re.sub(r" \([^)]*\)$", "", title)
                if after.startswith(title) or after.startswith(short):
                    found = (title if after.startswith(title) else short, r)
                    break
            if not found:
                bad.append("%s: the %s menu has no item %s…" % (name, m.group(1), after[:30].split("\n")[0]))
                continue
            chord = re.match(r" \(([^)]+)\)", after[len(found[0]):])
            said = CHORD.fullmatch(chord.group(1)) if chord else None
            if said and found[1]["key"] and chord_text(said.group(1), said.group(2)) != chord_text(
                    *CHORD.fullmatch(display(found[1]["key"], found[1]["mods"])).groups()):
                bad.append("%s: %s → %s is %s, not %s" % (name, m.group(1), found[0],
                                                          display(found[1]["key"], found[1]["mods"]), chord.group(1)))
    return bad


# ---- the pane environment ---------------------------------------------------

# Where every entry of a pane's environment is made, with the function that
# makes it: the names are read from the NAME= literals there.
ENVIRONMENT_SOURCES = [
    (("Sources", "Ansiloom", "Terminal", "Terminal.cpp"),
     "std::vector<std::string> Terminal::getEnvironmentVariables(\n"),
    (("Sources", "Tarnwick", "Core", "Panes", "PaneEnvironment.cpp"), "namespace tarnwick::panes {"),
    (("Sources", "Tarnwick", "Core", "Panes", "ShellIntegration.cpp"),
     "ShellIntegration::Launch ShellIntegration::launch(const std::string& shell, const LaunchInputs& in)"),
    (("Sources", "Tarnwick", "Core", "Codex", "CodexShimInstaller.cpp"), "CodexShimInstaller::environmentAdditions("),
]


def function_at(text, start, what):
    """The body of the function whose signature begins at text[start]."""
    i = text.find("{", start)
    depth = 0
    for j in range(i, len(text)):
        depth += {"{": 1, "}": -1}.get(text[j], 0)
        if depth == 0:
            return text[i:j + 1]
    raise TableError(what + ": cannot find the end of the function")


def pane_environment():
    """The names of every variable a pane's environment can hold."""
    names = set()
    for parts, signature in ENVIRONMENT_SOURCES:
        what = parts[-1]
        text = strip_comments(read(*parts))
        start = text.find(signature)
        if start < 0:
            raise TableError("%s: no %s" % (what, signature.strip()))
        body = function_at(text, start, what) if not signature.startswith("namespace") else text[start:]
        found = set(re.findall(r'"([A-Z][A-Z0-9_]*)=', body))
        if not found:
            raise TableError(what + ": no NAME= entry")
        names |= found
    # The engine's copied login variables and the session's, by name alone.
    engine = strip_comments(read("Sources", "Ansiloom", "Terminal", "Terminal.cpp"))
    m = re.search(r"for \(const char\* name : \{([^}]*)\}\)", engine)
    header = strip_comments(read("Sources", "Tarnwick", "Core", "Panes", "PaneEnvironment.h"))
    s = re.search(r"sessionVariables\[\] = \{([^}]*)\};", header)
    if not m or not s:
        raise TableError("Terminal.cpp or PaneEnvironment.h: cannot read the copied variables")
    for listed in (m.group(1), s.group(1)):
        names |= set(re.findall(r'"([A-Z][A-Z0-9_]*)"', listed))
    return names


def environment_claims():
    """Variables a pane gets that docs/reference/environment.md does not list
    under "Set in every pane", and listed ones no pane gets."""
    text = read("docs", "reference", "environment.md")
    m = re.search(r"^## Set in every pane\n(.*?)(?=^## )", text, re.S | re.M)
    if not m:
        return ["docs/reference/environment.md has no section \"Set in every pane\""]
    listed = set()
    for line in m.group(1).splitlines():
        if line.startswith("| ") and not line.startswith("| ---"):
            listed |= set(re.findall(r"`([A-Z][A-Z0-9_]*)(?:=[^`]*)?`", line.split(" | ")[0]))
    code = pane_environment()
    return (["docs/reference/environment.md does not list %s, which a pane gets" % n for n in sorted(code - listed)] +
            ["docs/reference/environment.md lists %s, which no pane gets" % n for n in sorted(listed - code)])


def main(argv):
    if len(argv) != 2 or argv[1] not in ("generate", "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failures = []
    try:
        pages = {path: make() for path, make in PAGES.items()}
    except (TableError, KeyError, ValueError) as e:
        print("docs: a table could not be read: %s" % e, file=sys.stderr)
        return 1
    for path, text in pages.items():
        full = os.path.join(ROOT, path)
        if argv[1] == "generate":
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
            continue
        try:
            with open(full, encoding="utf-8") as f:
                current = f.read() == text
        except OSError:
            current = False
        if not current:
            failures.append("%s is not current: run python3 scripts/docs.py generate" % path)
    if argv[1] == "check":
        failures += ["broken link in " + b for b in broken_links()]
        failures += prose_claims()
        failures += ["no such source path in " + b for b in stale_source_paths()]
        try:
            failures += environment_claims()
        except TableError as e:
            failures.append("a table could not be read: %s" % e)
        # Every key and command has its entry (the pages above were built from
        # the same tables, so this catches a page edited by hand and committed).
        settings = read("docs", "reference", "settings.md")
        failures += ["docs/reference/settings.md has no entry for %s" % r["key"]
                     for r in settings_rows() if r["key"] and "`%s`" % r["key"] not in settings]
        commands = read("docs", "reference", "driver-commands.md")
        failures += ["docs/reference/driver-commands.md has no entry for %s" % n
                     for _, names in driver_commands().values() for n in names if "`%s`" % n not in commands]
    for f in failures:
        print("docs: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
