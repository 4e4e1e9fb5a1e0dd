#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages. Safe to run again.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/install-deps.sh

Installs every package that building, running and testing need from Debian 12's packages with
apt-get (as root, or through sudo), only those not installed yet: when all are there it does
nothing. The scripts that build and test call it first.
HELP
  exit 0
fi

packages=(
  build-essential cmake ninja-build pkg-config binutils lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev uuid-dev
  pff-tools pst-utils
  clang libclang-rt-14-dev clang-format
  python3 python3-olefile libemail-outlook-message-perl libemail-address-perl
  libgmime-3.0-dev libical-dev
  python3-icalendar python3-vobject unrtf
  libwxgtk3.2-dev libwxgtk-webview3.2-dev xvfb xauth imagemagick openbox x11-utils
  libcurl4-openssl-dev nlohmann-json3-dev libxml2-dev libsecret-1-dev libcpp-httplib-dev
  dovecot-core dovecot-imapd openssl
  dbus-daemon gnome-keyring libsecret-tools
  fonts-ipafont-gothic
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
