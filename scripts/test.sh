#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL cluster on a free loopback
# port and runs every test. Each back-end test makes its own database and gateway on it.
# --sanitize (first argument): the same in build-asan/, every object built with AddressSanitizer
# and UBSan; the first report ends its program and fails the test. Other arguments go to ctest.
set -euo pipefail
SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
  export MELVORA_BUILD_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-asan"
  export MELVORA_CMAKE_ARGS="-DMELVORA_SANITIZE=ON"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/bootstrap.sh"
python3 "$ROOT/scripts/check_awaits.py" "$ROOT"
python3 "$ROOT/scripts/check_writes.py" "$ROOT"
build_all
check_target_graph

PGDATA_DIR="$(mktemp -d /tmp/melvora-test-pg.XXXXXX)"
PGPORT_TEST="$(free_port)"
cleanup() { stop_cluster "$PGDATA_DIR/data"; rm -rf "$PGDATA_DIR"; }
trap cleanup EXIT
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$PGDATA_DIR"; fi
start_cluster "$PGDATA_DIR/data" "$PGPORT_TEST"

export MELVORA_TEST_PG="host=127.0.0.1 port=$PGPORT_TEST user=postgres dbname=postgres"
export QT_QPA_PLATFORM=offscreen
if [ "$SANITIZE" = 1 ]; then
  # The tests set these too; the scripts' own tests and what they start get them from here.
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
