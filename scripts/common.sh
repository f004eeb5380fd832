# Shared by run.sh and test.sh: build folder, build, and the private PostgreSQL cluster.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MELVORA_BUILD_DIR:-$ROOT/build}"
PG_BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"

# MELVORA_JOBS caps build and test parallelism when several checkouts build at once.
JOBS="${MELVORA_JOBS:-$(nproc)}"

# build_all [target ...]: every target, or only those named (run.sh needs just the two programs).
build_all() {
  local jobs="${MELVORA_JOBS:-$JOBS}"  # also set per call: MELVORA_JOBS=2 build_all
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  python3 "$ROOT/cmake/relative_unity.py" "$ROOT" "$BUILD"
  if [ $# -gt 0 ]; then
    cmake --build "$BUILD" -j "$jobs" --target "$@"
  else
    cmake --build "$BUILD" -j "$jobs"
  fi
}

# The target graph has no cycle, and no library under app/core or backend links Qt Widgets.
check_target_graph() {
  mkdir -p "$BUILD/graph"
  printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
    >"$BUILD/CMakeGraphVizOptions.cmake"
  cmake --graphviz="$BUILD/graph/targets.dot" "$BUILD" >/dev/null
  python3 "$ROOT/scripts/check_targets.py" "$BUILD"
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# PostgreSQL refuses to run as root: when we are root the cluster belongs to an unprivileged
# user of its own.
pg_user() {
  if [ "$(id -u)" -eq 0 ]; then
    id -u melvora_pg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin melvora_pg
    echo melvora_pg
  else
    id -un
  fi
}

as_pg() {
  local u
  u="$(pg_user)"
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$u" -- "$@"; else "$@"; fi
}

init_cluster() {
  local data="$1" u
  u="$(pg_user)"
  mkdir -p "$data"
  if [ "$(id -u)" -eq 0 ]; then chown "$u" "$data"; fi
  chmod 700 "$data"
  if [ ! -f "$data/PG_VERSION" ]; then
    as_pg "$PG_BIN/initdb" -D "$data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
  fi
}

# start_cluster <data dir> <port>: the throw-away cluster of the tests, on loopback TCP, trusting
# every login and never waiting for the disk.
start_cluster() {
  local data="$1" port="$2"
  init_cluster "$data"
  as_pg "$PG_BIN/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $data -c fsync=off -c max_connections=200" start >/dev/null
}

# start_persistent_cluster <data dir> <port>: the machine's own data. Every commit reaches the
# disk before it is answered (a committed sale survives a power cut), and there is no TCP at all:
# the only way in is the Unix socket inside the 0700 data folder, open to the cluster's own user
# (and root); the base backups' replication connection comes the same way. A folder made by an
# earlier version (trust logins over TCP) is converted here.
start_persistent_cluster() {
  local data="$1" port="$2"
  init_cluster "$data"
  as_pg sh -c "printf '%s\n' '# Only the Unix socket in this (owner-only) folder; no TCP logins at all.' \
    'local all all trust' 'local replication all trust' > '$data/pg_hba.conf'"
  as_pg "$PG_BIN/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 \
    -o "-c listen_addresses='' -p $port -k $data -c unix_socket_permissions=0700 -c fsync=on -c synchronous_commit=on -c full_page_writes=on -c max_connections=100" start >/dev/null
}

stop_cluster() {
  local data="$1"
  as_pg "$PG_BIN/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
}
