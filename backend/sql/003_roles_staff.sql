-- Roles, staff rows, shift configurations and shifts, and the cash-book categories that a new
-- store is seeded with.
SET LOCAL ROLE backend_owner;

CREATE TABLE public.store_roles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  icon text,
  color text,
  modules text,
  sort_order int NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, name)
);

-- id is the user id; one row per person and store.
CREATE TABLE public.staff_members (
  id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  phone text,
  role text,
  is_active boolean NOT NULL DEFAULT true,
  modules text,
  updated_at bigint NOT NULL DEFAULT (extract(epoch FROM now()) * 1000)::bigint,
  PRIMARY KEY (store_id, id)
);

CREATE TABLE public.staff_profiles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  hourly_rate numeric,
  base_salary numeric,
  job_desc text,
  start_date date,
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, store_id)
);
CREATE TRIGGER staff_profiles_touch BEFORE UPDATE ON public.staff_profiles
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

CREATE TABLE public.staff_perm_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  by_user uuid,
  target_user text,
  action text,
  detail text,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX staff_perm_logs_store_idx ON public.staff_perm_logs (store_id, created_at);

CREATE TABLE public.store_shift_configs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  start_hour int,
  start_minute int,
  end_hour int,
  end_minute int,
  color text,
  sort_order int NOT NULL DEFAULT 0,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, name)
);

ALTER TABLE public.store_members
  ADD CONSTRAINT store_members_shift_config_fk FOREIGN KEY (shift_config_id)
  REFERENCES public.store_shift_configs (id) ON DELETE SET NULL;

CREATE TABLE public.staff_shifts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  clock_in timestamptz NOT NULL DEFAULT now(),
  clock_out timestamptz,
  source text NOT NULL DEFAULT 'manual',
  note text,
  photo_url text,
  latitude double precision,
  longitude double precision,
  address text,
  drive_file_id text,
  is_ot_approved boolean NOT NULL DEFAULT false,
  ot_reason text,
  ot_approved_by text,
  is_forgot_clockout boolean NOT NULL DEFAULT false,
  is_manager_overridden boolean NOT NULL DEFAULT false,
  override_reason text,
  override_by text,
  is_late boolean NOT NULL DEFAULT false,
  late_minutes int NOT NULL DEFAULT 0,
  assignment_id uuid
);
CREATE UNIQUE INDEX staff_shifts_one_open ON public.staff_shifts (store_id, user_id) WHERE clock_out IS NULL;
CREATE INDEX staff_shifts_store_clock_in ON public.staff_shifts (store_id, clock_in);

CREATE TABLE public.finance_categories (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  type text NOT NULL CHECK (type IN ('income', 'expense')),
  icon text,
  color text,
  is_system boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, type, name)
);

-- Guards -----------------------------------------------------------------------------------

-- A member may write the own staff row (clock-in and table opening upsert it with a role), but
-- only a manager decides its role, modules and activity: the modules feed the permission lookup.
CREATE FUNCTION app.staff_members_own_insert() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR app.is_manager(NEW.store_id) THEN
    RETURN NEW;
  END IF;
  NEW.role := (SELECT m.role FROM public.store_members m
               WHERE m.store_id = NEW.store_id AND m.user_id = app.uid());
  NEW.modules := NULL;
  NEW.is_active := true;
  RETURN NEW;
END $$;
CREATE TRIGGER staff_members_own_insert BEFORE INSERT ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.staff_members_own_insert();
CREATE TRIGGER staff_members_guard BEFORE UPDATE ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'manager', 'role', 'modules', 'is_active');

CREATE FUNCTION app.stamp_by_user() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT app.is_server_write() THEN
    NEW.by_user := app.uid();
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER staff_perm_logs_by_user BEFORE INSERT ON public.staff_perm_logs
  FOR EACH ROW EXECUTE FUNCTION app.stamp_by_user();

-- Policies ---------------------------------------------------------------------------------

ALTER TABLE public.store_roles ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.staff_members ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.staff_profiles ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.staff_perm_logs ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.store_shift_configs ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.staff_shifts ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.finance_categories ENABLE ROW LEVEL SECURITY;

-- store-r and mgr-w
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['store_roles', 'store_shift_configs', 'finance_categories', 'staff_members',
                           'staff_shifts'] LOOP
    EXECUTE format($p$CREATE POLICY %1$s_read ON public.%1$I FOR SELECT TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))$p$, t);
  END LOOP;
  FOREACH t IN ARRAY ARRAY['store_roles', 'store_shift_configs', 'finance_categories', 'staff_profiles'] LOOP
    EXECUTE format($p$CREATE POLICY %1$s_mgr_insert ON public.%1$I FOR INSERT TO authenticated
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
    EXECUTE format($p$CREATE POLICY %1$s_mgr_update ON public.%1$I FOR UPDATE TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
    EXECUTE format($p$CREATE POLICY %1$s_mgr_delete ON public.%1$I FOR DELETE TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
  END LOOP;
END $$;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.store_roles, public.store_shift_configs,
  public.finance_categories, public.staff_profiles, public.staff_members, public.staff_shifts
  TO authenticated;

-- The first reader of a store without shifts seeds the default ones (the lookup runs with the
-- owner's rights: a policy may not read its own table).
CREATE FUNCTION app.store_has_shift_configs(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.store_shift_configs c WHERE c.store_id = p_store)
$$;
GRANT EXECUTE ON FUNCTION app.store_has_shift_configs(uuid) TO authenticated;

CREATE POLICY store_shift_configs_first_seed ON public.store_shift_configs FOR INSERT TO authenticated
WITH CHECK (
  store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
  AND NOT app.store_has_shift_configs(store_id)
);

CREATE POLICY staff_profiles_read ON public.staff_profiles FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

CREATE POLICY staff_members_write ON public.staff_members FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())));
CREATE POLICY staff_members_update ON public.staff_members FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())));
CREATE POLICY staff_members_delete ON public.staff_members FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

CREATE POLICY staff_perm_logs_insert ON public.staff_perm_logs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY staff_perm_logs_read ON public.staff_perm_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));
GRANT SELECT, INSERT ON public.staff_perm_logs TO authenticated;

-- Own rows for clock-in and clock-out; the finer column rules belong to attendance.
CREATE POLICY staff_shifts_insert ON public.staff_shifts FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND user_id = (SELECT app.uid()));
CREATE POLICY staff_shifts_update ON public.staff_shifts FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())));
CREATE POLICY staff_shifts_delete ON public.staff_shifts FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));
