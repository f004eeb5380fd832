-- Pay moves only by those who may give it: the owner, a manager, or an owner's explicit grant of a
-- pay key in the role editor. The payroll module alone shows a member their own payslip and their
-- own shifts, never another person's figures.
SET LOCAL ROLE backend_owner;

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

-- The role editor saved what it showed ticked, and it showed every pay key ticked for a role whose
-- modules hold "tinhluong": such a stored pay key is the editor's echo, not a choice, since the
-- owner could not have ticked a box that was already ticked. A pay key stored for a role without
-- that module could only have been ticked by hand, and it stays.
DO $$
DECLARE
  r record;
  v_kept jsonb;
BEGIN
  FOR r IN SELECT s.store_id, s.key, s.value, substr(s.key, length('action_perms_') + 1) AS suffix
             FROM public.app_settings s
            WHERE s.key LIKE 'action\_perms\_%' AND s.key NOT LIKE 'action\_perms\_deny\_%'
              AND s.value LIKE '%tinhluong.%' LOOP
    CONTINUE WHEN app.canonical_role(r.suffix) IN ('owner', 'manager')
               OR NOT 'tinhluong' = ANY (app.role_modules(r.store_id, r.suffix, NULL));
    BEGIN
      SELECT coalesce(jsonb_agg(e.k ORDER BY e.n), '[]'::jsonb) INTO v_kept
        FROM jsonb_array_elements_text(r.value::jsonb) WITH ORDINALITY AS e(k, n)
       WHERE e.k NOT LIKE 'tinhluong.%';
    EXCEPTION WHEN others THEN
      CONTINUE;  -- not a JSON array of texts: it grants nothing already
    END;
    UPDATE public.app_settings SET value = v_kept::text WHERE store_id = r.store_id AND key = r.key;
  END LOOP;
END $$;

-- Periods and their figures are written only with the pay right.
CREATE OR REPLACE FUNCTION app.payroll_periods_pay_right() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NOT (NEW.store_id = app.store_id() AND app.payroll_writes()) THEN
    RAISE EXCEPTION 'PAYROLL_DENIED: Bạn không có quyền sửa bảng lương.' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS payroll_periods_pay_right ON public.payroll_periods;
CREATE TRIGGER payroll_periods_pay_right BEFORE INSERT OR UPDATE ON public.payroll_periods
  FOR EACH ROW EXECUTE FUNCTION app.payroll_periods_pay_right();

-- A record's figures need the pay right; below a manager, one's own record is read-only, so a
-- granted member confirms receipt of their own pay and sets everyone else's.
CREATE OR REPLACE FUNCTION app.payroll_records_pay_right() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() OR app.is_manager(NEW.store_id) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.user_id = app.uid() OR NOT app.payroll_writes() THEN
      RAISE EXCEPTION 'PAYROLL_DENIED: Bạn không có quyền sửa bảng lương.' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF OLD.user_id = app.uid()
     AND (to_jsonb(NEW) - 'payment_status') IS DISTINCT FROM (to_jsonb(OLD) - 'payment_status') THEN
    RAISE EXCEPTION 'PAYROLL_DENIED: Bạn không có quyền sửa bảng lương.' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS payroll_records_pay_right ON public.payroll_records;
CREATE TRIGGER payroll_records_pay_right BEFORE INSERT OR UPDATE ON public.payroll_records
  FOR EACH ROW EXECUTE FUNCTION app.payroll_records_pay_right();

-- Salary settings: a manager's, or a granted member's for the others; never one's own.
CREATE OR REPLACE FUNCTION app.staff_salary_configs_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND (NEW.store_id, NEW.user_id) IS DISTINCT FROM (OLD.store_id, OLD.user_id) THEN
    RAISE EXCEPTION 'a salary setting keeps its store and member' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM app.store_id()
     OR NOT (app.is_manager(NEW.store_id)
             OR (app.member_can('tinhluong.manage_config') AND NEW.user_id IS DISTINCT FROM app.uid())) THEN
    RAISE EXCEPTION 'PAYROLL_DENIED: Bạn không có quyền sửa thiết lập lương.' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS staff_salary_configs_guard ON public.staff_salary_configs;
CREATE TRIGGER staff_salary_configs_guard BEFORE INSERT OR UPDATE ON public.staff_salary_configs
  FOR EACH ROW EXECUTE FUNCTION app.staff_salary_configs_guard();
