-- Store settings, logs, bug reports, published versions and shop registrations.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.app_settings TO authenticated;

DROP TRIGGER IF EXISTS app_settings_touch ON public.app_settings;
CREATE TRIGGER app_settings_touch BEFORE UPDATE ON public.app_settings
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

-- Who may write a key: 'owner', 'manager' (owner or manager) or 'member'.
CREATE OR REPLACE FUNCTION app.setting_writer(p_key text) RETURNS text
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
GRANT EXECUTE ON FUNCTION app.setting_writer(text) TO authenticated;

CREATE OR REPLACE FUNCTION app.can_write_setting(p_store uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce(p_store = app.store_id() AND CASE app.setting_writer(p_key)
    WHEN 'member' THEN app.is_member(p_store)
    WHEN 'owner' THEN app.is_owner(p_store)
    ELSE app.is_manager(p_store)
  END, false)
$$;
GRANT EXECUTE ON FUNCTION app.can_write_setting(uuid,text) TO authenticated;

-- Print templates travel to every device; a payment API key must not ride along.
CREATE OR REPLACE FUNCTION app.app_settings_refuse_secrets() RETURNS trigger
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

DROP TRIGGER IF EXISTS app_settings_refuse_secrets ON public.app_settings;
CREATE TRIGGER app_settings_refuse_secrets BEFORE INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW EXECUTE FUNCTION app.app_settings_refuse_secrets();

-- The dashboard reads stores.name and the bills read shop_name: one edit updates both.
CREATE OR REPLACE FUNCTION app.app_settings_shop_name() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.trim_ws(coalesce(NEW.value, '')) <> '' THEN
    UPDATE public.stores SET name = NEW.value WHERE id = NEW.store_id AND name IS DISTINCT FROM NEW.value;
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS app_settings_shop_name ON public.app_settings;
CREATE TRIGGER app_settings_shop_name AFTER INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'shop_name') EXECUTE FUNCTION app.app_settings_shop_name();

DROP POLICY IF EXISTS app_settings_read ON public.app_settings;
CREATE POLICY app_settings_read ON public.app_settings FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND key <> 'drive_service_account');

DROP POLICY IF EXISTS app_settings_insert ON public.app_settings;
CREATE POLICY app_settings_insert ON public.app_settings FOR INSERT TO authenticated
WITH CHECK (app.can_write_setting(store_id, key));

DROP POLICY IF EXISTS app_settings_update ON public.app_settings;
CREATE POLICY app_settings_update ON public.app_settings FOR UPDATE TO authenticated
USING (app.can_write_setting(store_id, key))
WITH CHECK (app.can_write_setting(store_id, key));

DROP POLICY IF EXISTS app_settings_delete ON public.app_settings;
CREATE POLICY app_settings_delete ON public.app_settings FOR DELETE TO authenticated
USING (app.can_write_setting(store_id, key));

-- One lookup for the module policies and the action permissions.
CREATE OR REPLACE FUNCTION app.member_modules(p_store uuid, p_user uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.role_modules(p_store,
    coalesce((SELECT m.role FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user), ''),
    p_user)
$$;

-- Managers open every module; "ban" (roles) and "table" (module registry) are one key.
CREATE OR REPLACE FUNCTION app.member_has_module(p_key text) RETURNS boolean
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

GRANT SELECT, INSERT, DELETE ON public.app_logs TO authenticated;

-- Rows the log viewer's clear never removes (compared exactly, case included).
CREATE OR REPLACE FUNCTION app.is_business_log_tag(p_tag text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_tag = ANY (ARRAY['action', 'checkout', 'order', 'auth', 'ban_items', 'finance',
    'payroll', 'staff', 'staff_shift_audit', 'payroll_staff_confirm', 'kho', 'settings', 'inventory',
    'STAFF_SHIFT_AUDIT', 'PAYROLL_STAFF_CONFIRM']), false)
$$;
GRANT EXECUTE ON FUNCTION app.is_business_log_tag(text) TO authenticated;

DROP POLICY IF EXISTS app_logs_insert ON public.app_logs;
CREATE POLICY app_logs_insert ON public.app_logs FOR INSERT TO authenticated
WITH CHECK (app.is_member_any(store_id));

DROP POLICY IF EXISTS app_logs_read ON public.app_logs;
CREATE POLICY app_logs_read ON public.app_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.member_has_module('log_viewer')));

DROP POLICY IF EXISTS app_logs_delete ON public.app_logs;
CREATE POLICY app_logs_delete ON public.app_logs FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.member_has_module('log_viewer'))
       AND NOT app.is_business_log_tag(tag));

GRANT INSERT ON public.bug_reports TO anon;
GRANT INSERT ON public.bug_reports TO authenticated;

CREATE OR REPLACE FUNCTION app.bug_reports_force_open() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT app.is_server_write() THEN
    NEW.status := 'open';
    NEW.created_at := now();
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS bug_reports_force_open ON public.bug_reports;
CREATE TRIGGER bug_reports_force_open BEFORE INSERT ON public.bug_reports
  FOR EACH ROW EXECUTE FUNCTION app.bug_reports_force_open();

GRANT SELECT ON public.app_versions TO anon;
GRANT SELECT ON public.app_versions TO authenticated;

DROP POLICY IF EXISTS app_versions_read ON public.app_versions;
CREATE POLICY app_versions_read ON public.app_versions FOR SELECT TO anon, authenticated USING (true);

-- The gateway calls this in place of a plain INSERT for POST /shop_registrations. An upsert needs
-- read access to find the conflicting row; running with the owner's rights keeps the table
-- unreadable to callers, and a conflict may refresh only the install's version and last sighting,
-- never another shop's names, phone or address.
CREATE OR REPLACE FUNCTION app_write.shop_registrations(p_rows jsonb, p_on_conflict text, p_resolution text)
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
GRANT EXECUTE ON FUNCTION app_write.shop_registrations(jsonb,text,text) TO anon, authenticated;
