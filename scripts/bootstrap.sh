#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all are present it only
# checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache python3 mold
  # application and gateway
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-websockets-dev qt6-httpserver-dev
  qt6-svg-dev qt6-pdf-dev qt6-multimedia-dev qt6-positioning-dev qt6-charts-dev libqt6opengl6-dev qcoro-qt6-dev qtkeychain-qt6-dev libqrcodegencpp-dev libssl-dev libgl-dev
  fonts-noto-core fonts-noto-extra fonts-roboto-unhinted fonts-material-design-icons-iconfont fonts-noto-color-emoji
  # Qt Multimedia's camera runs on GStreamer: its base and good plugins build the capture pipeline
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # MP3 encoder of the new-order alert and the payment chime (scripts/make_notification_sound.py)
  lame
  # local back end
  postgresql-15 libpq-dev libhttp-parser-dev
  # protected credential storage on Linux (Secret Service over a private D-Bus session)
  gnome-keyring libsecret-1-0 dbus dbus-x11
  # virtual display for machines without one
  xvfb xauth
  # the start-up test watches the first window map on its own X server
  libxcb1-dev
  # tests and benchmarks; the schema test reads the folded numbered migrations from the history
  libgtest-dev libbenchmark-dev git
  # QR codes read back from rendered receipts
  libzbar-dev
  # system printing through CUPS, and the private scheduler the printing tests start
  libcups2-dev cups-daemon cups-client
  # the guest ordering page driven in a real browser (headless, through its DevTools protocol),
  # over TLS from a certificate made for the test
  chromium openssl
)

# One query for them all (a start of run.sh pays it each time); a package dpkg does not know is
# missing too.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed["${name%%:*}"]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null)
missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
