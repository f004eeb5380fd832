#!/usr/bin/env bash
# Makes a new cluster from a backup folder: the newest base backup (the newest finished before
# the time, when one is given) and the archived WAL after it, replayed up to the last archived
# commit or to the time. Then scripts/run.sh starts on it.
#
#   scripts/restore.sh <backup folder> [time] [--into <new data folder>] [--replace]
#
# The cluster goes into run.sh's data folder (~/.local/share/melvora-pos/pg/data) unless --into
# names another. A folder that already holds a cluster is never overwritten: the restore stops,
# unless --replace is given as well, and then that cluster is moved aside (to
# <folder>.before-restore-<time>), never deleted. A cluster that is running is never touched.
# time: anything `date -d` reads, such as "2026-12-17 14:05" (local time) or "2026-12-17 07:05 UTC".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/backup.sh"

usage() {
  echo "usage: scripts/restore.sh <backup folder> [time] [--into <new data folder>] [--replace]" >&2
  exit 2
}

FROM="" TIME="" INTO="" REPLACE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --into) [ $# -ge 2 ] || usage; INTO="$2"; shift 2 ;;
    --replace) REPLACE=1; shift ;;
    -*) usage ;;
    *)
      if [ -z "$FROM" ]; then FROM="$1"; elif [ -z "$TIME" ]; then TIME="$1"; else usage; fi
      shift ;;
  esac
done
[ -n "$FROM" ] || usage
say() { echo "restore: $*"; }
die() { echo "restore: $*" >&2; exit 1; }

[ -d "$FROM" ] || die "no backup folder at $FROM"
FROM="$(cd "$FROM" && pwd)"
backup_folder_ok "$FROM" || exit 1
[ -d "$FROM/wal" ] || die "$FROM holds no archived WAL (no wal/ folder): not a backup folder"

DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}/melvora-pos"
TARGET="${INTO:-$DATA_HOME/pg/data}"
mkdir -p "$(dirname "$TARGET")"
TARGET="$(cd "$(dirname "$TARGET")" && pwd)/$(basename "$TARGET")"
backup_folder_ok "$TARGET" || exit 1

# The moment to stop at, in a form the server reads and no quote can break.
TARGET_EPOCH=""
if [ -n "$TIME" ]; then
  TARGET_EPOCH="$(date -d "$TIME" +%s 2>/dev/null)" || die "not a time: $TIME"
  TARGET_TS="$(date -u -d "$TIME" '+%Y-%m-%d %H:%M:%S.%6N+00')"
fi

# The newest base backup finished before the time (any, without one).
BASE=""
for b in $(ls -1d "$FROM"/base/[0-9]*Z 2>/dev/null | sort -r); do
  done_at="$(sed -n 's/^done_at=//p' "$b/melvora-base.info" 2>/dev/null || true)"
  [ -n "$done_at" ] || continue
  if [ -z "$TARGET_EPOCH" ] || [ "$done_at" -le "$TARGET_EPOCH" ]; then BASE="$b"; break; fi
done
if [ -z "$BASE" ]; then
  if [ -n "$TIME" ]; then die "no base backup in $FROM was finished before $TIME"; fi
  die "no base backup in $FROM"
fi
say "from the base backup $BASE"

if [ -e "$TARGET" ] && [ -n "$(ls -A "$TARGET" 2>/dev/null)" ]; then
  if as_pg "$PG_BIN/pg_ctl" -D "$TARGET" status >/dev/null 2>&1; then
    die "a cluster is running in $TARGET: stop it first (scripts/run.sh --stop-server); nothing was changed"
  fi
  if [ "$REPLACE" -ne 1 ]; then
    die "$TARGET already holds a cluster; to set it aside and restore in its place, add --replace (nothing was changed)"
  fi
fi

STAMP="$(date -u +%Y%m%dT%H%M%SZ)"
WORK="$TARGET.restoring-$STAMP"
U="$(pg_user)"
mkdir -p "$WORK"
if [ "$(id -u)" -eq 0 ]; then chown "$U" "$WORK"; fi
chmod 700 "$WORK"
cleanup_work() { if [ -n "${PG_UP:-}" ]; then stop_cluster "$WORK"; fi; rm -rf "$WORK"; }
trap cleanup_work EXIT

as_pg tar -xzf "$BASE/base.tar.gz" -C "$WORK"
as_pg mkdir -p "$WORK/pg_wal"
as_pg tar -xzf "$BASE/pg_wal.tar.gz" -C "$WORK/pg_wal"
# Recovery settings for this replay only: postgresql.auto.conf is rewritten without them below.
{
  echo "restore_command = 'test -f \"$FROM/wal/%f.gz\" && gzip -dc \"$FROM/wal/%f.gz\" > \"%p\"'"
  echo "recovery_target_action = 'promote'"
  if [ -n "$TIME" ]; then echo "recovery_target_time = '$TARGET_TS'"; fi
} | as_pg sh -c "cat >> '$WORK/postgresql.auto.conf'"
as_pg touch "$WORK/recovery.signal"
# The replayed cluster goes on archiving into the folder it came from (the history of its new
# timeline included); run.sh names its own folder at the next start.
backup_configure "$WORK" "$FROM"

PORT="$(free_port)"
say "replaying the archived WAL${TIME:+ up to $TARGET_TS}"
PG_UP=1
if ! as_pg "$PG_BIN/pg_ctl" -D "$WORK" -l "$WORK/restore.log" -w -t 3600 \
    -o "-c listen_addresses='' -p $PORT -k $WORK -c unix_socket_permissions=0700" start >/dev/null; then
  PG_UP=""
  tail -5 "$WORK/restore.log" >&2 || true
  die "the replay failed (see above); nothing was changed"
fi
for _ in $(seq 1 3600); do
  [ "$(backup_sql "$WORK" "$PORT" "select pg_is_in_recovery()")" = "f" ] && break
  sleep 1
done
[ "$(backup_sql "$WORK" "$PORT" "select pg_is_in_recovery()")" = "f" ] || die "the replay did not finish within an hour"
backup_sql "$WORK" "$PORT" "alter system reset restore_command" >/dev/null
backup_sql "$WORK" "$PORT" "alter system reset recovery_target_action" >/dev/null
backup_sql "$WORK" "$PORT" "alter system reset recovery_target_time" >/dev/null
stop_cluster "$WORK"
PG_UP=""
LAST="$(sed -n 's/.*last completed transaction was at log time \(.*\)$/\1/p' "$WORK/restore.log" | tail -1)"

if [ -e "$TARGET" ]; then
  if [ -n "$(ls -A "$TARGET" 2>/dev/null)" ]; then
    mv "$TARGET" "$TARGET.before-restore-$STAMP"
    say "the cluster that was in $TARGET is kept in $TARGET.before-restore-$STAMP"
  else
    rmdir "$TARGET"
  fi
fi
mv "$WORK" "$TARGET"
trap - EXIT
say "restored into $TARGET, up to the commit of ${LAST:-the end of the base backup}"
