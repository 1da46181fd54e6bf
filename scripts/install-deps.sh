#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev libutf8proc-dev libpcre2-dev zlib1g-dev libpng-dev libssl-dev
  unicode-data libplist-utils
  python3-json5 python3-cryptography
  qt6-base-dev libqt6opengl6-dev qt6-websockets-dev qt6-webengine-dev qt6-webchannel-dev libgl-dev mesa-utils qt6-translations-l10n fonts-noto-cjk
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core fonts-noto-color-emoji
  libxkbcommon-x11-dev libxcb1-dev x11-xkb-utils ibus ibus-libpinyin dbus-x11 dbus-daemon
  xvfb xauth xdotool xclip openbox wmctrl imagemagick tmux procps python3 zsh fish python3-dbusmock x11-utils trayer openssl
  libsixel-bin asciinema
  libsecret-1-dev libsecret-tools gnome-keyring xdg-utils
  libavahi-client-dev avahi-daemon avahi-utils iproute2
  # The remote devices card's pairing QR code.
  libqrencode-dev
  # The card check reads the QR code back.
  zbar-tools
  # Remote viewing through the relay: WebRTC data channels on webrtcbin.
  libgstreamer1.0-dev libgstreamer-plugins-bad1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-bad
  gstreamer1.0-nice
  # The code editor's SVG preview.
  qt6-svg-dev
  cmark cmark-gfm unrtf qt6-image-formats-plugins
  # The markdown editor's spelling marks.
  libenchant-2-dev hunspell-en-us
  vim less htop
  # Look Up's offline dictionary: the local DICT server with WordNet, and its client.
  dictd dict dict-wn
  # bench/app: its key-to-pixel tool and the terminals it compares with.
  libxcb-xtest0-dev xterm kitty alacritty
)

# npm installs the markdown example suites the tests check against. A machine
# whose nodejs already brings npm keeps it (Debian's npm would conflict).
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# The code editor page's library, pinned by its lock file and copied beside
# the program by the build; nothing is fetched at run time.
npm ci --prefix "$(dirname "$0")/../Sources/Tarnwick/EditorPage" --ignore-scripts --no-audit --no-fund
