#!/usr/bin/env bash
# The listener's Avahi announcement, seen by avahi-browse:
#   bash Tests/EndToEnd/remote_avahi_check.sh [TARNWICK_BIN]
# Runs inside its own network and mount namespaces (unshare -n -m): a veth
# pair, a private system bus and avahi-daemon with its own run folder, so
# nothing is announced outside it and a system daemon is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/Sources/Tarnwick/tarnwick}
bin=$(realpath "$bin")
if [ "${TW_AVAHI_INNER:-}" != 1 ]; then
  # 77: skipped where namespaces or the daemon are not available.
  if ! command -v avahi-daemon >/dev/null || ! command -v avahi-browse >/dev/null || ! command -v ip >/dev/null ||
     ! unshare -n -m true 2>/dev/null; then
    echo "skipped: needs avahi-daemon, avahi-browse, ip and unshare -n -m (root)"
    exit 77
  fi
  exec env TW_AVAHI_INNER=1 unshare -n -m "$0" "$bin"
fi
work=$(mktemp -d /tmp/tw-avahi-XXXXXX)
# Every background job is one of the daemons. A second kill of a daemon the
# shell has already reaped fails, and under set -e that would turn a passed
# check into a failure after its "ok".
cleanup() { kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
ip link set lo up
ip link add twv0 type veth peer name twv1
ip addr add 10.77.0.1/24 dev twv0
ip addr add 10.77.0.2/24 dev twv1
ip link set twv0 multicast on up
ip link set twv1 multicast on up
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*" eavesdrop="true"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
for _ in $(seq 100); do [ -S "$work/system_bus_socket" ] && break; sleep 0.05; done
cat > "$work/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=twv0
enable-dbus=yes
[publish]
publish-workstation=no
CONF
avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$work/avahi.conf" >"$work/avahi.log" 2>&1 &
for _ in $(seq 100); do avahi-browse -at -p >/dev/null 2>&1 && break; sleep 0.1; done
root="$work/app"
mkdir -p "$root/config/tarnwick"
printf '[General]\nremoteEnabled=true\n' > "$root/config/tarnwick/tarnwick.conf"
TARNWICK_BIN="$bin" TW_E2E="$here" python3 - "$root" <<'PY'
import json, os, subprocess, sys, time
sys.path.insert(0, os.environ["TW_E2E"])
from twdriver import App
from waits import wait_for
root = sys.argv[1]
app = App.start(second=False, root=root, extra_env={"DBUS_SESSION_BUS_ADDRESS": None})
try:
    lan = wait_for(lambda: (s := app.call("remoteStatus")["lan"]) and s["advertised"] and s, 30, "the advertised listener")
    seen = []
    def browse():
        out = subprocess.run(["avahi-browse", "-rpt", "_tarnwickremote._tcp"], capture_output=True, text=True).stdout
        seen[:] = [l for l in out.splitlines() if l.startswith("=")]
        return [l for l in seen if f'"sid={lan["sid"]}"' in l and f";{lan['port']};" in l]
    try:
        lines = wait_for(browse, 30, f"a resolved service with sid={lan['sid']} and port {lan['port']}")
    except AssertionError as e:
        print(f"FAIL: {e}; avahi-browse: {seen}")
        sys.exit(1)
    print("avahi-browse:", *lines, sep="\n  ")
    print("ok")
finally:
    app.stop()
PY
