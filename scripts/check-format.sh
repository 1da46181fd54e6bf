#!/usr/bin/env bash
# Fails when C++ lines changed since a base commit drift from .clang-format.
# Only changed lines are checked: the code before the base was written by hand
# and a whole-tree reformat would collide with every open branch.
#   scripts/check-format.sh            check against the default base
#   scripts/check-format.sh BASE       check against another commit
#   scripts/check-format.sh --fix      format the changed lines in place
set -euo pipefail
cd "$(dirname "$0")/.."

# Every line up to this commit was checked; later changes are compared with it
# (an older base makes every run format the whole moved tree again).
base=9eabd98714c369523956461d9922ab538d06ee83
fix=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    *) base="$arg" ;;
  esac
done

formatter=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
if [[ -z "$formatter" ]] || ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format-diff is missing (Debian package clang-format)" >&2
  exit 1
fi

# A copy without history (an archive, a shallow clone) has nothing to compare.
if ! git rev-parse --git-dir >/dev/null 2>&1 || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "check-format: base $base not in this copy's history; nothing to compare" >&2
  exit 0
fi

paths=(':(glob)Sources/**/*.cpp' ':(glob)Sources/**/*.h' ':(glob)Tests/**/*.cpp' ':(glob)Tests/**/*.h'
       ':(glob)Tools/**/*.cpp' ':(glob)Tools/**/*.h' ':(glob)bench/**/*.cpp' ':(glob)bench/**/*.h'
       ':(glob)fuzz/**/*.cpp' ':(glob)fuzz/**/*.h')
mapfile -t changed < <(git diff --name-only --diff-filter=AMR "$base" -- "${paths[@]}")
# Files not yet added are new: every line of them counts.
mapfile -t untracked < <(git ls-files --others --exclude-standard -- "${paths[@]}")

# clang-format runs once per changed file (hundreds of them): the files are
# shared among the cores in groups of 40.
format_changed() {
  ((${#changed[@]})) || return 0
  printf '%s\0' "${changed[@]}" |
    xargs -0 -n 40 -P "$(nproc)" bash -c 'git diff -U0 --no-color "$0" -- "${@:3}" | python3 "$1" -p1 $2' \
      "$base" "$formatter" "$1"
}

if ((fix)); then
  format_changed -i
  ((${#untracked[@]})) && clang-format -i "${untracked[@]}"
  exit 0
fi

drift=$(format_changed "")
for file in "${untracked[@]}"; do
  drift+=$(clang-format "$file" | diff -u --label "$file" --label "$file (after formatting)" "$file" - || true)
done
if [[ -n "$drift" ]]; then
  printf '%s\n' "$drift"
  echo "check-format: the lines above drift from .clang-format; run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: changed lines match .clang-format"
