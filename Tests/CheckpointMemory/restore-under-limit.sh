#!/bin/sh
# A checkpoint of about a kilobyte whose strings expand past the reader's
# limit is refused by `ansiloom-dump --restore` within a 1 GB address space,
# with a message and an ordinary failure status rather than a crash.
set -u
dump=$1
tests=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tests" --write-string-bomb "$dir/bomb.twcp" || exit 1
size=$(wc -c < "$dir/bomb.twcp")
[ "$size" -lt 4096 ] || { echo "bomb is $size bytes, expected about 1 KB"; exit 1; }
(ulimit -v 1000000; exec "$dump" --restore "$dir/bomb.twcp") > "$dir/out" 2> "$dir/err"
status=$?
cat "$dir/err"
[ "$status" -ne 0 ] && [ "$status" -lt 128 ] || { echo "exit status $status"; exit 1; }
grep -q "too long once expanded" "$dir/err" || { echo "no refusal message"; exit 1; }
