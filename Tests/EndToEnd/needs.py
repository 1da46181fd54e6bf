"""What a check needs from the machine. scripts/install-deps.sh installs every
package named here, so inside CI (CI=true) a missing one is a broken install
and fails the check with the package's name; on a developer's machine the
check may skip with a line saying what is missing."""
import os
import shutil
import sys

SKIP = 77


def in_ci():
    return os.environ.get("CI") == "true"


def missing(what, packages):
    """Exit code for a check that lacks `what` (from the Debian `packages`):
    1 inside CI, 77 (skipped) outside; prints why."""
    if in_ci():
        print(f"FAIL {what} missing: install {packages} (scripts/install-deps.sh)", file=sys.stderr)
        return 1
    print(f"skip: {what} missing (Debian packages {packages})")
    return SKIP


def root_only(what):
    """Exit code for a part that needs root: CI runs as root, so there it fails."""
    if in_ci():
        print(f"FAIL {what} needs root, and CI runs as root", file=sys.stderr)
        return 1
    print(f"skipped: {what} needs root")
    return SKIP


def zsh():
    """zsh's path; the checks that name it need zsh itself, not a stand-in shell."""
    path = shutil.which("zsh")
    if not path:
        raise RuntimeError("zsh missing: install zsh (scripts/install-deps.sh)")
    return path
