-- Decisions carry their decider: the user id from the token, in a column of its own beside the
-- shown name, written only by the server. A member below manager never decides their own shift,
-- and the cancellation and permission records are written only by the server functions that do
-- what they record (the role editor's own record by the people who edit roles).
SET LOCAL ROLE backend_owner;

ALTER TABLE public.staff_shifts
  ADD COLUMN ot_approved_by_id uuid,
  ADD COLUMN override_by_id uuid;

-- Runs after the shift guards have stamped the shown names.
CREATE FUNCTION app.staff_shifts_stamp_decider() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.ot_approved_by_id := NULL;
    NEW.override_by_id := NULL;
    RETURN NEW;
  END IF;
  IF (NEW.is_ot_approved, NEW.ot_reason, NEW.ot_approved_by, NEW.is_manager_overridden, NEW.override_reason, NEW.override_by)
     IS DISTINCT FROM
     (OLD.is_ot_approved, OLD.ot_reason, OLD.ot_approved_by, OLD.is_manager_overridden, OLD.override_reason, OLD.override_by)
     AND OLD.user_id = app.uid() AND NOT app.is_manager(OLD.store_id) THEN
    RAISE EXCEPTION 'OWN_SHIFT: Bạn không thể tự duyệt ca làm của chính mình.' USING ERRCODE = '42501';
  END IF;
  NEW.ot_approved_by_id := CASE WHEN NEW.ot_approved_by IS DISTINCT FROM OLD.ot_approved_by
                                     OR (NEW.is_ot_approved AND NOT OLD.is_ot_approved)
                                THEN app.uid() ELSE OLD.ot_approved_by_id END;
  NEW.override_by_id := CASE WHEN NEW.override_by IS DISTINCT FROM OLD.override_by
                                  OR (NEW.is_manager_overridden AND NOT OLD.is_manager_overridden)
                             THEN app.uid() ELSE OLD.override_by_id END;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.staff_shifts_stamp_decider() TO authenticated;
CREATE TRIGGER staff_shifts_zz_stamp_decider BEFORE INSERT OR UPDATE ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_stamp_decider();

CREATE OR REPLACE FUNCTION public.decide_shift_v1(p_store_id uuid, p_shift_id uuid, p_decision text, p_reason text DEFAULT NULL,
                                       p_approver_name text DEFAULT NULL, p_staff_name text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_shift public.staff_shifts;
  v_by text;
  v_reason text := coalesce(p_reason, '');
  v_shown_by text;
  v_staff text := coalesce(p_staff_name, '');
  v_message text;
  v_details text;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF NOT (app.is_manager(p_store_id) OR app.member_can('tinhluong.approve_payroll')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền duyệt ca làm.');
  END IF;
  IF p_decision IS NULL OR p_decision NOT IN ('ot', 'override') THEN
    RETURN app_private.fail('INVALID_DECISION', 'Loại điều chỉnh ca làm không hợp lệ.');
  END IF;
  IF length(v_reason) > 1000 OR length(v_staff) > 200 OR length(coalesce(p_approver_name, '')) > 200 THEN
    RETURN app_private.fail('TEXT_TOO_LONG', 'Lý do hoặc tên quá dài.');
  END IF;
  SELECT * INTO v_shift FROM public.staff_shifts WHERE id = p_shift_id AND store_id = p_store_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_FOUND', 'Không tìm thấy ca làm cần điều chỉnh.');
  END IF;
  IF v_shift.user_id = app.uid() AND NOT app.is_manager(p_store_id) THEN
    RETURN app_private.fail('OWN_SHIFT', 'Bạn không thể tự duyệt ca làm của chính mình.');
  END IF;
  v_by := app.caller_name(p_store_id);
  v_shown_by := coalesce(nullif(app.trim_ws(coalesce(p_approver_name, '')), ''), v_by);
  IF p_decision = 'ot' THEN
    UPDATE public.staff_shifts SET is_ot_approved = true, ot_reason = v_reason, ot_approved_by = v_by,
                                   ot_approved_by_id = app.uid()
    WHERE id = p_shift_id RETURNING * INTO v_shift;
    v_message := 'Duyệt Tăng Ca (OT) cho ' || v_staff;
    v_details := 'Lý do OT: ' || v_reason || ' | Người duyệt: ' || v_shown_by || ' | Shift ID: ' || p_shift_id;
  ELSE
    UPDATE public.staff_shifts SET is_manager_overridden = true, is_forgot_clockout = false,
                                   override_reason = v_reason, override_by = v_by,
                                   override_by_id = app.uid()
    WHERE id = p_shift_id RETURNING * INTO v_shift;
    v_message := 'Điều chỉnh ca làm cho ' || v_staff;
    v_details := 'Lý do điều chỉnh: ' || v_reason || ' | Người duyệt: ' || v_shown_by || ' | Shift ID: ' || p_shift_id;
  END IF;
  INSERT INTO public.app_logs (store_id, device_id, staff_name, level, tag, message, details)
  VALUES (p_store_id, 'POS_APP', v_by, 'INFO', 'STAFF_SHIFT_AUDIT', v_message, v_details);
  RETURN jsonb_build_object('success', true, 'shift', jsonb_build_object(
    'id', v_shift.id, 'is_ot_approved', v_shift.is_ot_approved, 'ot_reason', v_shift.ot_reason,
    'ot_approved_by', v_shift.ot_approved_by, 'is_forgot_clockout', v_shift.is_forgot_clockout,
    'is_manager_overridden', v_shift.is_manager_overridden, 'override_reason', v_shift.override_reason,
    'override_by', v_shift.override_by));
END $$;
REVOKE EXECUTE ON FUNCTION public.decide_shift_v1(uuid, uuid, text, text, text, text) FROM PUBLIC;

-- Cancellation records come only from the void, cancel and settle functions.
DROP POLICY void_audit_logs_insert ON public.void_audit_logs;
DROP POLICY ban_session_void_logs_insert ON public.ban_session_void_logs;
REVOKE INSERT ON public.void_audit_logs, public.ban_session_void_logs FROM authenticated;

-- Permission records are the role editor's, about the store's own people.
DROP POLICY staff_perm_logs_insert ON public.staff_perm_logs;
CREATE POLICY staff_perm_logs_insert ON public.staff_perm_logs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager())
            AND (target_user IS NULL OR EXISTS (SELECT 1 FROM public.store_members m
                                                WHERE m.store_id = staff_perm_logs.store_id
                                                  AND m.user_id::text = staff_perm_logs.target_user)));

-- The shift audit is the record of a decision, so only the decision function writes it.
CREATE OR REPLACE FUNCTION app.app_logs_audit_author() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.tag = 'STAFF_SHIFT_AUDIT' THEN
    RAISE EXCEPTION 'the shift audit is written by the shift decision' USING ERRCODE = '42501';
  END IF;
  IF NEW.tag = 'PAYROLL_STAFF_CONFIRM' THEN
    NEW.staff_name := app.caller_name(NEW.store_id);
  END IF;
  RETURN NEW;
END $$;

