-- A store's named shifts are unique by name among the active ones only: a deleted shift gives its
-- name back, and a store whose shifts were all deleted is seeded again on its next read (the seed
-- and the first-seed rule both look at active shifts). Two devices seeding at once meet the index:
-- the second insert fails and its reader finds the first one's rows.
-- Its functions, views, triggers, policies and grants are in definitions/16_attendance.sql.

SET LOCAL ROLE backend_owner;

ALTER TABLE public.store_shift_configs DROP CONSTRAINT IF EXISTS store_shift_configs_store_id_name_key;

CREATE UNIQUE INDEX IF NOT EXISTS store_shift_configs_active_name
  ON public.store_shift_configs (store_id, name) WHERE is_active;

-- Existing rows are left as they are; every new or changed row holds a time of day.
ALTER TABLE public.store_shift_configs
  ADD CONSTRAINT store_shift_configs_hours CHECK (start_hour BETWEEN 0 AND 23 AND end_hour BETWEEN 0 AND 23) NOT VALID,
  ADD CONSTRAINT store_shift_configs_minutes CHECK (start_minute BETWEEN 0 AND 59 AND end_minute BETWEEN 0 AND 59) NOT VALID;
