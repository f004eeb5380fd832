#!/usr/bin/env bash
# Continuous backup of the shop's cluster with PostgreSQL's own tools: every WAL segment is copied
# (compressed) into <backup folder>/wal by the cluster's archive_command within 60 s of a commit
# (archive_timeout), and a base backup (pg_basebackup) goes into <backup folder>/base at
# the first start and then daily. scripts/restore.sh rebuilds a cluster from them.
#
# Sourced by run.sh (after common.sh) for its functions; the cluster runs a copy of this file as
#   melvora-backup.sh archive-wal <backup folder> <path of the segment> <its file name>
#
# A failing archive never stops the cluster: PostgreSQL keeps the segment in pg_wal and asks
# again, so sales go on and the archive catches up once the folder is back. Until then the WAL
# kept for it grows on the cluster's disk; `backup_state` (also read by the gateway) says so.

BACKUP_KEEP_DAYS=7           # base backups younger than this are kept, with the WAL since the oldest
BACKUP_EVERY_SECONDS=86400   # a new base backup once the newest is this old
BACKUP_SETTINGS_FILE=melvora-backup.conf
BACKUP_ARCHIVER=melvora-backup.sh
BACKUP_BASE_DUE=melvora-backup.base-due  # in the data folder: take a base backup at the next chance

backup_say() { echo "run: backup: $*"; }

# A folder name goes into the cluster's archive_command: only names that cannot end its quoting.
backup_folder_ok() {
  case "$1" in
    /*) ;;
    *) echo "backup: the backup folder must be an absolute path: $1" >&2; return 1 ;;
  esac
  if [[ "$1" == *[\'\"%\\\`\$]* || "$1" == *$'\n'* ]]; then
    echo "backup: the backup folder may not contain quotes, %, \\, \` or \$: $1" >&2
    return 1
  fi
}

# backup_replace <file>: stdin becomes the file in one step. A running cluster may run its archive
# command, or read its settings, at any moment: a file rewritten in place can be read empty or half
# written, and an empty archive script exits 0, which PostgreSQL takes as the segment kept.
backup_replace() {
  as_pg sh -c 'cat > "$1.new" && mv -f "$1.new" "$1" || { rm -f "$1.new"; exit 1; }' _ "$1"
}

# backup_configure <data dir> <backup folder>: archiving settings in a file of the data folder that
# postgresql.conf includes, so the cluster archives however it is started. Read at the next start.
# The archive command runs from a copy of this file in the data folder (its working directory):
# the database's user may not be able to reach the checkout.
backup_configure() {
  local data="$1" dir="$2" far="${MELVORA_BACKUP_FAR_BEHIND_MB:-1024}"
  backup_folder_ok "$dir" || return 1
  if ! [[ "$far" =~ ^[1-9][0-9]{0,6}$ ]]; then
    echo "backup: MELVORA_BACKUP_FAR_BEHIND_MB must be a whole number of MB from 1 to 9999999: $far" >&2
    return 1
  fi
  backup_replace "$data/$BACKUP_ARCHIVER" <"${BASH_SOURCE[0]}" || return 1
  backup_replace "$data/$BACKUP_SETTINGS_FILE" <<CONF || return 1
# Written by scripts/run.sh at each start: continuous archiving into $dir.
wal_level = replica
archive_mode = on
# A commit is in the archive within a minute, even in a quiet hour: its segment is closed at
# most 55 s after it, which leaves the copy its few seconds.
archive_timeout = 55
# Fresh segments start zeroed, so one switched early compresses to the part it used.
wal_recycle = off
archive_command = 'bash $BACKUP_ARCHIVER archive-wal "$dir" "%p" "%f"'
# The WAL waiting for the folder from which the gateway and run.sh say "far behind".
melvora.backup_far_behind_mb = $far
CONF
  if ! grep -q "^include_if_exists = '$BACKUP_SETTINGS_FILE'" "$data/postgresql.conf"; then
    as_pg sh -c "printf '%s\n' \"include_if_exists = '$BACKUP_SETTINGS_FILE'\" >> '$data/postgresql.conf'"
  fi
}

# backup_disable <data dir>: the cluster stops archiving at its next start, so pg_wal no longer
# grows while the backup folder is gone.
# The WAL of the time off never reaches the folder, so a base backup is due once it is back on.
backup_disable() {
  printf '%s\n' '# Archiving turned off (MELVORA_BACKUP=off).' 'archive_mode = off' | backup_replace "$1/$BACKUP_SETTINGS_FILE"
  as_pg touch "$1/$BACKUP_BASE_DUE"
}

# The folder is never made here: a drive that is not plugged in must fail the copy, not fill a
# folder of the same name on the cluster's own disk.
backup_archive_wal() {
  local dir="$1" path="$2" name="$3" target part
  if [ ! -d "$dir" ]; then
    echo "backup: the backup folder $dir is not there; $name waits in pg_wal" >&2
    return 1
  fi
  mkdir -p "$dir/wal" || return 1
  target="$dir/wal/$name.gz"
  if [ -f "$target" ]; then
    # Asked again after a crash between the copy and PostgreSQL's note of it: the same content is
    # already kept. Another cluster's segment of the same name is never overwritten.
    if gzip -dc "$target" 2>/dev/null | cmp -s - "$path"; then return 0; fi
    echo "backup: $target holds other content than $path; not overwritten" >&2
    return 1
  fi
  part="$dir/wal/.$name.gz.part"
  if gzip -1 -c "$path" >"$part" && sync "$part" && mv "$part" "$target" && sync "$dir/wal"; then
    return 0
  fi
  rm -f "$part"
  echo "backup: copying $name into $dir/wal failed (disk full or not writable?); it waits in pg_wal" >&2
  return 1
}

# backup_sql <socket dir> <port> <sql>: one answer from the shop's cluster as its superuser.
backup_sql() {
  psql -X -w -h "$1" -p "$2" -U postgres -d postgres -tAc "$3" 2>/dev/null
}

backup_newest_base() {
  local dir="$1"
  ls -1d "$dir"/base/[0-9]*Z 2>/dev/null | sort | tail -1
}

# backup_base <data dir> <port> <backup folder>: a base backup now, built under a hidden name and
# renamed once complete, then the retention. The cluster's socket is in its data folder.
backup_base() {
  local data="$1" port="$2" dir="$3" stamp work label start_wal taken timeline sysid
  [ -d "$dir" ] || { backup_say "the backup folder $dir is not there; no base backup taken" >&2; return 1; }
  if [ "$(id -u)" -eq 0 ]; then mkdir -p "$dir/base" && chown "$(pg_user)" "$dir" "$dir/base"; else mkdir -p "$dir/base"; fi
  stamp="$(date -u +%Y%m%dT%H%M%SZ)"
  work="$dir/base/.$stamp.part"
  taken="$(date +%s)"
  # What a base backup cut short (run.sh ended, the folder went away) left behind.
  rm -rf "$dir"/base/.[0-9]*Z.part
  if ! as_pg "$PG_BIN/pg_basebackup" -h "$data" -p "$port" -U postgres -D "$work" -Ft -z -X stream -c fast \
      -l "melvora $stamp" >/dev/null 2>"$dir/base/.last-error"; then
    backup_say "the base backup failed: $(tail -1 "$dir/base/.last-error")" >&2
    rm -rf "$work"
    return 1
  fi
  rm -f "$dir/base/.last-error"
  as_pg rm -f "$data/$BACKUP_BASE_DUE"
  label="$(tar -xzOf "$work/base.tar.gz" backup_label)"
  start_wal="$(sed -n 's/^START WAL LOCATION: .*(file \(.*\))$/\1/p' <<<"$label")"
  timeline="$(sed -n 's/^START TIMELINE: //p' <<<"$label")"
  sysid="$(backup_sql "$data" "$port" "select system_identifier from pg_control_system()")"
  if ! as_pg sh -c "printf 'taken_at=%s\ndone_at=%s\nstart_wal=%s\ntimeline=%s\nsystem_identifier=%s\n' \
      '$taken' '$(date +%s)' '$start_wal' '$timeline' '$sysid' > '$work/melvora-base.info' && sync '$work'/* && \
      mv '$work' '$dir/base/$stamp' && sync '$dir/base'" 2>/dev/null; then
    backup_say "the base backup could not be kept in $dir/base" >&2
    rm -rf "$work"
    return 1
  fi
  backup_say "base backup $dir/base/$stamp taken"
  backup_retention "$dir"
}

# Base backups older than BACKUP_KEEP_DAYS go, the newest always stays; the WAL before the oldest
# one kept goes with them.
backup_retention() {
  local dir="$1" now cutoff b done_at oldest=""
  now="$(date +%s)"
  cutoff=$((now - BACKUP_KEEP_DAYS * 86400))
  local newest
  newest="$(backup_newest_base "$dir")"
  for b in $(ls -1d "$dir"/base/[0-9]*Z 2>/dev/null | sort); do
    done_at="$(sed -n 's/^done_at=//p' "$b/melvora-base.info" 2>/dev/null)"
    if [ "$b" != "$newest" ] && [ -n "$done_at" ] && [ "$done_at" -lt "$cutoff" ]; then
      as_pg rm -rf "$b"
    elif [ -z "$oldest" ]; then
      oldest="$b"
    fi
  done
  local start_wal
  start_wal="$(sed -n 's/^start_wal=//p' "$oldest/melvora-base.info" 2>/dev/null)"
  if [ -n "$start_wal" ] && [ -d "$dir/wal" ]; then
    as_pg "$PG_BIN/pg_archivecleanup" -x .gz "$dir/wal" "$start_wal.gz" >/dev/null 2>&1 || true
  fi
}

# backup_state <socket dir> <port> <database>: "ok", "off", "behind <MB waiting> <since>" or
# "urgent <MB waiting> <since>", from the same check the gateway logs.
backup_state() {
  local line
  line="$(psql -X -w -h "$1" -p "$2" -U postgres -d "$3" -tA -F ' ' -c \
    "select state, pending_bytes / 1048576, coalesce(to_char(last_archived_at, 'YYYY-MM-DD HH24:MI:SS TZ'), 'never')
     from app_private.backup_state()" 2>/dev/null)" || return 1
  echo "$line"
}

# backup_report <state line> <backup folder>: what the run script says about it.
backup_report() {
  local state mb since dir="$2"
  read -r state mb since <<<"$1"
  case "$state" in
    ok) backup_say "up to date in $dir" ;;
    off) backup_say "archiving is off" ;;
    behind) backup_say "BEHIND: $mb MB of WAL wait in pg_wal for $dir (last archived: $since). Sales go on; plug the backup drive in or fix the folder." >&2 ;;
    urgent) backup_say "FAR BEHIND: $mb MB of WAL wait in pg_wal for $dir (last archived: $since). The database disk fills with it: restore the backup folder now (see README, Backup)." >&2 ;;
  esac
}

# backup_due <data dir> <port> <backup folder>: no base backup of this cluster's current timeline,
# or the newest is a day old.
backup_due() {
  local data="$1" port="$2" dir="$3" newest done_at sysid timeline
  [ -f "$data/$BACKUP_BASE_DUE" ] && return 0
  newest="$(backup_newest_base "$dir")"
  [ -n "$newest" ] || return 0
  done_at="$(sed -n 's/^done_at=//p' "$newest/melvora-base.info" 2>/dev/null)"
  [ -n "$done_at" ] || return 0
  [ $(($(date +%s) - done_at)) -ge "$BACKUP_EVERY_SECONDS" ] && return 0
  sysid="$(backup_sql "$data" "$port" "select system_identifier from pg_control_system()")"
  timeline="$(backup_sql "$data" "$port" "select timeline_id from pg_control_checkpoint()")"
  [ "$sysid" != "$(sed -n 's/^system_identifier=//p' "$newest/melvora-base.info")" ] && return 0
  [ "$timeline" != "$(sed -n 's/^timeline=//p' "$newest/melvora-base.info")" ] && return 0
  return 1
}

# backup_watch <data dir> <port> <database> <backup folder>: runs beside the cluster: a base
# backup when one is due, and a word on the archive's state when it changes, and every ten
# minutes while it is behind.
backup_watch() {
  local data="$1" port="$2" db="$3" dir="$4" state last="" said=0 now
  while as_pg "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1; do
    if [ -d "$dir" ] && backup_due "$data" "$port" "$dir"; then backup_base "$data" "$port" "$dir" || true; fi
    state="$(backup_state "$data" "$port" "$db")" || state=""
    now="$(date +%s)"
    if [ -n "$state" ]; then
      if [ "${state%% *}" != "${last%% *}" ] || { [ "${state%% *}" != ok ] && [ $((now - said)) -ge 600 ]; }; then
        if [ "${state%% *}" = ok ] && [ -n "$last" ]; then backup_say "caught up in $dir"; else backup_report "$state" "$dir"; fi
        said="$now"
      fi
      last="$state"
    fi
    sleep "${MELVORA_BACKUP_WATCH_SECONDS:-60}"
  done
}

# What run.sh calls. The folder is MELVORA_BACKUP_DIR, by default melvora-pos/backup beside pg/;
# MELVORA_BACKUP=off turns archiving off.
backup_folder() { echo "${MELVORA_BACKUP_DIR:-$DATA_HOME/backup}"; }

# backup_prepare <data dir>: before the cluster starts (its settings are read then).
backup_prepare() {
  local data="$1" dir
  dir="$(backup_folder)"
  if [ "${MELVORA_BACKUP:-on}" = off ]; then
    backup_disable "$data"
    backup_say "archiving is OFF (MELVORA_BACKUP=off): the sales of this PC have no backup" >&2
    return 0
  fi
  if [ "$dir" = "$DATA_HOME/backup" ] && [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown "$(pg_user)" "$dir"; fi
  fi
  backup_configure "$data" "$dir" || return 1
  if [ ! -d "$dir" ]; then
    backup_say "the backup folder $dir is not there (drive not plugged in?): the archive waits and catches up once it is; sales go on" >&2
  elif ! as_pg test -w "$dir"; then
    backup_say "the backup folder $dir is not writable by the database user $(pg_user): the archive waits until it is" >&2
  fi
  if [ "$dir" = "$DATA_HOME/backup" ]; then
    backup_say "WAL and daily base backups go to $dir, on this PC's own disk: that is not a backup until MELVORA_BACKUP_DIR points at a USB drive or a network share (README, Backup)"
  else
    backup_say "WAL and daily base backups go to $dir"
  fi
}

# backup_start <data dir> <port> <database>: once the cluster runs: its state now, then the watch
# in the background (BACKUP_WATCH_PID).
backup_start() {
  local data="$1" port="$2" db="$3" dir state
  dir="$(backup_folder)"
  [ "${MELVORA_BACKUP:-on}" = off ] && return 0
  if [ "$(backup_sql "$data" "$port" "show archive_mode")" != on ]; then
    backup_say "PostgreSQL was already running without archiving: it archives from its next start" >&2
  fi
  state="$(backup_state "$data" "$port" "$db")" && [ "${state%% *}" != ok ] && backup_report "$state" "$dir"
  backup_watch "$data" "$port" "$db" "$dir" &
  BACKUP_WATCH_PID=$!
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    archive-wal) shift; backup_archive_wal "$@" ;;
    *) echo "usage: backup.sh archive-wal <backup folder> <segment path> <segment name>" >&2; exit 2 ;;
  esac
fi
