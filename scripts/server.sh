# The shop's back end (PostgreSQL and the gateway) as a service of this PC: it outlives every
# application window, starts at boot and comes back after a crash. Sourced by run.sh, which calls
# server_start and server_stop; `bash scripts/server.sh serve` is the service's own process.
#
# Under systemd it is the unit melvora-server (a system unit when run as root, else a user unit
# with lingering, so that it starts at boot without a login). Where no service manager runs (a
# container, CI) it is started detached: its own session, its pid in $DATA_HOME/server.pid and its
# log in $DATA_HOME/server.log. Either way `serve` restarts a gateway that stops by itself.
#
# The ports and the data folder may be given (MELVORA_PG_PORT, MELVORA_GATEWAY_PORT, XDG_DATA_HOME)
# so that a test runs its own service beside the shop's.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/guest_listener.sh"
source "$(dirname "${BASH_SOURCE[0]}")/backup.sh"

DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}/melvora-pos"
PG_PORT="${MELVORA_PG_PORT:-54329}"
GATEWAY_PORT="${MELVORA_GATEWAY_PORT:-54321}"
SERVER_UNIT=melvora-server
SERVER_PGDATA="$DATA_HOME/pg/data"
SERVER_SETTINGS="$DATA_HOME/backend.ini"
SERVER_PIDFILE="$DATA_HOME/server.pid"
SERVER_LOG="$DATA_HOME/server.log"
GATEWAY_BIN="$BUILD/backend/gateway/melvora-backend"
# What the other PCs of the shop need from this one: the address, the anonymous key and the
# certificate, in one file the owner copies (see server_write_shop_file).
SHOP_FILE="$DATA_HOME/melvora-shop.pem"

server_log() { echo "server: $*"; }

# --- The service's own process -------------------------------------------------------------

# The persistent local database of this machine.
server_start_database() {
  local pgroot="$DATA_HOME/pg"
  mkdir -p "$pgroot"
  if [ "$(id -u)" -eq 0 ]; then
    # The cluster runs as its own user (PostgreSQL refuses root), which must be able to walk
    # down to its folder: grant passage (not listing) on each folder above it that lacks it.
    local d="$pgroot"
    while [ "$d" != "/" ]; do
      if [ "$(( $(stat -c '%a' "$d") % 2 ))" -eq 0 ]; then
        server_log "allowing passage through $d for the database user"
        chmod o+x "$d"
      fi
      d="$(dirname "$d")"
    done
  fi
  if as_pg "$PG_BIN/pg_ctl" -D "$SERVER_PGDATA" status >/dev/null 2>&1; then
    server_log "PostgreSQL is already running"
  else
    server_log "starting PostgreSQL (Unix socket only) with its data in $SERVER_PGDATA"
    init_cluster "$SERVER_PGDATA"
    # Its notes on the backup folder are kept for run.sh to repeat to the person starting it.
    local prepared=0
    backup_prepare "$SERVER_PGDATA" >"$DATA_HOME/backup.notes" 2>&1 || prepared=1
    cat "$DATA_HOME/backup.notes"
    [ "$prepared" -eq 0 ] || return 1
    start_persistent_cluster "$SERVER_PGDATA" "$PG_PORT" || return 1
  fi
  if ! psql -X -h "$SERVER_PGDATA" -p "$PG_PORT" -U postgres -d postgres -tAc \
      "select 1 from pg_database where datname = 'melvora'" | grep -q 1; then
    server_log "creating the database melvora"
    psql -X -h "$SERVER_PGDATA" -p "$PG_PORT" -U postgres -d postgres -qc "create database melvora" >/dev/null
  fi
}

# Runs in the foreground until it is sent TERM (the service manager's stop, or server_stop):
# the database once, the gateway again whenever it stops by itself.
server_serve() {
  mkdir -p "$DATA_HOME"
  echo $$ >"$SERVER_PIDFILE"
  local gateway_pid="" stopping=""
  BACKUP_WATCH_PID=""
  trap 'stopping=1; if [ -n "$gateway_pid" ]; then kill -TERM "$gateway_pid" 2>/dev/null; fi' TERM INT
  trap 'rm -f "$SERVER_PIDFILE"; if [ -n "$BACKUP_WATCH_PID" ]; then kill "$BACKUP_WATCH_PID" 2>/dev/null; fi' EXIT
  server_start_database || { server_log "PostgreSQL did not start; see $SERVER_PGDATA/server.log"; exit 1; }
  # The continuous backup lives with the service: a base backup when due, the archive's state.
  backup_start "$SERVER_PGDATA" "$PG_PORT" melvora
  while [ -z "$stopping" ]; do
    # The stamp run.sh compares to know whether this process runs today's gateway and settings.
    server_stamp >"$DATA_HOME/server.serving"
    server_log "starting the gateway (log: $DATA_HOME/gateway.log)"
    "$GATEWAY_BIN" --settings "$SERVER_SETTINGS" >"$DATA_HOME/gateway.out" 2>>"$DATA_HOME/gateway.log" &
    gateway_pid=$!
    wait "$gateway_pid"
    local rc=$?
    if [ -n "$stopping" ]; then
      # The signal ended that wait early: this one collects the gateway once it has stopped.
      wait "$gateway_pid" 2>/dev/null
      break
    fi
    gateway_pid=""
    server_log "the gateway stopped by itself (status $rc); starting it again in 2 s"
    sleep 2
    as_pg "$PG_BIN/pg_ctl" -D "$SERVER_PGDATA" status >/dev/null 2>&1 || server_start_database || true
  done
  server_log "stopping PostgreSQL (its data stays in $SERVER_PGDATA)"
  stop_cluster "$SERVER_PGDATA"
  rm -f "$DATA_HOME/server.serving" "$DATA_HOME/gateway.out"
}

# The gateway binary and the settings the service runs with; a new build or new settings mean
# the service is started again.
server_stamp() {
  { stat -c '%Y %s' "$GATEWAY_BIN" 2>/dev/null; cat "$SERVER_SETTINGS" 2>/dev/null
    echo "backup=${MELVORA_BACKUP:-on} ${MELVORA_BACKUP_DIR:-}"; } | md5sum | cut -d' ' -f1
}

# --- Settings --------------------------------------------------------------------------------

# The gateway's settings. The main listener stays on this PC over plain http unless the shop
# gives its certificate: MELVORA_SERVER_TLS="<certificate.pem>:<key.pem>" makes it answer https
# on every address of this PC, for the shop's other PCs.
server_write_settings() {
  mkdir -p "$DATA_HOME/backend"
  if [ ! -f "$SERVER_SETTINGS" ]; then
    server_log "writing the gateway settings $SERVER_SETTINGS"
    cat >"$SERVER_SETTINGS" <<INI
[server]
host=127.0.0.1
port=$GATEWAY_PORT

[database]
conninfo="host=$SERVER_PGDATA port=$PG_PORT user=postgres dbname=melvora"

[paths]
data_dir=backend
INI
  fi
  # Settings written by an earlier version reach the database over TCP, which it no longer has.
  if grep -q "conninfo=\"host=127.0.0.1 port=$PG_PORT " "$SERVER_SETTINGS"; then
    server_log "the gateway now reaches the database through its socket in $SERVER_PGDATA"
    sed -i "s|conninfo=\"host=127.0.0.1 port=$PG_PORT |conninfo=\"host=$SERVER_PGDATA port=$PG_PORT |" "$SERVER_SETTINGS"
  fi
  tls_pair MELVORA_SERVER_TLS || return 1
  local cert="$TLS_CERT" key="$TLS_KEY"
  # The listener's lines of [server] are written afresh on every start; the rest stays.
  awk -v cert="$cert" -v key="$key" '
    /^\[/ { section = $0 }
    section == "[server]" && /^(host|allow_remote|certificate|key)=/ { next }
    { print }
    $0 == "[server]" {
      if (cert != "") { print "host=0.0.0.0"; print "allow_remote=true"; print "certificate=" cert; print "key=" key }
      else print "host=127.0.0.1"
    }' "$SERVER_SETTINGS" >"$SERVER_SETTINGS.new" && mv "$SERVER_SETTINGS.new" "$SERVER_SETTINGS"
  SERVER_CERTIFICATE="$cert"
  write_guest_settings "$SERVER_SETTINGS"
}

# The address this PC's own application uses, and the other PCs' file.
server_local_url() {
  if [ -n "${SERVER_CERTIFICATE:-}" ]; then echo "https://127.0.0.1:$GATEWAY_PORT"; else echo "http://127.0.0.1:$GATEWAY_PORT"; fi
}

# The file the owner copies to each other PC: the address they reach this one at, the anonymous
# key (public: every installation carries it) and the certificate they check this PC against.
server_write_shop_file() {
  [ -n "${SERVER_CERTIFICATE:-}" ] || { rm -f "$SHOP_FILE"; return 0; }
  local host="${MELVORA_SERVER_HOST:-$(hostname -I 2>/dev/null | awk '{print $1}')}"
  {
    echo "# Melvora POS: how the shop's other PCs reach its server. Copy this file to each of them."
    echo "server=https://${host:-127.0.0.1}:$GATEWAY_PORT"
    echo "anon_key=$(cat "$DATA_HOME/backend/anon_key")"
    cat "$SERVER_CERTIFICATE"
  } >"$SHOP_FILE.new" && mv "$SHOP_FILE.new" "$SHOP_FILE"
  server_log "the shop's other PCs join with the file $SHOP_FILE (server https://${host:-127.0.0.1}:$GATEWAY_PORT)"
}

# --- Service manager -------------------------------------------------------------------------

# "system", "user" or "" (no service manager: the service is started detached).
server_manager() {
  [ -n "${MELVORA_SERVER_DETACHED:-}" ] && return 0
  [ -d /run/systemd/system ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    systemctl show-environment >/dev/null 2>&1 && echo system
  else
    systemctl --user show-environment >/dev/null 2>&1 && echo user
  fi
}

systemctl_of() { if [ "$1" = user ]; then echo "systemctl --user"; else echo systemctl; fi; }

server_install_unit() {
  local manager="$1" dir wanted
  if [ "$manager" = user ]; then
    dir="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"; wanted=default.target
  else
    dir=/etc/systemd/system; wanted=multi-user.target
  fi
  mkdir -p "$dir"
  cat >"$dir/$SERVER_UNIT.service.new" <<UNIT
[Unit]
Description=Melvora POS back end (PostgreSQL and the gateway)
After=network-online.target
Wants=network-online.target

[Service]
Type=simple
Environment="XDG_DATA_HOME=$(dirname "$DATA_HOME")" "MELVORA_BUILD_DIR=$BUILD" "MELVORA_PG_PORT=$PG_PORT" "MELVORA_GATEWAY_PORT=$GATEWAY_PORT"
Environment="MELVORA_BACKUP=${MELVORA_BACKUP:-on}" "MELVORA_BACKUP_DIR=$(backup_folder)"
ExecStart=/bin/bash "$ROOT/scripts/server.sh" serve
Restart=on-failure
RestartSec=2
KillMode=mixed
TimeoutStopSec=60

[Install]
WantedBy=$wanted
UNIT
  if ! cmp -s "$dir/$SERVER_UNIT.service.new" "$dir/$SERVER_UNIT.service"; then
    mv "$dir/$SERVER_UNIT.service.new" "$dir/$SERVER_UNIT.service"
    $(systemctl_of "$manager") daemon-reload
  else
    rm -f "$dir/$SERVER_UNIT.service.new"
  fi
  $(systemctl_of "$manager") enable "$SERVER_UNIT" >/dev/null 2>&1
  # A user's units start at boot only with lingering on.
  if [ "$manager" = user ] && ! loginctl enable-linger "$(id -un)" 2>/dev/null; then
    server_log "could not turn on lingering for $(id -un): the service starts at login rather than at boot"
  fi
}

server_pid() {
  local pid
  pid="$(cat "$SERVER_PIDFILE" 2>/dev/null)" || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Waits (at most 60 s) for the gateway's "listening" line.
server_wait_listening() {
  local i
  for i in $(seq 1 120); do
    if grep -q "listening on" "$DATA_HOME/gateway.out" 2>/dev/null; then return 0; fi
    if ! server_pid >/dev/null; then
      echo "server: the back end stopped at start; see $SERVER_LOG and $DATA_HOME/gateway.log" >&2
      return 1
    fi
    sleep 0.5
  done
  echo "server: the gateway did not answer within 60 s; see $DATA_HOME/gateway.log" >&2
  return 1
}

# Installs and starts the service, or starts it again when it runs another gateway build or other
# settings than the ones written now; waits until the gateway listens.
server_start() {
  if [ ! -x "$GATEWAY_BIN" ]; then
    echo "server: no gateway at $GATEWAY_BIN" >&2
    return 1
  fi
  server_write_settings || return 1
  local manager
  manager="$(server_manager)"
  if server_pid >/dev/null; then
    if [ "$(cat "$DATA_HOME/server.serving" 2>/dev/null)" = "$(server_stamp)" ]; then
      server_log "the back end is already running (pid $(server_pid))"
      server_wait_listening || return 1
      server_write_shop_file
      server_report_backup
      return 0
    fi
    server_log "the gateway or its settings changed: starting the back end again"
    server_stop
  fi
  if [ -n "$manager" ]; then
    server_install_unit "$manager"
    server_log "starting the $manager service $SERVER_UNIT"
    : >"$DATA_HOME/gateway.out"
    $(systemctl_of "$manager") start "$SERVER_UNIT"
    local i
    for i in $(seq 1 40); do server_pid >/dev/null && break; sleep 0.25; done
  else
    server_log "no service manager here: starting the back end detached (pid file $SERVER_PIDFILE, log $SERVER_LOG)"
    : >"$DATA_HOME/gateway.out"
    rm -f "$SERVER_PIDFILE"
    setsid -f bash "$ROOT/scripts/server.sh" serve >>"$SERVER_LOG" 2>&1 </dev/null
    local i
    for i in $(seq 1 40); do server_pid >/dev/null && break; sleep 0.25; done
  fi
  server_wait_listening || return 1
  server_write_shop_file
  server_report_backup
}

# What the service's backup says goes to its log; the person starting run.sh hears it too.
server_report_backup() {
  cat "$DATA_HOME/backup.notes" 2>/dev/null
  [ "${MELVORA_BACKUP:-on}" = off ] && return 0
  local state
  state="$(backup_state "$SERVER_PGDATA" "$PG_PORT" melvora)" && [ "${state%% *}" != ok ] && backup_report "$state" "$(backup_folder)"
  return 0
}

# Stops the service (and, under systemd, keeps it from starting at boot until run.sh starts it again).
server_stop() {
  local manager pid i
  manager="$(server_manager)"
  if [ -n "$manager" ] && $(systemctl_of "$manager") cat "$SERVER_UNIT" >/dev/null 2>&1; then
    $(systemctl_of "$manager") disable --now "$SERVER_UNIT" >/dev/null 2>&1 || true
  fi
  if pid="$(server_pid)"; then
    server_log "stopping the back end (pid $pid)"
    kill -TERM "$pid"
    for i in $(seq 1 240); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "server: the back end did not stop within 60 s (pid $pid)" >&2
      return 1
    fi
  fi
  # A database left by a back end that was killed outright.
  if as_pg "$PG_BIN/pg_ctl" -D "$SERVER_PGDATA" status >/dev/null 2>&1; then stop_cluster "$SERVER_PGDATA"; fi
  server_log "the back end is stopped"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = serve ]; then
  set -uo pipefail
  server_serve
fi
