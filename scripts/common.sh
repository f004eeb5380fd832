# Shared by run.sh and test.sh: build folder, build, and the private PostgreSQL cluster.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MELVORA_BUILD_DIR:-$ROOT/build}"
PG_BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"

# MELVORA_JOBS caps build and test parallelism when several checkouts build at once.
JOBS="${MELVORA_JOBS:-$(nproc)}"

# build_all [target ...]: every target, or only those named (run.sh needs just the two programs).
build_all() {
  local jobs="${MELVORA_JOBS:-$JOBS}"  # also set per call: MELVORA_JOBS=2 build_all
  # MELVORA_CMAKE_ARGS: settings of this build folder alone (test.sh --sanitize gives its own).
  # shellcheck disable=SC2086
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MELVORA_CMAKE_ARGS:-} >/dev/null
  python3 "$ROOT/cmake/relative_unity.py" "$ROOT" "$BUILD"
  if [ $# -gt 0 ]; then
    cmake --build "$BUILD" -j "$jobs" --target "$@"
  else
    cmake --build "$BUILD" -j "$jobs"
  fi
}

# build_changed target ...: build_all of those targets unless nothing changed since the last
# time it built them: no file of the tree is newer than their stamp and the settings that shape the
# build (targets, generator, compilers and their flags, CMake's version) are the same. A start of
# run.sh on an unchanged tree then pays neither CMake's configure step nor Ninja's scan.
build_changed() {
  local stamp="$BUILD/.built-$(echo "$*" | tr ' ' '+')"
  local settings
  settings="$(printf '%s\n' "targets=$*" "build=$BUILD" "type=RelWithDebInfo" "generator=Ninja" \
    "cc=${CC:-}" "cxx=${CXX:-}" "cflags=${CFLAGS:-}" "cxxflags=${CXXFLAGS:-}" "ldflags=${LDFLAGS:-}" \
    "cmake=$(cmake --version | head -1)" \
    "packages=$(dpkg-query -W -f='${Package} ${Version} ' g++ qt6-base-dev libpq-dev 2>/dev/null)")"
  local target
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ] &&
      [ -z "$(find "$ROOT" \( -path "$BUILD" -o -path "$ROOT/.git" \) -prune -o -newer "$stamp" -print -quit)" ]; then
    for target in "$@"; do
      [ -n "$(find "$BUILD" -name "$target" -type f -perm -u+x -print -quit)" ] || { settings=""; break; }
    done
    if [ -n "$settings" ]; then
      echo "build: nothing changed since the last build of $*"
      return 0
    fi
  fi
  rm -f "$stamp"
  # Dated from before the build: a file saved while it runs is newer, so the next start builds again.
  touch "$stamp.start"
  build_all "$@"
  printf '%s\n' "$settings" >"$stamp.new"
  touch -r "$stamp.start" "$stamp.new"
  mv "$stamp.new" "$stamp"
  rm -f "$stamp.start"
}

# The target graph has no cycle, and no library under app/core or backend links Qt Widgets.
check_target_graph() {
  mkdir -p "$BUILD/graph"
  printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
    >"$BUILD/CMakeGraphVizOptions.cmake"
  cmake --graphviz="$BUILD/graph/targets.dot" "$BUILD" >/dev/null
  python3 "$ROOT/scripts/check_targets.py" "$BUILD"
}

# tls_pair <variable>: the certificate and key a variable names as "<certificate.pem>:<key.pem>",
# into TLS_CERT and TLS_KEY (both empty when the variable is); fails, saying so, unless both are
# readable files.
tls_pair() {
  local name="$1" value="${!1:-}"
  TLS_CERT=""
  TLS_KEY=""
  [ -n "$value" ] || return 0
  TLS_CERT="$(realpath -m "${value%%:*}")"
  TLS_KEY="$(realpath -m "${value#*:}")"
  if [ "$TLS_CERT" = "$TLS_KEY" ] || [ ! -r "$TLS_CERT" ] || [ ! -r "$TLS_KEY" ]; then
    echo "run: $name must name a readable certificate and key as <certificate.pem>:<key.pem>" >&2
    return 1
  fi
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
