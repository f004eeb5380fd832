#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL cluster on a free loopback
# port and runs every test. Each back-end test makes its own database and gateway on it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/bootstrap.sh"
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

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
