-- Roles, staff, shifts of the store set-up, action rights and the staff directory.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.store_roles TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.staff_members TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.staff_profiles TO authenticated;

DROP TRIGGER IF EXISTS staff_profiles_touch ON public.staff_profiles;
CREATE TRIGGER staff_profiles_touch BEFORE UPDATE ON public.staff_profiles
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

GRANT SELECT, INSERT ON public.staff_perm_logs TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.store_shift_configs TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.staff_shifts TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.finance_categories TO authenticated;

-- The own staff row takes the membership's role, a manager's own too: a clock-in that creates
-- it must not hand anyone a role. Its name is the server's (ensure_my_staff_record_v1, the
-- account's rename) unless a manager writes it.
CREATE OR REPLACE FUNCTION app.staff_members_own_insert() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR (app.is_manager(NEW.store_id) AND NEW.id IS DISTINCT FROM app.uid()) THEN
    RETURN NEW;
  END IF;
  NEW.role := (SELECT m.role FROM public.store_members m
               WHERE m.store_id = NEW.store_id AND m.user_id = app.uid());
  IF NOT app.is_manager(NEW.store_id) THEN
    IF NEW.name IS NOT NULL THEN
      RAISE EXCEPTION 'column name of staff_members is written by the server' USING ERRCODE = '42501';
    END IF;
    NEW.modules := NULL;
    NEW.is_active := true;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS staff_members_own_insert ON public.staff_members;
CREATE TRIGGER staff_members_own_insert BEFORE INSERT ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.staff_members_own_insert();

DROP TRIGGER IF EXISTS staff_members_guard ON public.staff_members;
CREATE TRIGGER staff_members_guard BEFORE UPDATE ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'manager', 'role', 'modules', 'is_active');

DROP TRIGGER IF EXISTS staff_members_name_guard ON public.staff_members;
CREATE TRIGGER staff_members_name_guard BEFORE UPDATE ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('refuse', 'manager', 'name');

-- The caller's own staff row in the token's store, made or named by the server: the name is the
-- account's, or for an account without one the name the device passes ("Waiter" for a table's
-- opener); a row that already has a usable name keeps it. The role is the membership's, the
-- wage and modules stay unset, and a manager's choices on an existing row stay as they are.
CREATE OR REPLACE FUNCTION public.ensure_my_staff_record_v1(p_store_id uuid, p_display_name text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_account public.user_accounts;
  v_name text;
  v_written public.staff_members;
BEGIN
  IF p_store_id IS NULL OR NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  v_name := app.trim_ws(coalesce(v_account.display_name, ''));
  IF v_name = '' THEN
    v_name := app.trim_ws(coalesce(p_display_name, ''));
    IF char_length(v_name) > 50 THEN
      RETURN app_private.fail('INVALID_NAME', 'Tên hiển thị phải từ 1 đến 50 ký tự.');
    END IF;
  END IF;
  IF v_name = '' THEN
    RETURN jsonb_build_object('success', true, 'written', false);
  END IF;
  INSERT INTO public.staff_members AS s (id, store_id, name, phone, role, is_active, updated_at)
  VALUES (v_uid, p_store_id, v_name, v_account.phone,
          (SELECT m.role FROM public.store_members m WHERE m.store_id = p_store_id AND m.user_id = v_uid),
          true, app.now_ms())
  ON CONFLICT (store_id, id) DO UPDATE
    SET name = EXCLUDED.name, phone = coalesce(EXCLUDED.phone, s.phone), updated_at = EXCLUDED.updated_at
    WHERE app.usable_staff_name(s.name) IS NULL
  RETURNING * INTO v_written;
  RETURN jsonb_build_object('success', true, 'written', v_written.id IS NOT NULL,
                            'name', coalesce(v_written.name, (SELECT s.name FROM public.staff_members s
                                                               WHERE s.store_id = p_store_id AND s.id = v_uid)));
END $$;
GRANT EXECUTE ON FUNCTION ensure_my_staff_record_v1(uuid,text) TO authenticated;

CREATE OR REPLACE FUNCTION app.stamp_by_user() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT app.is_server_write() THEN
    NEW.by_user := app.uid();
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS staff_perm_logs_by_user ON public.staff_perm_logs;
CREATE TRIGGER staff_perm_logs_by_user BEFORE INSERT ON public.staff_perm_logs
  FOR EACH ROW EXECUTE FUNCTION app.stamp_by_user();

DROP POLICY IF EXISTS finance_categories_mgr_delete ON public.finance_categories;
CREATE POLICY finance_categories_mgr_delete ON public.finance_categories FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS finance_categories_mgr_insert ON public.finance_categories;
CREATE POLICY finance_categories_mgr_insert ON public.finance_categories FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS finance_categories_mgr_update ON public.finance_categories;
CREATE POLICY finance_categories_mgr_update ON public.finance_categories FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS finance_categories_read ON public.finance_categories;
CREATE POLICY finance_categories_read ON public.finance_categories FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS staff_members_read ON public.staff_members;
CREATE POLICY staff_members_read ON public.staff_members FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS staff_profiles_mgr_delete ON public.staff_profiles;
CREATE POLICY staff_profiles_mgr_delete ON public.staff_profiles FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS staff_profiles_mgr_insert ON public.staff_profiles;
CREATE POLICY staff_profiles_mgr_insert ON public.staff_profiles FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS staff_profiles_mgr_update ON public.staff_profiles;
CREATE POLICY staff_profiles_mgr_update ON public.staff_profiles FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS staff_shifts_read ON public.staff_shifts;
CREATE POLICY staff_shifts_read ON public.staff_shifts FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS store_roles_mgr_delete ON public.store_roles;
CREATE POLICY store_roles_mgr_delete ON public.store_roles FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_roles_mgr_insert ON public.store_roles;
CREATE POLICY store_roles_mgr_insert ON public.store_roles FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_roles_mgr_update ON public.store_roles;
CREATE POLICY store_roles_mgr_update ON public.store_roles FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_roles_read ON public.store_roles;
CREATE POLICY store_roles_read ON public.store_roles FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS store_shift_configs_mgr_delete ON public.store_shift_configs;
CREATE POLICY store_shift_configs_mgr_delete ON public.store_shift_configs FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_shift_configs_mgr_insert ON public.store_shift_configs;
CREATE POLICY store_shift_configs_mgr_insert ON public.store_shift_configs FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_shift_configs_mgr_update ON public.store_shift_configs;
CREATE POLICY store_shift_configs_mgr_update ON public.store_shift_configs FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_shift_configs_read ON public.store_shift_configs;
CREATE POLICY store_shift_configs_read ON public.store_shift_configs FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

-- The first reader of a store without shifts seeds the default ones (the lookup runs with the
-- owner's rights: a policy may not read its own table).
CREATE OR REPLACE FUNCTION app.store_has_shift_configs(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.store_shift_configs c WHERE c.store_id = p_store AND c.is_active)
$$;
GRANT EXECUTE ON FUNCTION app.store_has_shift_configs(uuid) TO authenticated;

DROP POLICY IF EXISTS store_shift_configs_first_seed ON public.store_shift_configs;
CREATE POLICY store_shift_configs_first_seed ON public.store_shift_configs FOR INSERT TO authenticated
WITH CHECK (
  store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
  AND NOT app.store_has_shift_configs(store_id)
);

DROP POLICY IF EXISTS staff_profiles_read ON public.staff_profiles;
CREATE POLICY staff_profiles_read ON public.staff_profiles FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS staff_members_write ON public.staff_members;
CREATE POLICY staff_members_write ON public.staff_members FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS staff_members_update ON public.staff_members;
CREATE POLICY staff_members_update ON public.staff_members FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS staff_members_delete ON public.staff_members;
CREATE POLICY staff_members_delete ON public.staff_members FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS staff_perm_logs_insert ON public.staff_perm_logs;
CREATE POLICY staff_perm_logs_insert ON public.staff_perm_logs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager())
            AND (target_user IS NULL OR EXISTS (SELECT 1 FROM public.store_members m
                                                WHERE m.store_id = staff_perm_logs.store_id
                                                  AND m.user_id::text = staff_perm_logs.target_user)));

DROP POLICY IF EXISTS staff_perm_logs_read ON public.staff_perm_logs;
CREATE POLICY staff_perm_logs_read ON public.staff_perm_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

-- Own rows for clock-in and clock-out; the finer column rules belong to attendance.
DROP POLICY IF EXISTS staff_shifts_insert ON public.staff_shifts;
CREATE POLICY staff_shifts_insert ON public.staff_shifts FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND user_id = (SELECT app.uid()));

DROP POLICY IF EXISTS staff_shifts_delete ON public.staff_shifts;
CREATE POLICY staff_shifts_delete ON public.staff_shifts FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

-- A wage is a manager's decision, like the role: a member's own upsert keeps the old one.
CREATE OR REPLACE FUNCTION app.staff_members_own_wage() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT (app.is_server_write() OR app.is_manager(NEW.store_id)) THEN
    NEW.hourly_rate := NULL;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS staff_members_own_wage ON public.staff_members;
CREATE TRIGGER staff_members_own_wage BEFORE INSERT ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.staff_members_own_wage();

DROP TRIGGER IF EXISTS staff_members_wage_guard ON public.staff_members;
CREATE TRIGGER staff_members_wage_guard BEFORE UPDATE ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'manager', 'hourly_rate');

-- The name rule's placeholders are no names: the device replaces them by the phone's digits.
CREATE OR REPLACE FUNCTION app.usable_staff_name(p text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN app.trim_ws(coalesce(p, '')) IN ('', 'Nhân viên', 'Nhân viên mới') THEN NULL
              ELSE app.trim_ws(p) END
$$;

-- The directory's wage: the salary configuration first.
CREATE OR REPLACE FUNCTION public.get_store_staff_directory_v4(p_store_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_owner uuid;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  SELECT s.owner_user_id INTO v_owner FROM public.stores s WHERE s.id = p_store_id;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'user_id', p.user_id,
             'name', coalesce(app.usable_staff_name(sm.name), app.usable_staff_name(a.display_name), ''),
             'phone', coalesce(nullif(app.trim_ws(sm.phone), ''), a.phone, ''),
             'role', p.role,
             'is_owner', p.is_owner OR p.user_id = v_owner,
             'hourly_rate', coalesce(sc.hourly_rate, sp.hourly_rate, sm.hourly_rate, 0),
             'is_clocked_in', EXISTS (SELECT 1 FROM public.staff_shifts sh
                                      WHERE sh.store_id = p_store_id AND sh.user_id = p.user_id
                                        AND sh.clock_out IS NULL),
             'shift_config_id', p.shift_config_id)
           ORDER BY p.user_id = v_owner DESC, p.created_at, p.user_id)
    FROM (
      SELECT m.user_id, m.role, m.is_owner, m.shift_config_id, m.created_at
      FROM public.store_members m WHERE m.store_id = p_store_id
      UNION ALL
      SELECT v_owner, 'owner', true, NULL, '-infinity'::timestamptz
      WHERE v_owner IS NOT NULL
        AND NOT EXISTS (SELECT 1 FROM public.store_members m
                        WHERE m.store_id = p_store_id AND m.user_id = v_owner)
    ) p
    JOIN public.user_accounts a ON a.id = p.user_id
    LEFT JOIN public.staff_members sm ON sm.store_id = p_store_id AND sm.id = p.user_id
    LEFT JOIN public.staff_profiles sp ON sp.store_id = p_store_id AND sp.user_id = p.user_id
    LEFT JOIN public.staff_salary_configs sc ON sc.store_id = p_store_id AND sc.user_id = p.user_id
  ), '[]'::jsonb);
END $$;
GRANT EXECUTE ON FUNCTION get_store_staff_directory_v4(uuid) TO authenticated;

-- Why a manager may not touch this membership (or give it this role), or NULL when they may.
-- The decision itself is app.store_member_editable, the rule of direct edits too; this only
-- words the refusal. A role whose canonical key is "owner" gets no words: the device shows its
-- own text for that.
CREATE OR REPLACE FUNCTION app_private.member_edit_refusal(p_store uuid, p_member public.store_members, p_role text)
RETURNS jsonb
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_member.is_owner OR EXISTS (SELECT 1 FROM public.stores s
                                  WHERE s.id = p_store AND s.owner_user_id = p_member.user_id) THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'TARGET_OWNER',
                              'message', 'Không thể thay đổi quyền của Chủ quán.');
  END IF;
  IF p_role IS NOT NULL AND app.canonical_role(p_role) = 'owner' THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'OWNER_ROLE');
  END IF;
  IF NOT app.store_member_editable(p_store, p_member.user_id, p_member.is_owner, p_member.role)
     OR (p_role IS NOT NULL
         AND NOT app.store_member_editable(p_store, p_member.user_id, p_member.is_owner, p_role)) THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'MANAGER_ONLY_OWNER',
                              'message', 'Chỉ Chủ quán mới được đặt hoặc thay đổi vai trò Quản lý.');
  END IF;
  RETURN NULL;
END $$;

-- Locks the membership a manager is about to change; the refusal to answer, or NULL.
CREATE OR REPLACE FUNCTION app_private.lock_member_for_edit(p_store uuid, p_staff uuid, p_role text, p_forbidden text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_member public.store_members;
BEGIN
  IF NOT app.is_manager(p_store) OR p_store IS DISTINCT FROM app.store_id() THEN
    RETURN app_private.fail('FORBIDDEN', p_forbidden);
  END IF;
  SELECT * INTO v_member FROM public.store_members
  WHERE store_id = p_store AND user_id = p_staff FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_MEMBER', 'Nhân viên không còn thuộc quán.');
  END IF;
  RETURN app_private.member_edit_refusal(p_store, v_member, p_role);
END $$;

CREATE OR REPLACE FUNCTION public.admin_update_staff_role_v4(p_store_id uuid, p_staff_id uuid, p_new_role text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_role text := app.trim_ws(coalesce(p_new_role, ''));
  v_refusal jsonb;
BEGIN
  IF v_role = '' THEN
    RETURN app_private.fail('BAD_ROLE', 'Vai trò không được để trống.');
  END IF;
  v_refusal := app_private.lock_member_for_edit(p_store_id, p_staff_id, v_role,
                                                'Bạn không có quyền đổi vai trò nhân viên.');
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  UPDATE public.store_members SET role = v_role WHERE store_id = p_store_id AND user_id = p_staff_id;
  UPDATE public.staff_members SET role = v_role, updated_at = app.now_ms()
  WHERE store_id = p_store_id AND id = p_staff_id;
  RETURN jsonb_build_object('success', true, 'message', 'Đã cập nhật vai trò nhân viên.');
END $$;
GRANT EXECUTE ON FUNCTION admin_update_staff_role_v4(uuid,uuid,text) TO authenticated;

CREATE OR REPLACE FUNCTION public.admin_revoke_staff_membership_v4(p_store_id uuid, p_staff_id uuid)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_refusal jsonb;
BEGIN
  IF p_staff_id = app.uid() THEN
    RETURN app_private.fail('SELF', 'Không thể tự thu hồi quyền của chính mình.');
  END IF;
  v_refusal := app_private.lock_member_for_edit(p_store_id, p_staff_id, NULL,
                                                'Bạn không có quyền thu hồi nhân viên.');
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  -- The deletion is what the member's device hears (store_members_changes_<store>_<user>).
  DELETE FROM public.store_members WHERE store_id = p_store_id AND user_id = p_staff_id;
  UPDATE public.staff_shifts SET clock_out = now()
  WHERE store_id = p_store_id AND user_id = p_staff_id AND clock_out IS NULL;
  UPDATE public.staff_members SET is_active = false, updated_at = app.now_ms()
  WHERE store_id = p_store_id AND id = p_staff_id;
  RETURN jsonb_build_object('success', true, 'message', 'Đã thu hồi quyền nhân viên.');
END $$;
GRANT EXECUTE ON FUNCTION admin_revoke_staff_membership_v4(uuid,uuid) TO authenticated;

-- The sixteen action keys in catalogue order.
CREATE OR REPLACE FUNCTION app.all_action_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['pos.cancel_bill', 'pos.apply_discount', 'pos.edit_price', 'pos.view_history',
               'pos.checkout', 'ban.manage_structure', 'kho.edit_quantity', 'kho.delete_item',
               'finance.view_all', 'report.view', 'tinhluong.view_all', 'tinhluong.manage_config',
               'tinhluong.approve_payroll', 'tinhluong.srm_settings', 'tinhluong.srm_review',
               'printer.manage_server']
$$;

CREATE OR REPLACE FUNCTION app.builtin_actions(p_canonical text) RETURNS text[]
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
CREATE OR REPLACE FUNCTION app.add_keys(p_set text[], p_keys text[]) RETURNS text[]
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

CREATE OR REPLACE FUNCTION app.remove_keys(p_set text[], p_keys text[]) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(array_agg(k ORDER BY i), '{}')
  FROM unnest(coalesce(p_set, '{}')) WITH ORDINALITY u(k, i)
  WHERE NOT k = ANY (coalesce(p_keys, '{}'))
$$;

-- A stored action list: a JSON array text; only the sixteen keys, each once, first seen first.
CREATE OR REPLACE FUNCTION app.parse_action_permissions(p text) RETURNS text[]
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
CREATE OR REPLACE FUNCTION app.role_setting_keys(p_role text, p_names text[]) RETURNS text[]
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
CREATE OR REPLACE FUNCTION app.derive_action_perms(p_modules text[], p_role text) RETURNS text[]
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
CREATE OR REPLACE FUNCTION app.role_modules(p_store uuid, p_role text, p_user uuid) RETURNS text[]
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

-- The first stored action list of the role along its suffixes ("action_perms_" or
-- "action_perms_deny_" + suffix); NULL when none is stored.
CREATE OR REPLACE FUNCTION app_private.stored_action_list(p_store uuid, p_prefix text, p_suffixes text[]) RETURNS text[]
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

CREATE OR REPLACE FUNCTION app.effective_action_permissions(p_store uuid, p_user uuid) RETURNS text[]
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
CREATE OR REPLACE FUNCTION app.member_can(p_action_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(app.is_member()
    AND p_action_key = ANY (app.effective_action_permissions(app.store_id(), app.uid())), false)
$$;
GRANT EXECUTE ON FUNCTION app.member_can(text) TO authenticated;

CREATE OR REPLACE FUNCTION app_auth.record_store_token(p_user uuid, p_store uuid) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  INSERT INTO app_private.store_token_issues AS t (user_id, store_id) VALUES (p_user, p_store)
  ON CONFLICT (user_id, store_id) DO UPDATE SET last_issued_at = now()
$$;
GRANT EXECUTE ON FUNCTION app_auth.record_store_token(uuid,uuid) TO authenticator;

CREATE OR REPLACE FUNCTION app_private.staff_fail(p_code text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$ SELECT jsonb_build_object('ok', false, 'error', p_code) $$;

CREATE OR REPLACE FUNCTION app_private.as_uuid(p text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN p::uuid;
EXCEPTION WHEN others THEN
  RETURN NULL;
END $$;

-- The checks both changes share, the input's own check (p_bad_input: its code, or NULL when the
-- input is fine) and the hourly limit; NULL when the owner may change this member's account now.
-- The account is shared by every store it works in, so a member of a store with another owner
-- is refused: this owner would change what that store sees too.
CREATE OR REPLACE FUNCTION app_private.staff_account_refusal(p_store uuid, p_user uuid, p_bad_input text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_uid uuid := app.uid();
BEGIN
  IF v_uid IS NULL OR p_store IS NULL OR NOT app.is_member(p_store) THEN
    RETURN app_private.staff_fail('FORBIDDEN');
  END IF;
  IF NOT app.is_owner(p_store) THEN
    RETURN app_private.staff_fail('OWNER_ONLY');
  END IF;
  IF p_user = v_uid THEN
    RETURN app_private.staff_fail('SELF');
  END IF;
  IF EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
     OR EXISTS (SELECT 1 FROM public.store_members m
                WHERE m.store_id = p_store AND m.user_id = p_user AND m.is_owner) THEN
    RETURN app_private.staff_fail('TARGET_OWNER');
  END IF;
  IF p_user IS NULL OR NOT EXISTS (SELECT 1 FROM public.store_members m
                                   WHERE m.store_id = p_store AND m.user_id = p_user) THEN
    RETURN app_private.staff_fail('NOT_MEMBER');
  END IF;
  IF EXISTS (SELECT 1 FROM public.store_members m JOIN public.stores s ON s.id = m.store_id
             WHERE m.user_id = p_user AND s.owner_user_id <> v_uid)
     OR EXISTS (SELECT 1 FROM public.stores s WHERE s.owner_user_id = p_user) THEN
    RETURN app_private.staff_fail('OTHER_STORES');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM app_private.store_token_issues t
                 WHERE t.user_id = p_user AND t.store_id = p_store) THEN
    RETURN app_private.staff_fail('NOT_ACTIVE');
  END IF;
  IF p_bad_input IS NOT NULL THEN
    RETURN app_private.staff_fail(p_bad_input);
  END IF;
  -- Only changes about to be made count towards the limit.
  IF NOT app.hit_rate('staff_pw', v_uid::text, 10, interval '1 hour') THEN
    RETURN app_private.staff_fail('TOO_MANY');
  END IF;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION public.store_staff_set_name_v1(p_store text, p_user text, p_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app_private.as_uuid(p_user);
  v_name text := app.trim_ws(coalesce(p_name, ''));
  v_refusal jsonb := app_private.staff_account_refusal(app_private.as_uuid(p_store), v_user,
    CASE WHEN char_length(v_name) NOT BETWEEN 2 AND 50 THEN 'BAD_NAME' END);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  -- The name is the account's: every store of this owner shows it.
  UPDATE public.user_accounts SET display_name = v_name WHERE id = v_user;
  UPDATE public.store_members SET display_name = v_name WHERE user_id = v_user;
  UPDATE public.staff_members SET name = v_name, updated_at = app.now_ms() WHERE id = v_user;
  RETURN jsonb_build_object('ok', true);
END $$;
GRANT EXECUTE ON FUNCTION store_staff_set_name_v1(text,text,text) TO authenticated;

CREATE OR REPLACE FUNCTION public.store_staff_set_password_v1(p_store text, p_user text, p_new_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app_private.as_uuid(p_user);
  v_password text := app.trim_ws(coalesce(p_new_password, ''));
  -- bcrypt reads at most 72 bytes: a longer text would accept any password sharing them.
  v_refusal jsonb := app_private.staff_account_refusal(app_private.as_uuid(p_store), v_user,
    CASE WHEN char_length(v_password) NOT BETWEEN 8 AND 72 OR octet_length(v_password) > 72
         THEN 'BAD_PASSWORD' END);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  INSERT INTO app_private.user_credentials AS c (user_id, password_hash, password_changed_at)
  VALUES (v_user, app_private.hash_secret(v_password), now())
  ON CONFLICT (user_id) DO UPDATE SET
    password_hash = EXCLUDED.password_hash, temp_password_hash = NULL, temp_password_expires_at = NULL,
    must_change_password = false, password_changed_at = now();
  -- Devices still signed in with the old password must sign in again.
  UPDATE app_private.refresh_tokens SET revoked_at = now() WHERE user_id = v_user AND revoked_at IS NULL;
  RETURN jsonb_build_object('ok', true);
END $$;
GRANT EXECUTE ON FUNCTION store_staff_set_password_v1(text,text,text) TO authenticated;
