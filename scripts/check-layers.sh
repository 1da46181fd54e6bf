#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. Layers, lowest
# first; a file may include its own layer and those before it. The engine's
# folders are layers of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'PY'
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
    "TarnwickKeeperProto": 10, "TarnwickCLIProto": 10, "TarnwickHookProto": 10,
    "TarnwickKeeper": 11, "TarnwickHook": 11, "TarnwickCLI": 11,
    "Ansiloom/Render": 12,
    "Ansiloom/View": 13,
    "Tarnwick": 14,
}

def layer(path):
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "Ansiloom" and len(parts) > 2:
        key = "Ansiloom/" + parts[1]
        return key if key in ranks else None
    if parts[0] == "Ansiloom":
        return "Ansiloom/Unicode"  # the engine's top-level headers sit below every folder
    return parts[0] if parts[0] in ranks else None

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
bad = []
for f in sorted(pathlib.Path("Sources").rglob("*")):
    if f.suffix not in (".h", ".cpp"):
        continue
    own = layer(str(f.relative_to("Sources")))
    if own is None:
        continue
    for target in include.findall(f.read_text(errors="replace")):
        other = layer(target)
        if other is not None and ranks[other] > ranks[own]:
            bad.append(f"{f}: includes {target} ({other} is above {own})")
for line in bad:
    print(line)
sys.stdout.flush()
if bad:
    print(f"check-layers: {len(bad)} includes of a higher layer", file=sys.stderr)
    sys.exit(1)
print("check-layers: every include points down")
PY
