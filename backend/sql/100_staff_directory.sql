-- The staff directory and the manager's role change and removal of a member.
SET LOCAL ROLE backend_owner;

-- The directory's fallback on the device reads a wage from the staff row.
ALTER TABLE public.staff_members ADD COLUMN hourly_rate numeric;

-- A wage is a manager's decision, like the role: a member's own upsert keeps the old one.
CREATE FUNCTION app.staff_members_own_wage() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT (app.is_server_write() OR app.is_manager(NEW.store_id)) THEN
    NEW.hourly_rate := NULL;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER staff_members_own_wage BEFORE INSERT ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.staff_members_own_wage();
CREATE TRIGGER staff_members_wage_guard BEFORE UPDATE ON public.staff_members
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'manager', 'hourly_rate');

-- The device logs a new role's first permissions as "system"; a uuid column refused that text
-- before the author stamp could replace it, and the audit row was lost.
ALTER TABLE public.staff_perm_logs ALTER COLUMN by_user TYPE text USING by_user::text;

-- The name rule's placeholders are no names: the device replaces them by the phone's digits.
CREATE FUNCTION app.usable_staff_name(p text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN app.trim_ws(coalesce(p, '')) IN ('', 'Nhân viên', 'Nhân viên mới') THEN NULL
              ELSE app.trim_ws(p) END
$$;

CREATE FUNCTION app.now_ms() RETURNS bigint
LANGUAGE sql STABLE AS $$ SELECT (extract(epoch FROM now()) * 1000)::bigint $$;

-- Every membership of the store and the owner (also without a membership row), owner first.
CREATE FUNCTION public.get_store_staff_directory_v4(p_store_id uuid) RETURNS jsonb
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
             'hourly_rate', coalesce(sp.hourly_rate, sm.hourly_rate, 0),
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
  ), '[]'::jsonb);
END $$;

-- Why a manager may not touch this membership (or give it this role), or NULL when they may.
-- The decision itself is app.store_member_editable, the rule of direct edits too; this only
-- words the refusal. A role whose canonical key is "owner" gets no words: the device shows its
-- own text for that.
CREATE FUNCTION app_private.member_edit_refusal(p_store uuid, p_member public.store_members, p_role text)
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
CREATE FUNCTION app_private.lock_member_for_edit(p_store uuid, p_staff uuid, p_role text, p_forbidden text)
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

CREATE FUNCTION public.admin_update_staff_role_v4(p_store_id uuid, p_staff_id uuid, p_new_role text)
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

CREATE FUNCTION public.admin_revoke_staff_membership_v4(p_store_id uuid, p_staff_id uuid)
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

GRANT EXECUTE ON FUNCTION public.get_store_staff_directory_v4(uuid),
  public.admin_update_staff_role_v4(uuid, uuid, text),
  public.admin_revoke_staff_membership_v4(uuid, uuid) TO authenticated;
