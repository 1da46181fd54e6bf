#!/usr/bin/env bash
# Checks that tarnwick-cloud keeps its items in the desktop keyring when a
# Secret Service answers: run on a private session bus with an unlocked
# gnome-keyring. Usage: check-keyring.sh PATH-TO-tarnwick-cloud
set -euo pipefail
tool="$1"
if [ -z "${CHECK_KEYRING_INNER:-}" ]; then
  exec env CHECK_KEYRING_INNER=1 dbus-run-session -- bash "$0" "$@" 2>/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state"
mkdir -p "$HOME"
echo -n "check" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
out=$(printf '%s\n' \
  '{"op":"keychain.set","key":"cloudToken","value":"tok-123"}' \
  '{"op":"keychain.set","key":"cloudEmail","value":""}' \
  '{"op":"keychain.get","key":"cloudEmail"}' \
  '{"op":"keychain.set","key":"cloudTier","value":"é@x"}' \
  '{"op":"keychain.get","key":"cloudTier"}' \
  '{"op":"keychain.set","key":"cloudTier","value":null}' \
  '{"op":"keychain.get","key":"cloudTier"}' | "$tool")
expected='{"ok":true}
{"ok":true}
{"value":""}
{"ok":true}
{"value":"é@x"}
{"ok":true}
{"value":null}'
fail=0
[ "$out" = "$expected" ] || { echo "FAIL round trips: $out"; fail=1; }
secret-tool search account cloudToken 2>/dev/null | grep -qx "secret = tok-123" || { echo "FAIL token not in the keyring"; fail=1; }
[ ! -e "$XDG_DATA_HOME/tarnwick/keychain.json" ] || { echo "FAIL keychain.json written"; fail=1; }
[ "$fail" = 0 ] && echo "ok   keyring backend"
exit "$fail"
