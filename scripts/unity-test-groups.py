#!/usr/bin/env python3
"""Writes cmake/UnityTestGroups.cmake: the unity batches of the test binaries.

Test files often define file-local helpers under the same name (a fixture,
makeTerminal, a `using` alias); two such files cannot share a batch. This
reads the sources of each test binary from a configured tree's
compile_commands.json, lists the names each file defines at file scope, and
packs the files greedily into batches of at most 16 whose names do not meet.
A test file missing from the list is compiled on its own, so a new file is
always safe; run this again to batch it:

    python3 scripts/unity-test-groups.py build
"""
import collections
import json
import os
import re
import sys

BATCH = 16
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOT_NAMES = {"if", "for", "while", "switch", "return", "operator", "main"}


def file_names(path):
    """Names a file defines at file scope (column 0 in our layout), roughly."""
    text = open(path, errors="replace").read()
    out = set()
    for ns in directives(path):
        out.add("ns:" + ns)
    if declares_testing(path):
        out.add("ns-testing")
    elif re.search(r"(?<![:\w])testing::", text) and any(n.startswith("ns:") for n in out):
        out.add("uses-testing")
    for m in re.finditer(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)\s*\)", text):
        out.add("test:%s.%s" % m.groups())
    for line in text.split("\n"):
        m = re.match(r"#define\s+(\w+)", line)
        if m:
            out.add("macro:" + m.group(1))
            continue
        if not line or line[0] in " \t}/#" or line.startswith(("TEST", "INSTANTIATE", "extern", "using namespace")):
            continue
        m = re.match(r"(?:using|namespace)\s+(\w+)\s*=\s*(.*)", line)
        if m:
            # The same alias twice is allowed; only a different meaning clashes.
            out.add("%s=%s" % (m.group(1), re.sub(r"\s+", "", m.group(2)).rstrip(";")))
            continue
        m = re.match(r"(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+(?:\[\[.*?\]\]\s*)?(\w+)", line)
        if m:
            out.add(m.group(1))
            continue
        m = re.match(r"using\s+([\w:]*::(\w+))\s*;", line)
        if m:
            # The same using-declaration twice is allowed too.
            out.add("%s=@%s" % (m.group(2), m.group(1).lstrip(":")))
            continue
        if line.startswith(("namespace", "template", "using")):
            continue
        m = re.match(r"([^(=;{]*?)(?<![:\w])(\w+)\s*(\(|=|\{|\[|;)", line)
        if m and m.group(1).strip() and not m.group(1).rstrip().endswith("::"):
            name = m.group(2)
            if name in NOT_NAMES or (name.isupper() and m.group(3) == "("):
                continue
            out.add(name)
    return out


def project_names():
    """Name -> the namespaces our headers declare it in (at namespace scope)."""
    names = collections.defaultdict(set)
    for top in ("Sources", "Tests"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith(".h"):
                    continue
                ns = ""
                for line in open(os.path.join(dirpath, f), errors="replace"):
                    m = re.match(r"namespace ([\w:]+) \{", line)
                    if m:
                        ns = m.group(1)
                        continue
                    m = re.match(r"(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class)?|using)\s+(\w+)", line)
                    if top == "Tests":  # the test helpers' functions; the product's overload
                        m = m or re.match(r"[\w:<>,]+[\s*&]+(\w+)\s*\(", line)
                    if m and m.group(1) != "namespace":
                        names[m.group(1)].add(ns)
    return names


PROJECT = None


def directives(path):
    """The `using namespace` directives of a file (std's aside) and the
    namespaces it opens at file scope: either makes our names visible."""
    text = open(path, errors="replace").read()
    found = {"".join(m) for m in re.findall(r"^(?:using namespace ([\w:]+);|namespace ([\w:]+) \{)", text, re.M)}
    return {ns for ns in found if not ns.startswith("std")}


TESTING_HEADERS = None


def declares_testing_text(path):
    return re.search(r"^namespace ([\w:]+::)?testing\b", open(path, errors="replace").read(), re.M) is not None


def declares_testing(path):
    """Whether a file declares a namespace `testing` of ours, itself or in a
    test header it includes: gtest's macros then find it first."""
    text = open(path, errors="replace").read()
    if re.search(r"^namespace ([\w:]+::)?testing\b", text, re.M):
        return True
    return any(os.path.basename(inc) in TESTING_HEADERS for inc in re.findall(r'#include "(.*)"', text))


def clash(names, others):
    """Whether two files' names meet; an alias only clashes with another meaning."""
    def split(ns):
        plain = {n for n in ns if "=" not in n}
        aliases = dict(n.split("=", 1) for n in ns if "=" in n)
        return plain, aliases

    plain, aliases = split(names)
    plain_o, aliases_o = split(others)
    # A file inside (or using) one of our namespaces meets the other file's
    # local name that shadows a name of that namespace.
    def shadows(locals_, seen):
        spaces = {n[3:] for n in seen if n.startswith("ns:")}
        for name in locals_:
            for ns in PROJECT.get(name, ()):
                if any(ns == d or d.startswith(ns + "::") or ns.startswith(d + "::") for d in spaces):
                    return True
        return False

    # (A using-declaration names the same entity, so it shadows nothing.)
    own = plain | {k for k, v in aliases.items() if not v.startswith("@")}
    own_o = plain_o | {k for k, v in aliases_o.items() if not v.startswith("@")}
    if shadows(own, plain_o) or shadows(own_o, plain):
        return True
    # Our namespace `testing` hides gtest's from `testing::` inside our namespaces.
    if ("ns-testing" in plain and "uses-testing" in plain_o) or ("uses-testing" in plain and "ns-testing" in plain_o):
        return True
    markers = {"ns-testing", "uses-testing"}
    plain = {n for n in plain if not n.startswith("ns:")} - markers
    plain_o = {n for n in plain_o if not n.startswith("ns:")} - markers
    if plain & plain_o or plain & aliases_o.keys() or plain_o & aliases.keys():
        return True
    return any(aliases_o.get(k, v) != v for k, v in aliases.items())


def test_targets(build):
    targets = collections.defaultdict(list)
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        m = re.search(r"-o \S*CMakeFiles/([^/ ]+)\.dir/", entry["command"])
        if not m:
            continue
        src = entry["file"]
        files = re.findall(r'#include "(.*)"', open(src).read()) if "/Unity/unity_" in src else [src]
        for f in files:
            rel = os.path.relpath(f, ROOT)
            if rel.startswith("Tests/") and rel.endswith(".cpp"):
                targets[m.group(1)].append(rel)
    return targets


def main():
    global PROJECT, TESTING_HEADERS
    PROJECT = project_names()
    TESTING_HEADERS = set()
    for dirpath, _, files in os.walk(os.path.join(ROOT, "Tests")):
        for f in files:
            if f.endswith(".h") and declares_testing_text(os.path.join(dirpath, f)):
                TESTING_HEADERS.add(f)
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    lines = []
    for target, sources in sorted(test_targets(build).items()):
        if len(sources) < 2:
            continue
        groups = []  # (names, files)
        for src in sorted(sources):
            names = file_names(os.path.join(ROOT, src))
            for names_in, files in groups:
                if len(files) < BATCH and not clash(names, names_in):
                    names_in |= names
                    files.append(src)
                    break
            else:
                groups.append((set(names), [src]))
        for i, (_, files) in enumerate(groups):
            for src in files:
                lines.append("  %s %s %d" % (target, src, i))
    with open(os.path.join(ROOT, "cmake", "UnityTestGroups.cmake"), "w") as out:
        out.write("# Generated by scripts/unity-test-groups.py: target, test source, batch.\n")
        out.write("# A test file not listed here is compiled on its own.\n")
        out.write("set(tarnwick_unity_test_groups\n")
        out.write("\n".join(lines) + "\n)\n")


if __name__ == "__main__":
    main()
