-- The continuous backup's state for the gateway's log and the run script.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

-- Made as the migrations' own login, before the switch to the owner role.

-- The far-behind size: the cluster's melvora.backup_far_behind_mb (run.sh writes it from
-- MELVORA_BACKUP_FAR_BEHIND_MB), else 1024 MB = 1 GiB.
CREATE OR REPLACE FUNCTION app_private.backup_far_behind_bytes() RETURNS bigint
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN v.mb ~ '^[0-9]{1,7}$' AND v.mb::bigint > 0 THEN v.mb::bigint ELSE 1024 END * 1048576
  FROM (SELECT coalesce(current_setting('melvora.backup_far_behind_mb', true), '') AS mb) v
$$;
REVOKE ALL ON FUNCTION app_private.backup_far_behind_bytes() FROM PUBLIC;

-- The continuous backup's state, one definition for the gateway's log and the run script: the
-- archive is behind when its last copy failed after its last success, or a segment has waited
-- for it over two minutes; urgent once the WAL kept for it reaches the far-behind size, which
-- stays on the cluster's disk until the backup folder takes it. Reading the archive's status
-- folder takes a superuser: the function stays the migrations' own (no SET ROLE), called by them
-- alone.
CREATE OR REPLACE FUNCTION app_private.backup_state(OUT state text, OUT pending_bytes bigint,
                                         OUT last_archived_at timestamptz, OUT last_failed_at timestamptz)
LANGUAGE sql VOLATILE AS $$
  WITH ready AS (
    SELECT count(*) AS segments, min(modification) AS oldest
    FROM pg_ls_archive_statusdir() WHERE name LIKE '%.ready'
  ), waiting AS (
    SELECT r.segments * (SELECT setting::bigint FROM pg_settings WHERE name = 'wal_segment_size') AS bytes, r.oldest
    FROM ready r
  )
  SELECT CASE
           WHEN current_setting('archive_mode') = 'off' THEN 'off'
           WHEN w.bytes >= app_private.backup_far_behind_bytes() THEN 'urgent'
           WHEN a.last_failed_time > coalesce(a.last_archived_time, '-infinity'::timestamptz)
                OR w.oldest < now() - interval '2 minutes' THEN 'behind'
           ELSE 'ok'
         END,
         w.bytes, a.last_archived_time, a.last_failed_time
  FROM pg_stat_archiver a, waiting w
$$;
REVOKE ALL ON FUNCTION app_private.backup_state() FROM PUBLIC;
