-- A store's named shifts are unique by name among the active ones only: a deleted shift gives its
-- name back, and a store whose shifts were all deleted is seeded again on its next read (the seed
-- and the first-seed rule both look at active shifts). Two devices seeding at once meet the index:
-- the second insert fails and its reader finds the first one's rows.
SET LOCAL ROLE backend_owner;

ALTER TABLE public.store_shift_configs DROP CONSTRAINT IF EXISTS store_shift_configs_store_id_name_key;
CREATE UNIQUE INDEX IF NOT EXISTS store_shift_configs_active_name
  ON public.store_shift_configs (store_id, name) WHERE is_active;

-- Existing rows are left as they are; every new or changed row holds a time of day.
ALTER TABLE public.store_shift_configs
  ADD CONSTRAINT store_shift_configs_hours CHECK (start_hour BETWEEN 0 AND 23 AND end_hour BETWEEN 0 AND 23) NOT VALID,
  ADD CONSTRAINT store_shift_configs_minutes CHECK (start_minute BETWEEN 0 AND 59 AND end_minute BETWEEN 0 AND 59) NOT VALID;

CREATE OR REPLACE FUNCTION app.store_has_shift_configs(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.store_shift_configs c WHERE c.store_id = p_store AND c.is_active)
$$;

-- A member's shift is one of the store's own active shifts. Who may set it is the membership's
-- update rule; this only refuses a shift of another store, a deleted one or none at all.
CREATE OR REPLACE FUNCTION app.store_members_shift_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.shift_config_id IS NULL THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.shift_config_id IS NOT DISTINCT FROM OLD.shift_config_id
     AND NEW.store_id = OLD.store_id THEN
    RETURN NEW;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.store_shift_configs c
                 WHERE c.id = NEW.shift_config_id AND c.store_id = NEW.store_id AND c.is_active) THEN
    RAISE EXCEPTION 'shift % is not an active shift of store %', NEW.shift_config_id, NEW.store_id
      USING ERRCODE = 'check_violation';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS store_members_shift_check ON public.store_members;
CREATE TRIGGER store_members_shift_check BEFORE INSERT OR UPDATE OF shift_config_id, store_id ON public.store_members
  FOR EACH ROW EXECUTE FUNCTION app.store_members_shift_check();
