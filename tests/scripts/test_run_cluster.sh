#!/usr/bin/env bash
# The persistent cluster that run.sh starts: commits wait for the disk, and no login over TCP
# is accepted (not even as postgres without a password); a data folder made by the throw-away
# way (trust over TCP) is converted when it next starts.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh"

ROOTDIR="$(mktemp -d /tmp/melvora-run-cluster.XXXXXX)"
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$ROOTDIR"; fi
DATA="$ROOTDIR/data"
PORT="$(free_port)"
cleanup() { stop_cluster "$DATA"; rm -rf "$ROOTDIR"; }
trap cleanup EXIT

sql() { psql -X -w -h "$DATA" -p "$PORT" -U postgres -d postgres -tAc "$1" 2>/dev/null; }
tcp_login_refused() { ! psql -X -w -h 127.0.0.1 -p "$PORT" -U postgres -d postgres -tAc "select 1" >/dev/null 2>&1; }

# An old folder: made and started the throw-away way, reachable over TCP, then stopped.
start_cluster "$DATA" "$PORT"
check "the old way listens on TCP" bash -c "psql -X -w -h 127.0.0.1 -p $PORT -U postgres -d postgres -tAc 'select 1' | grep -q 1"
stop_cluster "$DATA"

start_persistent_cluster "$DATA" "$PORT"
check "fsync is on" test "$(sql 'show fsync')" = "on"
check "synchronous_commit is on" test "$(sql 'show synchronous_commit')" = "on"
check "no TCP address" test "$(sql 'show listen_addresses')" = ""
check "a TCP login as postgres without a password is refused" tcp_login_refused
check "the socket is in the owner-only data folder" test "$(stat -c '%a' "$DATA")" = "700"
check "no host line is left in pg_hba.conf" bash -c "! grep -Eq '^[[:space:]]*host' '$DATA/pg_hba.conf'"
sql 'create table kept (x int)' >/dev/null
sql 'insert into kept values (7)' >/dev/null
stop_cluster "$DATA"
start_persistent_cluster "$DATA" "$PORT"
check "a commit over the socket is kept across a restart" test "$(sql 'select x from kept')" = "7"

finish
