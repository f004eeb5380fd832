-- The device's effective action permissions, step for step, so that server-side checks decide
-- as the member's own screens do. The case table both ports answer is
-- tests/support/pg/action_permission_cases.json.
SET LOCAL ROLE backend_owner;

-- The sixteen action keys in catalogue order.
CREATE FUNCTION app.all_action_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['pos.cancel_bill', 'pos.apply_discount', 'pos.edit_price', 'pos.view_history',
               'pos.checkout', 'ban.manage_structure', 'kho.edit_quantity', 'kho.delete_item',
               'finance.view_all', 'report.view', 'tinhluong.view_all', 'tinhluong.manage_config',
               'tinhluong.approve_payroll', 'tinhluong.srm_settings', 'tinhluong.srm_review',
               'printer.manage_server']
$$;

CREATE FUNCTION app.builtin_actions(p_canonical text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_canonical
    WHEN 'owner' THEN app.all_action_keys()
    WHEN 'manager' THEN app.all_action_keys()
    WHEN 'cashier' THEN ARRAY['pos.apply_discount', 'pos.view_history', 'pos.checkout']
    WHEN 'stock' THEN ARRAY['kho.edit_quantity']
    ELSE '{}'::text[]
  END
$$;

-- Appends the keys not held yet, in their order.
CREATE FUNCTION app.add_keys(p_set text[], p_keys text[]) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_out text[] := coalesce(p_set, '{}');
  v_key text;
BEGIN
  FOREACH v_key IN ARRAY coalesce(p_keys, '{}') LOOP
    IF NOT v_key = ANY (v_out) THEN
      v_out := v_out || v_key;
    END IF;
  END LOOP;
  RETURN v_out;
END $$;

CREATE FUNCTION app.remove_keys(p_set text[], p_keys text[]) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(array_agg(k ORDER BY i), '{}')
  FROM unnest(coalesce(p_set, '{}')) WITH ORDINALITY u(k, i)
  WHERE NOT k = ANY (coalesce(p_keys, '{}'))
$$;

-- A stored action list: a JSON array text; only the sixteen keys, each once, first seen first.
CREATE FUNCTION app.parse_action_permissions(p text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_json jsonb;
  v_keys text[] := '{}';
  v_item jsonb;
BEGIN
  IF p IS NULL THEN
    RETURN '{}';
  END IF;
  BEGIN
    v_json := p::jsonb;
  EXCEPTION WHEN others THEN
    RETURN '{}';
  END;
  IF jsonb_typeof(v_json) IS DISTINCT FROM 'array' THEN
    RETURN '{}';
  END IF;
  FOR v_item IN SELECT e FROM jsonb_array_elements(v_json) WITH ORDINALITY x(e, i) ORDER BY i LOOP
    IF jsonb_typeof(v_item) = 'string' AND (v_item #>> '{}') = ANY (app.all_action_keys()) THEN
      v_keys := app.add_keys(v_keys, ARRAY[v_item #>> '{}']);
    END IF;
  END LOOP;
  RETURN v_keys;
END $$;

-- The setting suffixes of a role, in the order they are tried.
CREATE FUNCTION app.role_setting_keys(p_role text, p_names text[]) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_role text := coalesce(p_role, '');
  v_canonical text := app.canonical_role(p_role);
  v_out text[] := '{}';
  v_name text;
BEGIN
  FOREACH v_name IN ARRAY coalesce(p_names, '{}') LOOP
    IF v_name <> '' AND app.fold(v_name) = app.fold(v_role) THEN
      v_out := app.add_keys(v_out, ARRAY[v_name]);
    END IF;
  END LOOP;
  FOREACH v_name IN ARRAY coalesce(p_names, '{}') LOOP
    IF v_name <> '' AND app.canonical_role(v_name) = v_canonical THEN
      v_out := app.add_keys(v_out, ARRAY[v_name]);
    END IF;
  END LOOP;
  IF v_role <> '' THEN
    v_out := app.add_keys(v_out, ARRAY[v_role]);
  END IF;
  IF v_canonical <> '' THEN
    v_out := app.add_keys(v_out, ARRAY[v_canonical]);
  END IF;
  RETURN v_out;
END $$;

-- What a role's modules imply.
CREATE FUNCTION app.derive_action_perms(p_modules text[], p_role text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_mods text[] := (SELECT coalesce(array_agg(app.trim_ws(app.fold(m))), '{}') FROM unnest(coalesce(p_modules, '{}')) m);
  v_canonical text := app.canonical_role(p_role);
  v_out text[] := '{}';
BEGIN
  IF 'pos' = ANY (v_mods) THEN
    IF v_canonical <> 'waiter' THEN
      v_out := app.add_keys(v_out, ARRAY['pos.cancel_bill']);
    END IF;
    v_out := app.add_keys(v_out, ARRAY['pos.apply_discount']);
    IF v_canonical <> 'waiter' THEN
      v_out := app.add_keys(v_out, ARRAY['pos.edit_price']);
    END IF;
    v_out := app.add_keys(v_out, ARRAY['pos.view_history', 'pos.checkout']);
  END IF;
  IF 'ban' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['ban.manage_structure', 'pos.checkout']);
  END IF;
  IF 'kho' = ANY (v_mods) OR 'kho_pro' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['kho.edit_quantity', 'kho.delete_item']);
  END IF;
  IF 'finance' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['finance.view_all']);
  END IF;
  IF 'report' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['report.view']);
  END IF;
  IF 'tinhluong' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['tinhluong.view_all', 'tinhluong.manage_config',
      'tinhluong.approve_payroll', 'tinhluong.srm_settings', 'tinhluong.srm_review']);
  END IF;
  IF 'bill_printer' = ANY (v_mods) THEN
    v_out := app.add_keys(v_out, ARRAY['printer.manage_server']);
  END IF;
  IF coalesce(p_role, '') = '' THEN
    RETURN v_out;
  END IF;
  IF v_canonical IN ('owner', 'manager') THEN
    v_out := app.add_keys(v_out, app.all_action_keys());
  ELSIF v_canonical = 'cashier' OR strpos(app.fold(p_role), 'thu ngân') > 0
        OR strpos(app.fold(p_role), 'quầy') > 0 THEN
    v_out := app.add_keys(v_out, ARRAY['pos.apply_discount', 'pos.view_history', 'pos.checkout']);
  END IF;
  RETURN v_out;
END $$;

-- A role's modules, as the device looks them up: the matching store role, the member's own
-- staff row, the perm_ settings, the built-in set of the canonical role.
CREATE FUNCTION app.role_modules(p_store uuid, p_role text, p_user uuid) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_role text := coalesce(p_role, '');
  v_canonical text := app.canonical_role(p_role);
  v_mods text[];
  r record;
BEGIN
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
  IF p_user IS NOT NULL THEN
    SELECT app.parse_modules(s.modules) INTO v_mods FROM public.staff_members s
    WHERE s.store_id = p_store AND s.id = p_user;
    IF cardinality(v_mods) > 0 THEN
      RETURN v_mods;
    END IF;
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

-- One lookup for the module policies and the action permissions.
CREATE OR REPLACE FUNCTION app.member_modules(p_store uuid, p_user uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.role_modules(p_store,
    coalesce((SELECT m.role FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user), ''),
    p_user)
$$;

-- The first stored action list of the role along its suffixes ("action_perms_" or
-- "action_perms_deny_" + suffix); NULL when none is stored.
CREATE FUNCTION app_private.stored_action_list(p_store uuid, p_prefix text, p_suffixes text[]) RETURNS text[]
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_suffix text;
  v_value text;
BEGIN
  FOREACH v_suffix IN ARRAY coalesce(p_suffixes, '{}') LOOP
    SELECT s.value INTO v_value FROM public.app_settings s
    WHERE s.store_id = p_store AND s.key = p_prefix || v_suffix;
    IF v_value IS NOT NULL THEN
      RETURN app.parse_action_permissions(v_value);
    END IF;
  END LOOP;
  RETURN NULL;
END $$;

CREATE FUNCTION app.effective_action_permissions(p_store uuid, p_user uuid) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_role text;
  v_canonical text;
  v_names text[];
  v_suffixes text[];
  v_deny text[];
  v_modules text[];
  v_derived text[];
  v_allow text[];
  v_cashier boolean;
BEGIN
  IF EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
     OR EXISTS (SELECT 1 FROM public.store_members m
                WHERE m.store_id = p_store AND m.user_id = p_user AND m.is_owner) THEN
    RETURN app.all_action_keys();
  END IF;
  SELECT app.trim_ws(coalesce(m.role, '')) INTO v_role FROM public.store_members m
  WHERE m.store_id = p_store AND m.user_id = p_user;
  v_role := coalesce(v_role, '');
  IF v_role = '' THEN
    RETURN '{}';
  END IF;
  v_canonical := app.canonical_role(v_role);
  IF v_canonical IN ('owner', 'manager') THEN
    RETURN app.all_action_keys();
  END IF;
  SELECT coalesce(array_agg(app.trim_ws(sr.name) ORDER BY sr.name DESC), '{}') INTO v_names
  FROM public.store_roles sr WHERE sr.store_id = p_store;
  v_suffixes := app.role_setting_keys(v_role, v_names);
  v_deny := coalesce(app_private.stored_action_list(p_store, 'action_perms_deny_', v_suffixes), '{}');
  v_modules := app.role_modules(p_store, v_role, p_user);
  v_derived := app.derive_action_perms(v_modules, v_role);
  v_allow := app_private.stored_action_list(p_store, 'action_perms_', v_suffixes);
  IF v_allow IS NOT NULL THEN
    v_allow := app.add_keys(v_allow, v_derived);
    v_cashier := v_canonical = 'cashier' OR strpos(app.fold(v_role), 'thu ngân') > 0;
    IF 'pos' = ANY (v_modules) OR 'ban' = ANY (v_modules) OR v_cashier THEN
      v_allow := app.add_keys(v_allow, ARRAY['pos.checkout']);
    END IF;
    IF 'bill_printer' = ANY (v_modules) OR v_cashier THEN
      v_allow := app.add_keys(v_allow, ARRAY['printer.manage_server']);
    END IF;
    RETURN app.remove_keys(v_allow, v_deny);
  END IF;
  IF cardinality(v_derived) = 0 THEN
    RETURN app.remove_keys(app.builtin_actions(v_canonical), v_deny);
  END IF;
  RETURN app.remove_keys(v_derived, v_deny);
END $$;

-- For policies and server functions that name an action key: the caller, in the token's store.
CREATE FUNCTION app.member_can(p_action_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(app.is_member()
    AND p_action_key = ANY (app.effective_action_permissions(app.store_id(), app.uid())), false)
$$;
GRANT EXECUTE ON FUNCTION app.member_can(text) TO authenticated;
