-- Attendance, shift templates and assignments, store shift configurations and the roster.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- The caller's name as the staff directory shows it: the store's staff row, else the account.
CREATE OR REPLACE FUNCTION app.caller_name(p_store uuid DEFAULT app.store_id()) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(
    (SELECT app.usable_staff_name(sm.name) FROM public.staff_members sm
      WHERE sm.store_id = p_store AND sm.id = app.uid()),
    (SELECT app.usable_staff_name(a.display_name) FROM public.user_accounts a WHERE a.id = app.uid()),
    (SELECT a.phone FROM public.user_accounts a WHERE a.id = app.uid()),
    'Quản lý')
$$;
GRANT EXECUTE ON FUNCTION app.caller_name(uuid) TO authenticated;

-- A member (or a store owner) of the store, for a reassignment.
CREATE OR REPLACE FUNCTION app.is_store_person(p_store uuid, p_user uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
$$;
GRANT EXECUTE ON FUNCTION app.is_store_person(uuid,uuid) TO authenticated;

-- A new shift starts at the server's now with every flag at its default, whatever the device
-- sent; only its id (the device's own, for an exactly-once clock-in) and its facts are kept.
CREATE OR REPLACE FUNCTION app.staff_shifts_insert_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF app.trim_ws(coalesce(NEW.photo_url, '')) = '' THEN
    RAISE EXCEPTION 'a shift needs its clock-in photo' USING ERRCODE = '23514';
  END IF;
  NEW.clock_in := now();
  NEW.clock_out := NULL;
  NEW.is_ot_approved := false;
  NEW.ot_reason := NULL;
  NEW.ot_approved_by := NULL;
  NEW.is_forgot_clockout := false;
  NEW.is_manager_overridden := false;
  NEW.override_reason := NULL;
  NEW.override_by := NULL;
  NEW.is_late := false;
  NEW.late_minutes := 0;
  NEW.assignment_id := NULL;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS staff_shifts_insert_guard ON public.staff_shifts;
CREATE TRIGGER staff_shifts_insert_guard BEFORE INSERT ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_insert_guard();

-- The shift's end and the rest of its record stay as the attendance rules keep them; a payroll
-- approver who is no manager changes only the decision columns, stamped with their own name.
CREATE OR REPLACE FUNCTION app.staff_shifts_update_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_manager boolean;
  v_decision boolean;
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.clock_in IS DISTINCT FROM OLD.clock_in THEN
    RAISE EXCEPTION 'a shift keeps its clock-in' USING ERRCODE = '42501';
  END IF;
  IF OLD.clock_out IS NOT NULL AND NEW.clock_out IS DISTINCT FROM OLD.clock_out THEN
    RAISE EXCEPTION 'a closed shift keeps its clock-out' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM OLD.store_id THEN
    RAISE EXCEPTION 'a shift stays in its store' USING ERRCODE = '42501';
  END IF;
  v_manager := app.is_manager(OLD.store_id);
  v_decision := (NEW.is_ot_approved, NEW.ot_reason, NEW.ot_approved_by, NEW.is_manager_overridden, NEW.override_reason,
                 NEW.override_by)
                IS DISTINCT FROM
                (OLD.is_ot_approved, OLD.ot_reason, OLD.ot_approved_by, OLD.is_manager_overridden, OLD.override_reason,
                 OLD.override_by);

  IF NOT v_manager AND v_decision AND app.payroll_decides_shifts(OLD.store_id) THEN
    -- An override also clears the forgotten clock-out mark; nothing else moves.
    IF (NEW.user_id, NEW.clock_out, NEW.note, NEW.source, NEW.latitude, NEW.longitude, NEW.address, NEW.is_late,
        NEW.late_minutes, NEW.assignment_id)
       IS DISTINCT FROM
       (OLD.user_id, OLD.clock_out, OLD.note, OLD.source, OLD.latitude, OLD.longitude, OLD.address, OLD.is_late,
        OLD.late_minutes, OLD.assignment_id)
       OR (NEW.is_forgot_clockout IS DISTINCT FROM OLD.is_forgot_clockout
           AND NOT (NOT NEW.is_forgot_clockout AND NEW.is_manager_overridden)) THEN
      RAISE EXCEPTION 'column of staff_shifts is a manager''s' USING ERRCODE = '42501';
    END IF;
    v_manager := true;  -- stamped below as a manager's decision
  ELSIF NOT v_manager THEN
    -- The approver's policy opens others' shifts too; only the decision columns are theirs.
    IF OLD.user_id IS DISTINCT FROM app.uid() THEN
      RAISE EXCEPTION 'column of staff_shifts is a manager''s' USING ERRCODE = '42501';
    END IF;
    IF NEW.is_forgot_clockout IS DISTINCT FROM OLD.is_forgot_clockout
       AND NOT (NEW.is_forgot_clockout AND OLD.clock_out IS NULL AND NEW.clock_out IS NOT NULL) THEN
      RAISE EXCEPTION 'only a close marks a forgotten clock-out' USING ERRCODE = '42501';
    END IF;
    IF (NEW.is_late, NEW.late_minutes, NEW.assignment_id)
       IS DISTINCT FROM (OLD.is_late, OLD.late_minutes, OLD.assignment_id)
       AND (OLD.clock_out IS NOT NULL OR OLD.is_late OR OLD.late_minutes <> 0 OR OLD.assignment_id IS NOT NULL) THEN
      RAISE EXCEPTION 'late marks are written once, while the shift is open' USING ERRCODE = '42501';
    END IF;
    IF (NEW.user_id, NEW.source, NEW.latitude, NEW.longitude, NEW.address) IS DISTINCT FROM
       (OLD.user_id, OLD.source, OLD.latitude, OLD.longitude, OLD.address) OR v_decision THEN
      RAISE EXCEPTION 'column of staff_shifts is a manager''s' USING ERRCODE = '42501';
    END IF;
  ELSE
    IF NEW.user_id IS DISTINCT FROM OLD.user_id AND NOT app.is_store_person(OLD.store_id, NEW.user_id) THEN
      RAISE EXCEPTION 'a shift goes only to a member of its store' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF v_manager THEN
    IF NEW.is_ot_approved AND (NOT OLD.is_ot_approved OR NEW.ot_reason IS DISTINCT FROM OLD.ot_reason
                               OR NEW.ot_approved_by IS DISTINCT FROM OLD.ot_approved_by) THEN
      NEW.ot_approved_by := app.caller_name(OLD.store_id);
    END IF;
    IF NEW.is_manager_overridden AND (NOT OLD.is_manager_overridden
                                      OR NEW.override_reason IS DISTINCT FROM OLD.override_reason
                                      OR NEW.override_by IS DISTINCT FROM OLD.override_by) THEN
      NEW.override_by := app.caller_name(OLD.store_id);
    END IF;
  END IF;

  IF OLD.clock_out IS NULL AND NEW.clock_out IS NOT NULL THEN
    NEW.clock_out := CASE WHEN NEW.is_forgot_clockout AND NOT OLD.is_forgot_clockout
                          THEN least(OLD.clock_in + interval '8 hours', now())
                          ELSE now() END;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS staff_shifts_update_guard ON public.staff_shifts;
CREATE TRIGGER staff_shifts_update_guard BEFORE UPDATE ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_update_guard();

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

DROP TRIGGER IF EXISTS app_logs_audit_author ON public.app_logs;
CREATE TRIGGER app_logs_audit_author BEFORE INSERT ON public.app_logs
  FOR EACH ROW EXECUTE FUNCTION app.app_logs_audit_author();

GRANT SELECT, INSERT, UPDATE, DELETE ON public.shift_templates TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.shift_assignments TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.staff_salary_configs TO authenticated;

DROP POLICY IF EXISTS shift_assignments_mgr_delete ON public.shift_assignments;
CREATE POLICY shift_assignments_mgr_delete ON public.shift_assignments FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_assignments_mgr_insert ON public.shift_assignments;
CREATE POLICY shift_assignments_mgr_insert ON public.shift_assignments FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_assignments_mgr_update ON public.shift_assignments;
CREATE POLICY shift_assignments_mgr_update ON public.shift_assignments FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_assignments_read ON public.shift_assignments;
CREATE POLICY shift_assignments_read ON public.shift_assignments FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS shift_templates_mgr_delete ON public.shift_templates;
CREATE POLICY shift_templates_mgr_delete ON public.shift_templates FOR DELETE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_templates_mgr_insert ON public.shift_templates;
CREATE POLICY shift_templates_mgr_insert ON public.shift_templates FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_templates_mgr_update ON public.shift_templates;
CREATE POLICY shift_templates_mgr_update ON public.shift_templates FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS shift_templates_read ON public.shift_templates;
CREATE POLICY shift_templates_read ON public.shift_templates FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS staff_salary_configs_read ON public.staff_salary_configs;
CREATE POLICY staff_salary_configs_read ON public.staff_salary_configs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())
            OR (SELECT app.member_can('tinhluong.view_all'))
            OR (SELECT app.member_can('tinhluong.approve_payroll'))
            OR (SELECT app.member_can('tinhluong.manage_config'))));

DROP POLICY IF EXISTS staff_salary_configs_insert ON public.staff_salary_configs;
CREATE POLICY staff_salary_configs_insert ON public.staff_salary_configs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))));

DROP POLICY IF EXISTS staff_salary_configs_update ON public.staff_salary_configs;
CREATE POLICY staff_salary_configs_update ON public.staff_salary_configs FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))));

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

-- A coordinate or radius as the device types and reads it: trimmed, "," read as "."; none when
-- it is no finite number.
CREATE OR REPLACE FUNCTION app_private.setting_number(p text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_text text := app.trim_ws(replace(coalesce(p, ''), ',', '.'));
  v double precision;
BEGIN
  IF v_text !~ '^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?$' THEN
    RETURN NULL;
  END IF;
  BEGIN
    v := v_text::double precision;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
  RETURN v;
END $$;

CREATE OR REPLACE FUNCTION app.is_finite(p double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p IS NOT NULL AND p NOT IN ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8)
$$;
GRANT EXECUTE ON FUNCTION app.is_finite(double precision) TO authenticated;

-- Great-circle distance in metres, haversine on a sphere of 6,378,137 m, as the device measures.
CREATE OR REPLACE FUNCTION app.distance_metres(p_lat1 double precision, p_lng1 double precision,
                                            p_lat2 double precision, p_lng2 double precision)
RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$
  SELECT 2 * 6378137.0 * atan2(sqrt(a), sqrt(1 - a))
  FROM (SELECT sin(radians(p_lat2 - p_lat1) / 2) ^ 2
               + cos(radians(p_lat1)) * cos(radians(p_lat2)) * sin(radians(p_lng2 - p_lng1) / 2) ^ 2 AS a) x
$$;
GRANT EXECUTE ON FUNCTION app.distance_metres(double precision,double precision,double precision,double precision) TO authenticated;

-- The token's store's attendance point and radius from its settings, for its members only, read
-- as the report reads them: a latitude within ±90, a longitude within ±180, a positive radius
-- (200 m otherwise).
CREATE OR REPLACE FUNCTION app.attendance_point(OUT lat double precision, OUT lng double precision,
                                     OUT radius double precision)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE WHEN abs(v.lat) <= 90 THEN v.lat END,
         CASE WHEN abs(v.lng) <= 180 THEN v.lng END,
         CASE WHEN v.radius > 0 THEN v.radius ELSE 200 END
  FROM (SELECT
          (SELECT app_private.setting_number(s.value) FROM public.app_settings s
            WHERE s.store_id = app.store_id() AND s.key = 'attendance_latitude') AS lat,
          (SELECT app_private.setting_number(s.value) FROM public.app_settings s
            WHERE s.store_id = app.store_id() AND s.key = 'attendance_longitude') AS lng,
          (SELECT app_private.setting_number(s.value) FROM public.app_settings s
            WHERE s.store_id = app.store_id() AND s.key = 'attendance_radius') AS radius) v
  WHERE app.is_member()
$$;
GRANT EXECUTE ON FUNCTION app.attendance_point() TO authenticated;

-- Every shift of the token's store for its members; the own shifts and a manager's view keep
-- the selfie, position and Drive file, the others' are empty. The barrier keeps a caller's
-- filters from seeing rows before the store check has dropped them. The caller and the shop's
-- point are worked out once per read in a materialized CTE: a plain subquery is folded into the
-- outer query, and every CASE of every shift then called the membership and role functions again
-- (a month of a shop's shifts ran past the statement timeout). A shift is off location when its
-- distance in whole metres (halves away from zero) passes the radius, as its row's badge and the
-- clock-in question judge it: 200.4 m from a 200 m radius is at the shop.
CREATE OR REPLACE VIEW public.staff_shift_roster WITH (security_barrier = true) AS
WITH c AS MATERIALIZED (
  SELECT app.uid() AS me, app.store_id() AS store, app.is_manager() AS sees_all, app.is_member() AS member,
         p.lat, p.lng, p.radius
  FROM (SELECT 1) one LEFT JOIN app.attendance_point() p ON true
)
SELECT s.id, s.user_id, s.store_id, s.clock_in, s.clock_out, s.source, s.note,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.photo_url END AS photo_url,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.latitude END AS latitude,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.longitude END AS longitude,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.address END AS address,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.drive_file_id END AS drive_file_id,
       s.is_ot_approved, s.ot_reason, s.ot_approved_by, s.is_forgot_clockout, s.is_manager_overridden,
       s.override_reason, s.override_by, s.is_late, s.late_minutes, s.assignment_id,
       app.is_finite(s.latitude) AND app.is_finite(s.longitude) AS has_location,
       coalesce(app.is_finite(s.latitude) AND app.is_finite(s.longitude)
                AND c.lat IS NOT NULL AND c.lng IS NOT NULL
                AND round(app.distance_metres(s.latitude, s.longitude, c.lat, c.lng)::numeric) > c.radius, false)
         AS off_location
FROM c JOIN public.staff_shifts s ON s.store_id = c.store
WHERE c.member;

GRANT SELECT ON public.staff_shift_roster TO authenticated;

-- p_decision 'ot' approves the shift's overtime, 'override' confirms a forgotten clock-out
-- (which lifts its penalty). Managers and payroll approvers decide; the decision and its audit
-- row are written together. The row's approver and the audit row's author come from the token;
-- the names in the audit text are the ones the approver's screen showed.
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
GRANT EXECUTE ON FUNCTION decide_shift_v1(uuid,uuid,text,text,text,text) TO authenticated;

-- Runs after the shift guards have stamped the shown names.
CREATE OR REPLACE FUNCTION app.staff_shifts_stamp_decider() RETURNS trigger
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

DROP TRIGGER IF EXISTS staff_shifts_zz_stamp_decider ON public.staff_shifts;
CREATE TRIGGER staff_shifts_zz_stamp_decider BEFORE INSERT OR UPDATE ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_stamp_decider();
