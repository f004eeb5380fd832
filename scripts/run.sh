#!/usr/bin/env bash
# Installs what is missing, builds, starts the shop's back end as a service of this PC (it keeps
# running when the application closes) and runs the application. Arguments are passed to the
# application (a guest link such as "/goi-mon?code=T01" opens the guest ordering page).
#   scripts/run.sh --stop-server     stops the back end of this PC
#   MELVORA_SERVER=https://<main PC>:54321 scripts/run.sh
#                                    another PC of the shop: builds the application only and opens
#                                    it against that server, with the file the main PC wrote
#                                    (MELVORA_SHOP_FILE, by default ~/.local/share/melvora-pos/melvora-shop.pem)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/server.sh"

APP="$BUILD/app/melvora-pos"

if [ "${1:-}" = "--stop-server" ]; then
  server_stop
  exit $?
fi

secret_service_answers() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# The application itself, on the display it is given or on a virtual one.
run_app() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY and WAYLAND_DISPLAY are empty): running under a virtual X server (xvfb-run)"
    xvfb-run -a -s "-screen 0 1280x800x24" "$APP" "$@"
  else
    echo "run: starting $APP on ${WAYLAND_DISPLAY:-$DISPLAY}"
    "$APP" "$@"
  fi
}

# Inside the private session bus: a keyring with an empty password holds the tokens.
if [ "${MELVORA_RUN_STAGE:-}" = "in-session" ]; then
  echo "run: starting gnome-keyring (secrets only) in a private D-Bus session"
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  run_app "$@"
  exit $?
fi

# Stand-ins for the camera and the position service, which shipped settings never name: the
# application uses the PC's own devices otherwise. The picture only where this machine has no video
# device; the position (about 10 m from the point the hints of "Định vị của quán" suggest) unless
# one is given. Set either variable beforehand to try another picture or a state ("denied", "off",
# "silent"), or set it empty to use the device.
if [ -z "${MELVORA_ATTENDANCE_TEST_IMAGE+set}" ] && ! compgen -G "/dev/video*" >/dev/null; then
  export MELVORA_ATTENDANCE_TEST_IMAGE="$ROOT/app/assets/branding/app_icon.png"
  echo "run: no video device (/dev/video*): selfies and proof photos use the stand-in picture $MELVORA_ATTENDANCE_TEST_IMAGE"
elif [ -n "${MELVORA_ATTENDANCE_TEST_IMAGE:-}" ]; then
  echo "run: selfies and proof photos use the stand-in picture $MELVORA_ATTENDANCE_TEST_IMAGE"
else
  echo "run: selfies and proof photos use this machine's camera"
fi
if [ -z "${MELVORA_ATTENDANCE_TEST_POSITION+set}" ]; then
  export MELVORA_ATTENDANCE_TEST_POSITION="10.776950,106.700850,15"
fi
if [ -n "${MELVORA_ATTENDANCE_TEST_POSITION}" ]; then
  echo "run: the position service is the stand-in answering $MELVORA_ATTENDANCE_TEST_POSITION"
else
  echo "run: the position comes from this machine's position service"
fi

# The public address under which guests' phones reach the ordering page. A shop that sets its own
# keeps it; otherwise it is the guest listener's https address once MELVORA_GUEST_TLS is given,
# and without it a placeholder, so that the QR codes and posters still carry a well-formed link.
if [ -n "${MELVORA_ORDERING_BASE_URL:-}" ]; then export MELVORA_ORDERING_BASE_URL_SET=1; fi
export MELVORA_ORDERING_BASE_URL="${MELVORA_ORDERING_BASE_URL:-https://goimon.melvora.example/pos}"

bash "$ROOT/scripts/bootstrap.sh"
if [ -n "${MELVORA_SERVER:-}" ]; then
  # Another PC of the shop: its server is the main PC's, reached over https with the certificate
  # and the anonymous key of the file the owner copied from there.
  shop_file="${MELVORA_SHOP_FILE:-$DATA_HOME/melvora-shop.pem}"
  case "$MELVORA_SERVER" in
    https://*) ;;
    *) echo "run: MELVORA_SERVER must be the main PC's https address, such as https://192.168.1.10:54321" >&2; exit 1 ;;
  esac
  if [ ! -r "$shop_file" ] || ! grep -q '^anon_key=' "$shop_file" || ! grep -q 'BEGIN CERTIFICATE' "$shop_file"; then
    echo "run: copy the main PC's $SHOP_FILE to $shop_file (or name it with MELVORA_SHOP_FILE)" >&2
    exit 1
  fi
  build_changed melvora-pos
  export MELVORA_BASE_URL="${MELVORA_SERVER%/}"
  MELVORA_ANON_KEY="$(sed -n 's/^anon_key=//p' "$shop_file" | head -1)"
  export MELVORA_ANON_KEY
  MELVORA_SERVER_CERTIFICATE="$(realpath "$shop_file")"
  export MELVORA_SERVER_CERTIFICATE
  echo "run: this PC uses the shop's server $MELVORA_BASE_URL"
else
  # The two programs only: the tests and benchmarks are scripts/test.sh's.
  build_changed melvora-pos melvora-backend
  server_start
  print_guest_addresses
  # The application reaches the gateway through its installation settings.
  MELVORA_BASE_URL="$(server_local_url)"
  export MELVORA_BASE_URL
  MELVORA_ANON_KEY="$(cat "$DATA_HOME/backend/anon_key")"
  export MELVORA_ANON_KEY
  if [ -n "${SERVER_CERTIFICATE:-}" ]; then export MELVORA_SERVER_CERTIFICATE="$SERVER_CERTIFICATE"; fi
  echo "run: the back end keeps running when the application closes; scripts/run.sh --stop-server stops it"
fi

if secret_service_answers; then
  echo "run: using the Secret Service of this session"
  run_app "$@"
else
  MELVORA_RUN_STAGE=in-session dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi
