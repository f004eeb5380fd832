-- Store settings, logs, bug reports, published versions and shop registrations, with the
-- module lookup the log viewer's policy needs.
SET LOCAL ROLE backend_owner;

CREATE TABLE public.app_settings (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  key text NOT NULL,
  value text,
  updated_at timestamptz NOT NULL DEFAULT now(),
  -- The upsert target; a plain INSERT meets it (the print-server claim relies on that).
  UNIQUE (store_id, key)
);
CREATE TRIGGER app_settings_touch BEFORE UPDATE ON public.app_settings
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

-- Who may write a key: 'owner', 'manager' (owner or manager) or 'member'.
CREATE FUNCTION app.setting_writer(p_key text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_key = 'mv_print_server_owner_v1' THEN 'member'
    WHEN p_key IN ('mv_printer_profile_v2', 'mv_station_printers_global', 'mv_bill_template_cashier',
                   'mv_bar_label_template', 'drive_folder_id', 'drive_service_account',
                   'qr_order_settings')
      OR starts_with(p_key, 'mv_kitchen_ticket_template_')
      OR starts_with(p_key, 'action_perms_')
      OR starts_with(p_key, 'perm_') THEN 'owner'
    ELSE 'manager'
  END
$$;

CREATE FUNCTION app.can_write_setting(p_store uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce(p_store = app.store_id() AND CASE app.setting_writer(p_key)
    WHEN 'member' THEN app.is_member(p_store)
    WHEN 'owner' THEN app.is_owner(p_store)
    ELSE app.is_manager(p_store)
  END, false)
$$;
GRANT EXECUTE ON FUNCTION app.setting_writer(text), app.can_write_setting(uuid, text) TO authenticated;

-- Print templates travel to every device; a payment API key must not ride along.
CREATE FUNCTION app.app_settings_refuse_secrets() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_json jsonb;
BEGIN
  IF NOT (NEW.key IN ('mv_bill_template_cashier', 'mv_bar_label_template')
          OR starts_with(NEW.key, 'mv_kitchen_ticket_template_')) THEN
    RETURN NEW;
  END IF;
  BEGIN
    v_json := NEW.value::jsonb;
  EXCEPTION WHEN others THEN
    RETURN NEW;
  END;
  IF EXISTS (SELECT 1 FROM jsonb_path_query(v_json, 'strict $.**.sepayApiKey') k
             WHERE jsonb_typeof(k) <> 'null' AND app.trim_ws(k #>> '{}') <> '') THEN
    RAISE EXCEPTION 'SECRET_IN_TEMPLATE' USING ERRCODE = '22023';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER app_settings_refuse_secrets BEFORE INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW EXECUTE FUNCTION app.app_settings_refuse_secrets();

-- The dashboard reads stores.name and the bills read shop_name: one edit updates both.
CREATE FUNCTION app.app_settings_shop_name() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.trim_ws(coalesce(NEW.value, '')) <> '' THEN
    UPDATE public.stores SET name = NEW.value WHERE id = NEW.store_id AND name IS DISTINCT FROM NEW.value;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER app_settings_shop_name AFTER INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'shop_name') EXECUTE FUNCTION app.app_settings_shop_name();

ALTER TABLE public.app_settings ENABLE ROW LEVEL SECURITY;
CREATE POLICY app_settings_read ON public.app_settings FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY app_settings_insert ON public.app_settings FOR INSERT TO authenticated
WITH CHECK (app.can_write_setting(store_id, key));
CREATE POLICY app_settings_update ON public.app_settings FOR UPDATE TO authenticated
USING (app.can_write_setting(store_id, key))
WITH CHECK (app.can_write_setting(store_id, key));
CREATE POLICY app_settings_delete ON public.app_settings FOR DELETE TO authenticated
USING (app.can_write_setting(store_id, key));
GRANT SELECT, INSERT, UPDATE, DELETE ON public.app_settings TO authenticated;

-- Module lookup ----------------------------------------------------------------------------

-- The device's order: the matching store role's modules, the member's own staff row, the
-- perm_<role> settings, the built-in set of the canonical role.
CREATE FUNCTION app.member_modules(p_store uuid, p_user uuid) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_role text;
  v_trimmed text;
  v_canonical text;
  v_mods text[];
  r record;
BEGIN
  SELECT m.role INTO v_role FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user;
  v_role := coalesce(v_role, '');
  v_trimmed := app.trim_ws(v_role);
  v_canonical := app.canonical_role(v_role);
  IF v_trimmed <> '' THEN
    FOR r IN SELECT sr.name, sr.modules FROM public.store_roles sr WHERE sr.store_id = p_store
             ORDER BY sr.sort_order, sr.created_at, sr.name LOOP
      IF app.trim_ws(r.name) = v_role OR app.canonical_role(r.name) = v_canonical
         OR app.fold(r.name) = app.fold(v_role) THEN
        v_mods := app.parse_modules(r.modules);
        IF cardinality(v_mods) > 0 THEN
          RETURN v_mods;
        END IF;
      END IF;
    END LOOP;
  END IF;
  SELECT app.parse_modules(s.modules) INTO v_mods FROM public.staff_members s
  WHERE s.store_id = p_store AND s.id = p_user;
  IF cardinality(v_mods) > 0 THEN
    RETURN v_mods;
  END IF;
  FOR r IN SELECT s.value FROM public.app_settings s
           WHERE s.store_id = p_store AND s.key IN ('perm_' || v_role, 'perm_' || v_canonical)
           ORDER BY s.key = 'perm_' || v_role DESC LOOP
    v_mods := app.parse_modules(r.value);
    IF cardinality(v_mods) > 0 THEN
      RETURN v_mods;
    END IF;
  END LOOP;
  RETURN app.builtin_modules(v_canonical);
END $$;

-- Managers open every module; "ban" (roles) and "table" (module registry) are one key.
CREATE FUNCTION app.member_has_module(p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_keys text[] := CASE WHEN p_key IN ('ban', 'table') THEN ARRAY['ban', 'table'] ELSE ARRAY[p_key] END;
BEGIN
  IF NOT app.is_member() THEN
    RETURN false;
  END IF;
  IF app.is_manager() THEN
    RETURN true;
  END IF;
  RETURN app.member_modules(app.store_id(), app.uid()) && v_keys;
END $$;
GRANT EXECUTE ON FUNCTION app.member_has_module(text) TO authenticated;

-- Logs -------------------------------------------------------------------------------------

CREATE TABLE public.app_logs (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  device_id text,
  staff_name text,
  level text,
  tag text,
  message text,
  details text,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX app_logs_store_created ON public.app_logs (store_id, created_at);

-- Rows the log viewer's clear never removes (compared exactly, case included).
CREATE FUNCTION app.is_business_log_tag(p_tag text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_tag = ANY (ARRAY['action', 'checkout', 'order', 'auth', 'ban_items', 'finance',
    'payroll', 'staff', 'staff_shift_audit', 'payroll_staff_confirm', 'kho', 'settings', 'inventory',
    'STAFF_SHIFT_AUDIT', 'PAYROLL_STAFF_CONFIRM']), false)
$$;
GRANT EXECUTE ON FUNCTION app.is_business_log_tag(text) TO authenticated;

ALTER TABLE public.app_logs ENABLE ROW LEVEL SECURITY;
CREATE POLICY app_logs_insert ON public.app_logs FOR INSERT TO authenticated
WITH CHECK (app.is_member_any(store_id));
CREATE POLICY app_logs_read ON public.app_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.member_has_module('log_viewer')));
CREATE POLICY app_logs_delete ON public.app_logs FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.member_has_module('log_viewer'))
       AND NOT app.is_business_log_tag(tag));
GRANT SELECT, INSERT, DELETE ON public.app_logs TO authenticated;

-- Bug reports ------------------------------------------------------------------------------

CREATE TABLE public.bug_reports (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id text NOT NULL DEFAULT '',
  store_id text NOT NULL DEFAULT '',
  description text,
  screenshot_url text,
  screen_name text,
  device_info jsonb,
  status text NOT NULL DEFAULT 'open',
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE FUNCTION app.bug_reports_force_open() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT app.is_server_write() THEN
    NEW.status := 'open';
    NEW.created_at := now();
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER bug_reports_force_open BEFORE INSERT ON public.bug_reports
  FOR EACH ROW EXECUTE FUNCTION app.bug_reports_force_open();

ALTER TABLE public.bug_reports ENABLE ROW LEVEL SECURITY;
CREATE POLICY bug_reports_insert ON public.bug_reports FOR INSERT TO anon, authenticated
WITH CHECK (true);
GRANT INSERT ON public.bug_reports TO anon, authenticated;

-- Versions ---------------------------------------------------------------------------------

CREATE TABLE public.app_versions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  platform text NOT NULL,
  version_name text NOT NULL,
  build_number int NOT NULL,
  download_url text,
  changelog text,
  is_force_update boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX app_versions_platform_build ON public.app_versions (platform, build_number DESC);

ALTER TABLE public.app_versions ENABLE ROW LEVEL SECURITY;
CREATE POLICY app_versions_read ON public.app_versions FOR SELECT TO anon, authenticated USING (true);
GRANT SELECT ON public.app_versions TO anon, authenticated;

-- Shop registrations -----------------------------------------------------------------------

CREATE TABLE public.shop_registrations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  shop_name text,
  owner_name text,
  -- Lower-cased; NULL when none was given, so every e-mail-less registration keeps its own row.
  email text UNIQUE,
  phone text,
  address text,
  city text,
  app_version text,
  installed_at timestamptz NOT NULL DEFAULT now(),
  last_seen_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.shop_registrations ENABLE ROW LEVEL SECURITY;

-- The gateway calls this in place of a plain INSERT for POST /shop_registrations. An upsert needs
-- read access to find the conflicting row; running with the owner's rights keeps the table
-- unreadable to callers, and a conflict may refresh only the install's version and last sighting,
-- never another shop's names, phone or address.
CREATE FUNCTION app_write.shop_registrations(p_rows jsonb, p_on_conflict text, p_resolution text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_rows jsonb := CASE jsonb_typeof(p_rows) WHEN 'object' THEN jsonb_build_array(p_rows) ELSE p_rows END;
  v_allowed text[] := ARRAY['shop_name', 'owner_name', 'email', 'phone', 'address', 'city',
                            'app_version', 'installed_at', 'last_seen_at'];
  v_row jsonb;
  v_bad text;
  v_email text;
BEGIN
  IF jsonb_typeof(v_rows) IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION 'rows must be a JSON object or array' USING ERRCODE = '22023';
  END IF;
  IF p_resolution IS NOT NULL AND p_resolution NOT IN ('merge', 'ignore') THEN
    RAISE EXCEPTION 'unknown resolution %', p_resolution USING ERRCODE = '22023';
  END IF;
  IF p_resolution IS NOT NULL AND coalesce(app.trim_ws(p_on_conflict), '') <> 'email' THEN
    RAISE EXCEPTION 'there is no unique or exclusion constraint matching the ON CONFLICT target'
      USING ERRCODE = '42P10';
  END IF;
  FOR v_row IN SELECT e FROM jsonb_array_elements(v_rows) e LOOP
    IF jsonb_typeof(v_row) <> 'object' THEN
      RAISE EXCEPTION 'each row must be a JSON object' USING ERRCODE = '22023';
    END IF;
    SELECT k INTO v_bad FROM jsonb_object_keys(v_row) k WHERE k <> ALL (v_allowed) LIMIT 1;
    IF v_bad IS NOT NULL THEN
      RAISE EXCEPTION 'column "%" of relation "shop_registrations" does not exist', v_bad
        USING ERRCODE = '42703';
    END IF;
    v_email := nullif(lower(app.trim_ws(coalesce(v_row ->> 'email', ''))), '');
    IF p_resolution = 'merge' THEN
      INSERT INTO public.shop_registrations AS r
        (shop_name, owner_name, email, phone, address, city, app_version, installed_at, last_seen_at)
      VALUES (v_row ->> 'shop_name', v_row ->> 'owner_name', v_email, v_row ->> 'phone',
              v_row ->> 'address', v_row ->> 'city', v_row ->> 'app_version',
              coalesce((v_row ->> 'installed_at')::timestamptz, now()),
              coalesce((v_row ->> 'last_seen_at')::timestamptz, now()))
      ON CONFLICT (email) DO UPDATE SET
        last_seen_at = EXCLUDED.last_seen_at,
        app_version = EXCLUDED.app_version;
    ELSIF p_resolution = 'ignore' THEN
      INSERT INTO public.shop_registrations
        (shop_name, owner_name, email, phone, address, city, app_version, installed_at, last_seen_at)
      VALUES (v_row ->> 'shop_name', v_row ->> 'owner_name', v_email, v_row ->> 'phone',
              v_row ->> 'address', v_row ->> 'city', v_row ->> 'app_version',
              coalesce((v_row ->> 'installed_at')::timestamptz, now()),
              coalesce((v_row ->> 'last_seen_at')::timestamptz, now()))
      ON CONFLICT (email) DO NOTHING;
    ELSE
      INSERT INTO public.shop_registrations
        (shop_name, owner_name, email, phone, address, city, app_version, installed_at, last_seen_at)
      VALUES (v_row ->> 'shop_name', v_row ->> 'owner_name', v_email, v_row ->> 'phone',
              v_row ->> 'address', v_row ->> 'city', v_row ->> 'app_version',
              coalesce((v_row ->> 'installed_at')::timestamptz, now()),
              coalesce((v_row ->> 'last_seen_at')::timestamptz, now()));
    END IF;
  END LOOP;
  RETURN '[]'::jsonb;
END $$;
GRANT EXECUTE ON FUNCTION app_write.shop_registrations(jsonb, text, text) TO anon, authenticated;
