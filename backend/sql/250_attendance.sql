-- Attendance: shift rows kept honest against member writes (server time, one close, late marks
-- once), the managers' corrections stamped with their names, the plan tables the late check
-- reads, and the salary configurations the shift pay reads.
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
REVOKE EXECUTE ON FUNCTION app.caller_name(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.caller_name(uuid) TO authenticated;

-- A member (or a store owner) of the store, for a reassignment.
CREATE OR REPLACE FUNCTION app.is_store_person(p_store uuid, p_user uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
$$;
REVOKE EXECUTE ON FUNCTION app.is_store_person(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.is_store_person(uuid, uuid) TO authenticated;

-- Shifts --------------------------------------------------------------------------------------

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

-- Updates: the start and a recorded end never move; a close is stamped with the server's time
-- (capped at eight hours when it closes a forgotten shift); a member touches only the own
-- shift's end, note, photo and, once while open, its late marks; the rest is the managers'.
CREATE OR REPLACE FUNCTION app.staff_shifts_update_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_manager boolean;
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

  IF NOT v_manager THEN
    IF NEW.is_forgot_clockout IS DISTINCT FROM OLD.is_forgot_clockout
       AND NOT (NEW.is_forgot_clockout AND OLD.clock_out IS NULL AND NEW.clock_out IS NOT NULL) THEN
      RAISE EXCEPTION 'only a close marks a forgotten clock-out' USING ERRCODE = '42501';
    END IF;
    IF (NEW.is_late, NEW.late_minutes, NEW.assignment_id)
       IS DISTINCT FROM (OLD.is_late, OLD.late_minutes, OLD.assignment_id)
       AND (OLD.clock_out IS NOT NULL OR OLD.is_late OR OLD.late_minutes <> 0 OR OLD.assignment_id IS NOT NULL) THEN
      RAISE EXCEPTION 'late marks are written once, while the shift is open' USING ERRCODE = '42501';
    END IF;
    IF (NEW.user_id, NEW.source, NEW.latitude, NEW.longitude, NEW.address, NEW.is_ot_approved, NEW.ot_reason,
        NEW.ot_approved_by, NEW.is_manager_overridden, NEW.override_reason, NEW.override_by)
       IS DISTINCT FROM
       (OLD.user_id, OLD.source, OLD.latitude, OLD.longitude, OLD.address, OLD.is_ot_approved, OLD.ot_reason,
        OLD.ot_approved_by, OLD.is_manager_overridden, OLD.override_reason, OLD.override_by) THEN
      RAISE EXCEPTION 'column of staff_shifts is a manager''s' USING ERRCODE = '42501';
    END IF;
  ELSE
    IF NEW.user_id IS DISTINCT FROM OLD.user_id AND NOT app.is_store_person(OLD.store_id, NEW.user_id) THEN
      RAISE EXCEPTION 'a shift goes only to a member of its store' USING ERRCODE = '42501';
    END IF;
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

-- Audit rows ----------------------------------------------------------------------------------

-- The shift audit is the managers' and names its author from the token, not from the device.
CREATE OR REPLACE FUNCTION app.app_logs_audit_author() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.tag = 'STAFF_SHIFT_AUDIT' AND NOT app.is_manager(NEW.store_id) THEN
    RAISE EXCEPTION 'the shift audit is written by managers' USING ERRCODE = '42501';
  END IF;
  IF NEW.tag IN ('STAFF_SHIFT_AUDIT', 'PAYROLL_STAFF_CONFIRM') THEN
    NEW.staff_name := app.caller_name(NEW.store_id);
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS app_logs_audit_author ON public.app_logs;
CREATE TRIGGER app_logs_audit_author BEFORE INSERT ON public.app_logs
  FOR EACH ROW EXECUTE FUNCTION app.app_logs_audit_author();

-- Staff rows ----------------------------------------------------------------------------------

-- The own staff row takes the membership's role, a manager's own too: a clock-in that creates
-- it must not hand anyone a role.
CREATE OR REPLACE FUNCTION app.staff_members_own_insert() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR (app.is_manager(NEW.store_id) AND NEW.id IS DISTINCT FROM app.uid()) THEN
    RETURN NEW;
  END IF;
  NEW.role := (SELECT m.role FROM public.store_members m
               WHERE m.store_id = NEW.store_id AND m.user_id = app.uid());
  IF NOT app.is_manager(NEW.store_id) THEN
    NEW.modules := NULL;
    NEW.is_active := true;
  END IF;
  RETURN NEW;
END $$;

-- Shift plan (read by the late check; no writer in the app yet) --------------------------------

CREATE TABLE IF NOT EXISTS public.shift_templates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  start_time text,
  end_time text,
  late_grace_minutes int,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.shift_assignments (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  template_id uuid REFERENCES public.shift_templates (id) ON DELETE CASCADE,
  user_id uuid NOT NULL,
  assigned_date date NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, user_id, assigned_date)
);

-- Salary configurations -----------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS public.staff_salary_configs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  user_id uuid NOT NULL,
  staff_name text,
  role text,
  salary_mode text NOT NULL DEFAULT 'M1',
  base_salary numeric NOT NULL DEFAULT 0,
  hourly_rate numeric NOT NULL DEFAULT 0,
  daily_rate numeric NOT NULL DEFAULT 0,
  expected_days int NOT NULL DEFAULT 26,
  deduction_per_late numeric NOT NULL DEFAULT 50000,
  ot_threshold_hours numeric NOT NULL DEFAULT 8,
  ot_multiplier numeric NOT NULL DEFAULT 1.5,
  fixed_bonus numeric NOT NULL DEFAULT 0,
  attendance_bonus numeric NOT NULL DEFAULT 0,
  fixed_allowance numeric NOT NULL DEFAULT 0,
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, user_id)
);

ALTER TABLE public.shift_templates ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.shift_assignments ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.staff_salary_configs ENABLE ROW LEVEL SECURITY;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['shift_templates', 'shift_assignments'] LOOP
    EXECUTE format($p$CREATE POLICY %1$s_read ON public.%1$I FOR SELECT TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))$p$, t);
    EXECUTE format($p$CREATE POLICY %1$s_mgr_insert ON public.%1$I FOR INSERT TO authenticated
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
    EXECUTE format($p$CREATE POLICY %1$s_mgr_update ON public.%1$I FOR UPDATE TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
    EXECUTE format($p$CREATE POLICY %1$s_mgr_delete ON public.%1$I FOR DELETE TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()))$p$, t);
  END LOOP;
END $$;

CREATE POLICY staff_salary_configs_read ON public.staff_salary_configs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager())
            OR (SELECT app.member_can('tinhluong.view_all'))
            OR (SELECT app.member_can('tinhluong.approve_payroll'))
            OR (SELECT app.member_can('tinhluong.manage_config'))));
CREATE POLICY staff_salary_configs_insert ON public.staff_salary_configs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))));
CREATE POLICY staff_salary_configs_update ON public.staff_salary_configs FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_can('tinhluong.manage_config'))));

GRANT SELECT ON public.shift_templates, public.shift_assignments TO authenticated;
GRANT INSERT, UPDATE, DELETE ON public.shift_templates, public.shift_assignments TO authenticated;
GRANT SELECT, INSERT, UPDATE ON public.staff_salary_configs TO authenticated;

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
