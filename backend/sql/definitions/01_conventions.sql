-- Claims, text and role helpers, rate limits, idempotency and column guards every subsystem leans on.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT EXECUTE ON FUNCTION app.claims() TO anon, authenticated;
GRANT EXECUTE ON FUNCTION app.claim_uuid(text) TO anon, authenticated;
GRANT EXECUTE ON FUNCTION app.uid() TO anon, authenticated;
GRANT EXECUTE ON FUNCTION app.trim_ws(text) TO anon, authenticated;
GRANT EXECUTE ON FUNCTION app.now_ms() TO authenticated;

CREATE OR REPLACE FUNCTION app.is_onboarding() RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.claims() ->> 'token_use' = 'onboarding', false) $$;
GRANT EXECUTE ON FUNCTION app.is_onboarding() TO anon, authenticated;

CREATE OR REPLACE FUNCTION app.store_id() RETURNS uuid
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN app.is_onboarding() THEN NULL ELSE app.claim_uuid('store_id') END
$$;
GRANT EXECUTE ON FUNCTION app.store_id() TO anon, authenticated;

-- The device's phone normal form: blanks, "-", "(" and ")" removed, a leading 0 becomes +84.
CREATE OR REPLACE FUNCTION app.normalize_phone(p text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN s LIKE '0%' THEN '+84' || substr(s, 2) ELSE s END
  FROM (SELECT regexp_replace(coalesce(p, ''),
          '[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff()-]', '', 'g') AS s) x
$$;

-- Lower-casing through ICU so that Vietnamese letters fold whatever the database locale is.
CREATE OR REPLACE FUNCTION app.fold(p text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT (lower(coalesce(p, '') COLLATE "und-x-icu")) COLLATE "C"
$$;
GRANT EXECUTE ON FUNCTION app.fold(text) TO anon, authenticated;

-- Same keyword groups and order as the device's role classifier; the case table lives in
-- tests/support/pg/canonical_role_cases.tsv.
CREATE OR REPLACE FUNCTION app.canonical_role(p_role text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN strpos(r, 'owner') > 0 OR strpos(r, 'chủ quán') > 0 OR strpos(r, 'chu quan') > 0
      OR r = 'chủ' OR r = 'chu' THEN 'owner'
    WHEN strpos(r, 'manager') > 0 OR strpos(r, 'quản lý') > 0 OR strpos(r, 'quan ly') > 0
      OR r = 'ql' OR strpos(r, 'quản trị') > 0 OR strpos(r, 'quan tri') > 0
      OR strpos(r, 'admin') > 0 THEN 'manager'
    WHEN strpos(r, 'cashier') > 0 OR strpos(r, 'thu ngân') > 0 OR strpos(r, 'thu ngan') > 0
      OR r = 'tn' OR strpos(r, 'quầy') > 0 OR strpos(r, 'quay') > 0
      OR strpos(r, 'bán hàng') > 0 OR strpos(r, 'ban hang') > 0 THEN 'cashier'
    WHEN strpos(r, 'waiter') > 0 OR strpos(r, 'waitress') > 0 OR strpos(r, 'phục vụ') > 0
      OR strpos(r, 'phuc vu') > 0 OR r = 'pv' OR strpos(r, 'chạy bàn') > 0
      OR strpos(r, 'chay ban') > 0 THEN 'waiter'
    WHEN strpos(r, 'kitchen') > 0 OR strpos(r, 'bếp') > 0 OR strpos(r, 'bep') > 0
      OR strpos(r, 'đầu bếp') > 0 OR strpos(r, 'dau bep') > 0 OR strpos(r, 'chef') > 0
      OR strpos(r, 'cook') > 0 THEN 'kitchen'
    WHEN strpos(r, 'stock') > 0 OR strpos(r, 'kho') > 0 THEN 'stock'
    ELSE r
  END
  FROM (SELECT app.trim_ws(app.fold(p_role)) AS r) x
$$;
GRANT EXECUTE ON FUNCTION app.canonical_role(text) TO anon, authenticated;

-- A stored module list: a JSON array, or a loose "pos, ban" text (the device reads both).
CREATE OR REPLACE FUNCTION app.parse_modules(p text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_text text := app.trim_ws(coalesce(p, ''));
  v_json jsonb;
BEGIN
  IF v_text = '' THEN
    RETURN '{}';
  END IF;
  BEGIN
    v_json := v_text::jsonb;
  EXCEPTION WHEN others THEN
    v_json := NULL;
  END;
  IF jsonb_typeof(v_json) = 'array' THEN
    RETURN coalesce((SELECT array_agg(e #>> '{}') FROM jsonb_array_elements(v_json) e
                     WHERE jsonb_typeof(e) <> 'null'), '{}');
  END IF;
  RETURN coalesce((SELECT array_agg(app.trim_ws(part))
                   FROM unnest(string_to_array(translate(v_text, '[]"''', ''), ',')) part
                   WHERE app.trim_ws(part) <> ''), '{}');
END $$;

-- Built-in module sets of the canonical roles (a custom role has none).
CREATE OR REPLACE FUNCTION app.builtin_modules(p_canonical text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_canonical
    WHEN 'owner' THEN ARRAY['pos','kho','kho_pro','ban','kitchen','finance','report','loyalty',
                            'staff','chamcong','tinhluong','velt_ops','log_viewer']
    WHEN 'manager' THEN ARRAY['pos','kho','kho_pro','ban','kitchen','finance','report',
                              'tinhluong','velt_ops','log_viewer']
    WHEN 'cashier' THEN ARRAY['pos','ban','velt_ops','chamcong','report','kho','kitchen','bill_printer']
    WHEN 'waiter' THEN ARRAY['pos','ban','kitchen','velt_ops','chamcong','tinhluong']
    WHEN 'kitchen' THEN ARRAY['kitchen','velt_ops','chamcong']
    WHEN 'stock' THEN ARRAY['kho','kho_pro','velt_ops','chamcong']
    ELSE '{}'::text[]
  END
$$;

-- Records one hit; true while the window's hits, this one included, stay within p_max.
CREATE OR REPLACE FUNCTION app.hit_rate(p_bucket text, p_subject text, p_max int, p_window interval)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_hits int;
BEGIN
  INSERT INTO app_private.rate_hits AS r (bucket, subject, window_start, hits)
  VALUES (p_bucket, p_subject, now(), 1)
  ON CONFLICT (bucket, subject) DO UPDATE SET
    window_start = CASE WHEN r.window_start > now() - p_window THEN r.window_start ELSE now() END,
    hits = CASE WHEN r.window_start > now() - p_window THEN r.hits + 1 ELSE 1 END
  RETURNING hits INTO v_hits;
  RETURN v_hits <= p_max;
END $$;

-- True when the subject already used up its window (records nothing).
CREATE OR REPLACE FUNCTION app.rate_exceeded(p_bucket text, p_subject text, p_max int, p_window interval)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT hits >= p_max FROM app_private.rate_hits
                   WHERE bucket = p_bucket AND subject = p_subject
                     AND window_start > now() - p_window), false)
$$;

-- Statements that run as the owner role (SECURITY DEFINER functions, migrations) may write
-- server-owned columns. A caller-set "app.server_write" alone is not trusted: any role can set
-- a custom setting.
CREATE OR REPLACE FUNCTION app.is_server_write() RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT pg_has_role(current_user, 'backend_owner', 'MEMBER')
$$;
GRANT EXECUTE ON FUNCTION app.is_server_write() TO anon, authenticated;

-- BEFORE UPDATE trigger. TG_ARGV[0]: 'refuse' (raise 42501) or 'keep' (silently keep the old
-- value); TG_ARGV[1]: who may still change the columns ('none', 'manager', 'owner'); the other
-- arguments name the guarded columns.
CREATE OR REPLACE FUNCTION app.guard_columns() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new jsonb;
  v_old jsonb;
  v_keep jsonb := '{}';
  v_col text;
  i int;
BEGIN
  IF TG_OP <> 'UPDATE' THEN
    RAISE EXCEPTION 'app.guard_columns is a BEFORE UPDATE trigger';
  END IF;
  IF app.is_server_write()
     OR (TG_ARGV[1] = 'manager' AND app.is_manager())
     OR (TG_ARGV[1] = 'owner' AND app.is_owner()) THEN
    RETURN NEW;
  END IF;
  v_new := to_jsonb(NEW);
  v_old := to_jsonb(OLD);
  FOR i IN 2 .. TG_NARGS - 1 LOOP
    v_col := TG_ARGV[i];
    IF (v_new -> v_col) IS DISTINCT FROM (v_old -> v_col) THEN
      IF TG_ARGV[0] = 'refuse' THEN
        RAISE EXCEPTION 'column % of % is written by the server', v_col, TG_TABLE_NAME
          USING ERRCODE = '42501';
      END IF;
      v_keep := v_keep || jsonb_build_object(v_col, v_old -> v_col);
    END IF;
  END LOOP;
  IF v_keep <> '{}'::jsonb THEN
    NEW := jsonb_populate_record(NEW, v_keep);
  END IF;
  RETURN NEW;
END $$;

CREATE OR REPLACE FUNCTION app.touch_updated_at() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.updated_at := now();
  RETURN NEW;
END $$;
