#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. Layers, lowest
# first; a file may include its own layer and those before it. The engine's
# folders are layers of their own, and so are the application's groups of
# folders. The web panes' headers are their library's own: no file outside
# it includes one, whatever its rank. The application's upward includes of
# today sit on a list (scripts/layers-upward.txt) that may only shrink: one
# not on it fails, and so does a line of it that no longer matches an include.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "$@" <<'PY'
import pathlib, re, sys

# Module or engine folder -> rank. Equal ranks may include each other.
ranks = {
    "TarnwickBase": 0,
    "Quillset": 1,
    "LZFSE": 1, "PropertyList": 1,
    "Ansiloom/Unicode": 2,
    "Ansiloom/Parser": 3,
    "Ansiloom/Screen": 4,
    "Ansiloom/Links": 5,
    "Ansiloom/Terminal": 6,
    "Ansiloom/Selection": 7,
    "Ansiloom/Images": 7,
    "Ansiloom/Checkpoint": 8,
    "Ansiloom/Host": 9,
    "TarnwickRemoteKit": 1,
    "TarnwickKeeperProto": 10, "TarnwickCLIProto": 10, "TarnwickHookProto": 10,
    "TarnwickCodexProto": 10,
    "TarnwickKeeper": 11, "TarnwickHook": 11, "TarnwickCLI": 11, "TarnwickCodexRelay": 11,
    "Ansiloom/Render": 12,
    "Ansiloom/View": 13,
    # The application (Sources/Tarnwick), by its own layers, lowest first.
    "app:core basics": 14,
    "app:core secrets": 15,
    "app:core": 16,
    "app:remote": 17,
    "app:controls": 18,
    "app:terminal features": 19,
    "app:terminal view": 20,
    "app:git tree": 21,
    "app:settings": 22,
    "app:onboarding": 23,
    "app:panes": 24,
    "app:web panes": 25,
    "app:sidebar": 26,
    "app:quota panel": 27,
    "app:window": 28,
    "app:companion and remote UI": 29,
    "app:driver and app": 30,
}

# Application folder (under Sources/Tarnwick) -> layer; the longest match
# wins. A folder missing here fails the check, so a new one gets a rank.
app_folders = {
    "Core": "app:core",
    # The log, the app's folders: beneath every other core folder.
    "Core/Basics": "app:core basics",
    # The secret guard, the redactions and the command safety checks: every
    # other core folder may ask them, and they ask nothing of the core.
    "Core/Secrets": "app:core secrets",
    # The keys (the menus' key table, the view's key routes), the typed line
    # and its watches, the agent injector and the suggestions.
    "Core/Keys": "app:core", "Core/TypedLine": "app:core", "Core/Injection": "app:core",
    "Core/Suggest": "app:core",
    # The network side of remote viewing: no widgets of the app.
    "Remote": "app:remote",
    # Controls and drawings that know no pane, terminal or window.
    "UI/Controls": "app:controls", "UI/Sprites": "app:controls", "UI/Desktop": "app:controls",
    "UI/AgentTree": "app:controls", "UI/SurfaceFocus": "app:controls",
    # The feature interface and its host sit with the features.
    "UI/Terminal/Feature": "app:terminal features", "UI/Terminal/Features": "app:terminal features",
    "UI/Terminal": "app:terminal view",
    # Beneath the window layer: the git tree pane, the settings pages
    # (a change reaches the running app through SettingsEffects) and
    # the first-run guide that uses their services.
    "UI/GitTree": "app:git tree", "UI/Settings": "app:settings", "UI/Onboarding": "app:onboarding",
    # Panes, tabs and their split trees, and the pane kinds and panels a pane
    # holds; they reach their window only through what Splits/TabHost.h and
    # Splits/WindowHost.h declare.
    "UI/Panes": "app:panes", "UI/Splits": "app:panes", "UI/Agent": "app:panes",
    "UI/Accounts": "app:panes",
    # What the rest of the app asks of the web panes, which load on first use,
    # and what they ask of it (WebPanesHost).
    "UI/WebPanes": "app:panes",
    # The web panes themselves, their library's entry and its driver commands:
    # the rest of the app reaches them only through WebPanes, and they reach
    # it only through what their rank allows and WebPanesHost.
    "UI/Browser": "app:web panes", "UI/Editor": "app:web panes", "UI/Markdown": "app:web panes",
    "UI/WebPanesEntry": "app:web panes",
    # The sidebar's rows and list, then the quota panel beneath it.
    "UI/Sidebar": "app:sidebar", "UI/Quota": "app:quota panel",
    # The window and its drags, which move tabs and panes between windows.
    "UI/Window": "app:window", "UI/DragDrop": "app:window",
    "UI/Companion": "app:companion and remote UI", "UI/Remote": "app:companion and remote UI",
    "Driver": "app:driver and app", "App": "app:driver and app",
}
# The folders built into the web panes' library.
web_folders = ("Tarnwick/UI/Browser/", "Tarnwick/UI/Editor/", "Tarnwick/UI/Markdown/", "Tarnwick/UI/WebPanesEntry/")
unranked = set()

def layer(path, own=False):
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "Tarnwick":
        rest = "/".join(parts[1:-1])
        best = max((k for k in app_folders if rest == k or rest.startswith(k + "/")), key=len, default=None)
        if best is None:
            unranked.add("Tarnwick/" + rest)
            return None
        return app_folders[best]
    if parts[0] == "Ansiloom" and len(parts) > 2:
        key = "Ansiloom/" + parts[1]
        if key not in ranks and own:
            unranked.add(key)
        return key if key in ranks else None
    if parts[0] == "Ansiloom":
        return "Ansiloom/Unicode"  # the engine's top-level headers sit below every folder
    if parts[0] in ranks:
        return parts[0]
    if own:
        unranked.add(parts[0])
    return None

allowed_file = pathlib.Path("scripts/layers-upward.txt")
allowed = set()
for line in allowed_file.read_text().splitlines():
    line = line.strip()
    if line and not line.startswith("#"):
        allowed.add(line)

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
bad, seen = [], set()
for f in sorted(pathlib.Path("Sources").rglob("*")):
    if f.suffix not in (".h", ".cpp"):
        continue
    rel = str(f.relative_to("Sources"))
    own = layer(rel, own=True)
    if own is None:
        continue
    for target in include.findall(f.read_text(errors="replace")):
        if target.startswith(web_folders) and not rel.startswith(web_folders):
            bad.append(f"{f}: includes {target}, a web pane header (reach the web panes through UI/WebPanes)")
            continue
        other = layer(target)
        if other is None or ranks[other] <= ranks[own]:
            continue
        entry = f"{rel} -> {target}"
        if own.startswith("app:") and entry in allowed:
            seen.add(entry)
            continue
        bad.append(f"{f}: includes {target} ({other} is above {own})")
for folder in sorted(unranked):
    bad.append(f"Sources/{folder}: no rank for this folder (add it in scripts/check-layers.sh)")
for entry in sorted(allowed - seen):
    bad.append(f"{allowed_file}: '{entry}' is gone or points down now: remove the line")
for line in bad:
    print(line)
sys.stdout.flush()
if bad:
    print(f"check-layers: {len(bad)} problems", file=sys.stderr)
    sys.exit(1)
print(f"check-layers: every include points down ({len(seen)} known upward includes in the application)")
PY
