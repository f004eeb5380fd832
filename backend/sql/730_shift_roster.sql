-- A co-worker's clock-in selfie and position are the attendance managers' to see. The table's
-- rows are the own ones or, for a manager, all; everyone reads who works when through the
-- roster, which keeps the personal columns of others empty and says instead whether a shift has
-- a position and whether it lies away from the shop. Overtime and forgotten clock-out decisions
-- on others' shifts, which payroll approvers make without reading those rows, go through
-- decide_shift_v1.
SET LOCAL ROLE backend_owner;

DROP POLICY staff_shifts_read ON public.staff_shifts;
CREATE POLICY staff_shifts_read ON public.staff_shifts FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

-- Location math ----------------------------------------------------------------------------

-- A coordinate or radius as the device types and reads it: trimmed, "," read as "."; none when
-- it is no finite number.
CREATE FUNCTION app_private.setting_number(p text) RETURNS double precision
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

CREATE FUNCTION app.is_finite(p double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p IS NOT NULL AND p NOT IN ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8)
$$;

-- Great-circle distance in metres, haversine on a sphere of 6,378,137 m, as the device measures.
CREATE FUNCTION app.distance_metres(p_lat1 double precision, p_lng1 double precision,
                                            p_lat2 double precision, p_lng2 double precision)
RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$
  SELECT 2 * 6378137.0 * atan2(sqrt(a), sqrt(1 - a))
  FROM (SELECT sin(radians(p_lat2 - p_lat1) / 2) ^ 2
               + cos(radians(p_lat1)) * cos(radians(p_lat2)) * sin(radians(p_lng2 - p_lng1) / 2) ^ 2 AS a) x
$$;

-- The token's store's attendance point and radius from its settings, for its members only, read
-- as the report reads them: a latitude within ±90, a longitude within ±180, a positive radius
-- (200 m otherwise).
CREATE FUNCTION app.attendance_point(OUT lat double precision, OUT lng double precision,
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

-- The roster ---------------------------------------------------------------------------------

-- Every shift of the token's store for its members; the own shifts and a manager's view keep
-- the selfie, position and Drive file, the others' are empty. The barrier keeps a caller's
-- filters from seeing rows before the store check has dropped them. The caller and the shop's
-- point are worked out once per read in a materialized CTE: a plain subquery is folded into the
-- outer query, and every CASE of every shift then called the membership and role functions again
-- (a month of a shop's shifts ran past the statement timeout).
CREATE VIEW public.staff_shift_roster WITH (security_barrier = true) AS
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
                AND app.distance_metres(s.latitude, s.longitude, c.lat, c.lng) > c.radius, false)
         AS off_location
FROM c JOIN public.staff_shifts s ON s.store_id = c.store
WHERE c.member;
GRANT EXECUTE ON FUNCTION app.is_finite(double precision),
  app.distance_metres(double precision, double precision, double precision, double precision),
  app.attendance_point() TO authenticated;
REVOKE ALL ON public.staff_shift_roster FROM PUBLIC;
GRANT SELECT ON public.staff_shift_roster TO authenticated;

-- Decisions on a shift -----------------------------------------------------------------------

-- p_decision 'ot' approves the shift's overtime, 'override' confirms a forgotten clock-out
-- (which lifts its penalty). Managers and payroll approvers decide; the decision and its audit
-- row are written together. The row's approver and the audit row's author come from the token;
-- the names in the audit text are the ones the approver's screen showed.
CREATE FUNCTION public.decide_shift_v1(p_store_id uuid, p_shift_id uuid, p_decision text, p_reason text DEFAULT NULL,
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
  v_by := app.caller_name(p_store_id);
  v_shown_by := coalesce(nullif(app.trim_ws(coalesce(p_approver_name, '')), ''), v_by);
  IF p_decision = 'ot' THEN
    UPDATE public.staff_shifts SET is_ot_approved = true, ot_reason = v_reason, ot_approved_by = v_by
    WHERE id = p_shift_id RETURNING * INTO v_shift;
    v_message := 'Duyệt Tăng Ca (OT) cho ' || v_staff;
    v_details := 'Lý do OT: ' || v_reason || ' | Người duyệt: ' || v_shown_by || ' | Shift ID: ' || p_shift_id;
  ELSE
    UPDATE public.staff_shifts SET is_manager_overridden = true, is_forgot_clockout = false,
                                   override_reason = v_reason, override_by = v_by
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
GRANT EXECUTE ON FUNCTION public.decide_shift_v1(uuid, uuid, text, text, text, text) TO authenticated;
