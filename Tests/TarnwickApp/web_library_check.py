"""The program and its web panes library, read from outside with binutils:
the program needs no web engine library, every symbol the library asks for
is defined by the program or by a library it names, nothing the library
defines is defined by the program too (two copies of one global would each
be constructed and used by different callers), and the library reaches the
program's panes, windows and application only through the host it is
handed: none of their symbols is among those it takes from the program.
Prints how many of the program's symbols the library takes.

    web_library_check.py PROGRAM LIBRARY"""
import subprocess
import sys


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def symbols(path, *flags):
    out = subprocess.run(["nm", "-D", *flags, path], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines()]
    return {(r[-1].split("@", 1)[0], r[-2]) for r in rows if len(r) >= 2}


# What the library asks of the program's panes, windows and application
# goes through WebPanesHost, never by these.
HOST_ONLY = ("tarnwick::Pane::", "typeinfo for tarnwick::Pane", "vtable for tarnwick::Pane", "tarnwick::TabHost::",
             "tarnwick::WindowHost::", "tarnwick::AppDelegate::", "tarnwick::Session::",
             "tarnwick::SuggestingTerminalView::")


def demangled(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def libraries_of(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [line.split("=>", 1)[1].split()[0] for line in out.splitlines() if "=>" in line and "/" in line]


def main(program, library):
    problems = []
    engine = [n for n in needed(program) if "WebEngine" in n or "Qt6Quick" in n]
    if engine:
        problems.append(f"the program needs {engine}")
    # Symbols the linker itself places in every image.
    linker = {"__bss_start", "_edata", "_end", "_init", "_fini"}
    strong = {s for s, kind in symbols(program, "--defined-only") if kind in "TDBR"} - linker
    both = sorted(s for s, kind in symbols(library, "--defined-only") if kind in "TDBR" and s in strong)
    if both:
        problems.append(f"{len(both)} symbols defined in both, e.g. {both[:5]}")
    provided = {s for s, _ in symbols(program, "--defined-only")}
    for lib in libraries_of(library):
        provided |= {s for s, _ in symbols(lib, "--defined-only")}
    weak_ok = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__"}
    missing = sorted(s for s, _ in symbols(library, "--undefined-only") if s not in provided and s not in weak_ok)
    if missing:
        problems.append(f"{len(missing)} symbols the library asks for are nowhere, e.g. {missing[:5]}")
    from_program = sorted({s for s, _ in symbols(program, "--defined-only")} &
                          {s for s, _ in symbols(library, "--undefined-only")})
    names = demangled(from_program)
    print(f"web library: takes {len(from_program)} of the program's symbols")
    host_only = [n for n in names if n.startswith(HOST_ONLY)]
    if host_only:
        problems.append(f"{len(host_only)} symbols of the program's panes or windows, e.g. {host_only[:5]}")
    for p in problems:
        print(f"web library: {p}")
    if not problems:
        print("web library: the program needs no web engine; every symbol is defined once")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
