#!/usr/bin/env bash
# Fails where a widget of the application could take outside text (a title, a
# folder or file name, a branch, an agent's words) as markup: Qt's labels,
# message boxes and tooltips guess rich text from a leading tag and then load
# the images it names. Labels are made as PlainLabel (UI/Controls/PlainLabel.h);
# a message box is set to plain text right where it is made and its
# informative text goes through setPlainInformativeText; a widget that
# really draws markup says why on the line before ("// rich text: ...").
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "$@" <<'PY'
import pathlib, re, sys

root = pathlib.Path("Sources/Tarnwick")
allowed_here = {root / "UI/Controls/PlainLabel.h"}
label_made = re.compile(r"\bnew\s+QLabel\b|\bpublic\s+QLabel\b|[:,]\s*QLabel\s*\(|\bQLabel\s+\w+\s*[({;]|using\s+QLabel::QLabel")
box_made = re.compile(r"\bnew\s+QMessageBox\b|\bQMessageBox\s+\w+\s*[({;]")
informative = re.compile(r"setInformativeText\s*\((?!\s*Qt::convertFromPlainText)")
box_static = re.compile(r"\bQMessageBox::(warning|information|critical|question|about)\s*\(")
rich = re.compile(r"setTextFormat\s*\(\s*Qt::(RichText|AutoText|MarkdownText)")
box_reach = 8  # lines after a message box is made within which it must be set to plain text

bad = []
for path in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    if path in allowed_here:
        continue
    lines = path.read_text(encoding="utf-8").split("\n")
    for i, line in enumerate(lines):
        code = line.split("//", 1)[0]
        said = i > 0 and "// rich text:" in lines[i - 1]
        where = f"{path}:{i + 1}"
        if label_made.search(code):
            bad.append(f"{where}: a QLabel guesses rich text: make a PlainLabel")
        if rich.search(code) and not said:
            bad.append(f"{where}: markup format without a '// rich text:' line saying why")
        if box_static.search(code) and not said:
            bad.append(f"{where}: a static QMessageBox guesses rich text: make one and set Qt::PlainText")
        if informative.search(code):
            bad.append(f"{where}: an informative text guesses rich text: setPlainInformativeText")
        if box_made.search(code):
            reach = "\n".join(lines[i : i + box_reach])
            if "setTextFormat(Qt::PlainText)" not in reach and not said:
                bad.append(f"{where}: a QMessageBox not set to Qt::PlainText where it is made")

for b in bad:
    print(b, file=sys.stderr)
if bad:
    print(f"check-plain-labels: {len(bad)} problems", file=sys.stderr)
    sys.exit(1)
print("check-plain-labels: every label and message box of the application takes plain text")
PY
