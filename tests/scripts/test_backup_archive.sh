#!/usr/bin/env bash
# The cluster's archive command and the backup folder setting, without a cluster: a segment is
# kept once, compressed and whole; an absent folder is never made in its place; a name that could
# end the archive command's quoting is refused.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/backup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh"

DIR="$(mktemp -d /tmp/melvora-backup-archive.XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
ARCHIVE="$(dirname "${BASH_SOURCE[0]}")/../../scripts/backup.sh"
head -c 100000 /dev/urandom >"$DIR/segment"
head -c 100000 /dev/urandom >"$DIR/other"
mkdir "$DIR/backup"

check "a segment is archived" bash "$ARCHIVE" archive-wal "$DIR/backup" "$DIR/segment" 000000010000000000000001
check "it is kept compressed and whole" bash -c "gzip -dc '$DIR/backup/wal/000000010000000000000001.gz' | cmp -s - '$DIR/segment'"
check "no partial copy is left" test -z "$(ls -A "$DIR/backup/wal" | grep -v '^000000010000000000000001.gz$')"
check "the same segment asked again is kept" bash "$ARCHIVE" archive-wal "$DIR/backup" "$DIR/segment" 000000010000000000000001
check "another content under the same name is refused" bash -c "! bash '$ARCHIVE' archive-wal '$DIR/backup' '$DIR/other' 000000010000000000000001 2>/dev/null"
check "and the kept one is unchanged" bash -c "gzip -dc '$DIR/backup/wal/000000010000000000000001.gz' | cmp -s - '$DIR/segment'"
check "an absent folder fails the copy" bash -c "! bash '$ARCHIVE' archive-wal '$DIR/gone' '$DIR/segment' 000000010000000000000002 2>/dev/null"
check "and is not made" test ! -e "$DIR/gone"

# The run script writes the archive command's copy while a running cluster may be running it: no
# run may see a half-written script and answer "kept" for a segment with the folder gone.
DATA="$DIR/data"
mkdir "$DATA" && touch "$DATA/postgresql.conf"
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$DIR" && chown -R "$(pg_user)" "$DATA"; fi
backup_configure "$DATA" "$DIR/gone"
(for _ in $(seq 150); do backup_configure "$DATA" "$DIR/gone" || echo "configure failed" >&2; done) &
writer=$!
kept=0
runs=0
while kill -0 "$writer" 2>/dev/null; do
  runs=$((runs + 1))
  (cd "$DATA" && bash "$BACKUP_ARCHIVER" archive-wal "$DIR/gone" "$DIR/segment" 000000010000000000000003 2>/dev/null) && kept=$((kept + 1))
done
wait "$writer"
check "a rewrite of the archive command never has a segment taken as kept ($kept of $runs runs)" test "$kept" -eq 0
check "and leaves no half-written file behind" test -z "$(ls -A "$DATA" | grep '\.new$')"
check "the settings are whole after it" grep -q "^melvora.backup_far_behind_mb = 1024$" "$DATA/$BACKUP_SETTINGS_FILE"
check "postgresql.conf includes them once" test "$(grep -c "^include_if_exists = '$BACKUP_SETTINGS_FILE'" "$DATA/postgresql.conf")" -eq 1

while IFS='|' read -r name ok; do
  if [ "$ok" = yes ]; then
    check "folder name accepted: $name" backup_folder_ok "$name"
  else
    check "folder name refused: $name" bash -c "source '$ARCHIVE'; ! backup_folder_ok \"\$1\" 2>/dev/null" _ "$name"
  fi
done <<'CASES'
/media/shop/USB/melvora-backup|yes
/mnt/nas share/melvora|yes
relative/backup|no
/media/it's|no
/media/"x"|no
/media/100%|no
/media/$HOME|no
/media/`id`|no
/media/a\b|no
CASES

finish "backup archive"
