#!/usr/bin/env bash
# Installs what is missing, builds, starts the local back end and runs the application.
# Arguments are passed to the application (a guest link such as "/goi-mon?code=T01" opens the
# guest ordering page).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/guest_listener.sh"
source "$(dirname "${BASH_SOURCE[0]}")/backup.sh"

DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}/melvora-pos"
PG_PORT=54329
GATEWAY_PORT=54321
APP="$BUILD/app/melvora-pos"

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

# The persistent local database of this machine and, once built, the gateway in front of it.
start_backend() {
  local pgroot="$DATA_HOME/pg"
  echo "run: starting PostgreSQL (Unix socket only) with its data in $pgroot/data"
  mkdir -p "$pgroot"
  if [ "$(id -u)" -eq 0 ]; then
    # The cluster runs as its own user (PostgreSQL refuses root), which must be able to walk
    # down to its folder: grant passage (not listing) on each folder above it that lacks it.
    local d="$pgroot"
    while [ "$d" != "/" ]; do
      if [ "$(( $(stat -c '%a' "$d") % 2 ))" -eq 0 ]; then
        echo "run: allowing passage through $d for the database user"
        chmod o+x "$d"
      fi
      d="$(dirname "$d")"
    done
  fi
  if as_pg "$PG_BIN/pg_ctl" -D "$pgroot/data" status >/dev/null 2>&1; then
    echo "run: PostgreSQL is already running; it is left running afterwards"
  else
    init_cluster "$pgroot/data"
    backup_prepare "$pgroot/data" || return 1
    start_persistent_cluster "$pgroot/data" "$PG_PORT"
    STARTED_PG="$pgroot/data"
  fi

  local socket="$pgroot/data"
  if ! psql -h "$socket" -p "$PG_PORT" -U postgres -d postgres -tAc \
      "select 1 from pg_database where datname = 'melvora'" | grep -q 1; then
    echo "run: creating the database melvora"
    psql -h "$socket" -p "$PG_PORT" -U postgres -d postgres -qc "create database melvora" >/dev/null
  fi

  local gateway="$BUILD/backend/gateway/melvora-backend"
  if [ ! -x "$gateway" ]; then
    echo "run: no gateway at $gateway yet; the application starts without a back end"
    return 0
  fi
  local settings="$DATA_HOME/backend.ini"
  if [ ! -f "$settings" ]; then
    echo "run: writing the gateway settings $settings"
    mkdir -p "$DATA_HOME/backend"
    cat >"$settings" <<INI
[server]
host=127.0.0.1
port=$GATEWAY_PORT

[database]
conninfo="host=$socket port=$PG_PORT user=postgres dbname=melvora"

[paths]
data_dir=backend
INI
  fi
  write_guest_settings "$settings" || exit 1
  # Settings written by an earlier version reach the database over TCP, which it no longer has.
  if grep -q "conninfo=\"host=127.0.0.1 port=$PG_PORT " "$settings"; then
    echo "run: the gateway now reaches the database through its socket in $socket"
    sed -i "s|conninfo=\"host=127.0.0.1 port=$PG_PORT |conninfo=\"host=$socket port=$PG_PORT |" "$settings"
  fi
  echo "run: starting the gateway on 127.0.0.1:$GATEWAY_PORT (log: $DATA_HOME/gateway.log)"
  "$gateway" --settings "$settings" >"$DATA_HOME/gateway.out" 2>"$DATA_HOME/gateway.log" &
  GATEWAY_PID=$!
  local i
  for i in $(seq 1 120); do
    if grep -q "listening on" "$DATA_HOME/gateway.out" 2>/dev/null; then break; fi
    if ! kill -0 "$GATEWAY_PID" 2>/dev/null; then
      echo "run: the gateway stopped at start; see $DATA_HOME/gateway.log" >&2
      GATEWAY_PID=""
      return 1
    fi
    sleep 0.5
  done
  print_guest_addresses
  backup_start "$pgroot/data" "$PG_PORT" melvora
  # The application reaches the gateway through its installation settings.
  export MELVORA_BASE_URL="http://127.0.0.1:$GATEWAY_PORT"
  MELVORA_ANON_KEY="$(cat "$DATA_HOME/backend/anon_key")"
  export MELVORA_ANON_KEY
}

stop_backend() {
  if [ -n "${BACKUP_WATCH_PID:-}" ]; then kill "$BACKUP_WATCH_PID" 2>/dev/null || true; fi
  if [ -n "${GATEWAY_PID:-}" ]; then
    echo "run: stopping the gateway"
    kill "$GATEWAY_PID" 2>/dev/null || true
    wait "$GATEWAY_PID" 2>/dev/null || true
  fi
  if [ -n "${STARTED_PG:-}" ]; then
    echo "run: stopping PostgreSQL (its data stays in $STARTED_PG)"
    stop_cluster "$STARTED_PG"
  fi
}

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
# The two programs only: the tests and benchmarks are scripts/test.sh's.
build_all melvora-pos melvora-backend

GATEWAY_PID=""
STARTED_PG=""
BACKUP_WATCH_PID=""
trap stop_backend EXIT
start_backend

if secret_service_answers; then
  echo "run: using the Secret Service of this session"
  run_app "$@"
else
  MELVORA_RUN_STAGE=in-session dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi
