-- Payroll periods, records, disputes and their workflow.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE ON public.payroll_periods TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.payroll_records TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.payroll_disputes TO authenticated;

-- Who sees every period, record and dispute of the store.
CREATE OR REPLACE FUNCTION app.payroll_sees_all() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.is_manager() OR app.member_can('tinhluong.view_all') OR app.member_can('tinhluong.approve_payroll')
$$;
GRANT EXECUTE ON FUNCTION app.payroll_sees_all() TO authenticated;

-- Who writes periods and the records' figures.
CREATE OR REPLACE FUNCTION app.payroll_writes() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.is_manager() OR app.member_can('tinhluong.approve_payroll')
$$;
GRANT EXECUTE ON FUNCTION app.payroll_writes() TO authenticated;

-- A period holding one of the caller's records (read past the records' own policy).
CREATE OR REPLACE FUNCTION app.payroll_period_has_own_record(p_period uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.payroll_records r WHERE r.period_id = p_period AND r.user_id = app.uid())
$$;
GRANT EXECUTE ON FUNCTION app.payroll_period_has_own_record(uuid) TO authenticated;

CREATE OR REPLACE FUNCTION app.payroll_period_status(p_period uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p.status FROM public.payroll_periods p WHERE p.id = p_period
$$;
GRANT EXECUTE ON FUNCTION app.payroll_period_status(uuid) TO authenticated;

-- Periods move only forward, draft -> pending_review -> approved -> paid; the stamps are the
-- server's and move only with a move, so a resent status changes nothing.
CREATE OR REPLACE FUNCTION app.payroll_periods_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.status := 'draft';
    NEW.locked_at := NULL;
    NEW.paid_at := NULL;
    NEW.created_by := app.uid();
    RETURN NEW;
  END IF;
  IF NEW.id <> OLD.id OR NEW.store_id <> OLD.store_id OR NEW.created_by IS DISTINCT FROM OLD.created_by
     OR NEW.created_at <> OLD.created_at THEN
    RAISE EXCEPTION 'a payroll period keeps its id, store and author' USING ERRCODE = '42501';
  END IF;
  NEW.locked_at := OLD.locked_at;
  NEW.paid_at := OLD.paid_at;
  IF NEW.status <> OLD.status THEN
    IF (NEW.status IN ('approved', 'paid') OR OLD.status IN ('approved', 'paid')) AND NOT app.is_owner() THEN
      RAISE EXCEPTION 'PAYROLL_OWNER_ONLY: Chỉ Chủ quán được duyệt / chốt kỳ lương.' USING ERRCODE = '42501';
    END IF;
    IF NEW.status = 'paid' AND OLD.status <> 'approved' THEN
      RAISE EXCEPTION 'PAYROLL_BAD_STATUS: Kỳ lương phải được duyệt trước khi chi trả.' USING ERRCODE = '42501';
    END IF;
    IF (OLD.status, NEW.status) NOT IN (('draft', 'pending_review'), ('pending_review', 'approved'), ('approved', 'paid')) THEN
      RAISE EXCEPTION 'PAYROLL_BAD_STATUS: Kỳ lương chỉ đi tiếp từ Nháp, Chờ duyệt, Đã duyệt đến Đã trả.' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF OLD.status IN ('approved', 'paid')
     AND (NEW.name, NEW.period_type, NEW.from_date, NEW.to_date, NEW.total_amount, NEW.note, NEW.has_delta, NEW.delta_amount)
         IS DISTINCT FROM
         (OLD.name, OLD.period_type, OLD.from_date, OLD.to_date, OLD.total_amount, OLD.note, OLD.has_delta, OLD.delta_amount) THEN
    RAISE EXCEPTION 'PAYROLL_LOCKED: Kỳ lương đã duyệt, số liệu bị khoá.' USING ERRCODE = '42501';
  END IF;
  IF NEW.status <> OLD.status AND NEW.status = 'approved' THEN
    NEW.locked_at := now();
  ELSIF NEW.status <> OLD.status AND NEW.status = 'paid' THEN
    IF NOT app.payroll_period_all_paid(NEW.id) THEN
      RAISE EXCEPTION 'PAYROLL_NOT_ALL_PAID: Còn nhân viên chưa xác nhận nhận lương.' USING ERRCODE = '42501';
    END IF;
    NEW.locked_at := now();
    NEW.paid_at := now();
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS payroll_periods_guard ON public.payroll_periods;
CREATE TRIGGER payroll_periods_guard BEFORE INSERT OR UPDATE ON public.payroll_periods
  FOR EACH ROW EXECUTE FUNCTION app.payroll_periods_guard();

-- Records: figure writes hold their period row while they run; a payment is stamped by the
-- server with its payer, and its resend by the same payer with the same method is the payment
-- already made.
CREATE OR REPLACE FUNCTION app.payroll_records_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_period public.payroll_periods%ROWTYPE;
  v_figures boolean;
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  v_period := app.payroll_lock_period(NEW.period_id);
  IF v_period.id IS NULL OR v_period.store_id <> NEW.store_id THEN
    RAISE EXCEPTION 'a payroll record belongs to a period of its store' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NOT app.payroll_writes() THEN
      RAISE EXCEPTION 'payroll records are written by managers' USING ERRCODE = '42501';
    END IF;
    IF v_period.status IN ('approved', 'paid') THEN
      RAISE EXCEPTION 'PAYROLL_LOCKED: Kỳ lương đã duyệt, số liệu bị khoá.' USING ERRCODE = '42501';
    END IF;
    -- A generation upserts every record with the payment state it read; only a stored record's
    -- own state comes back that way, a new record starts unpaid.
    IF NEW.payment_status <> 'pending' AND NOT EXISTS (
         SELECT 1 FROM public.payroll_records r
          WHERE r.period_id = NEW.period_id AND r.user_id = NEW.user_id AND r.payment_status = NEW.payment_status) THEN
      RAISE EXCEPTION 'PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương.' USING ERRCODE = '42501';
    END IF;
    NEW.payment_method := NULL;
    NEW.paid_at := NULL;
    NEW.paid_by := NULL;
    RETURN NEW;
  END IF;

  IF NEW.id <> OLD.id OR NEW.store_id <> OLD.store_id OR NEW.period_id <> OLD.period_id OR NEW.user_id <> OLD.user_id THEN
    RAISE EXCEPTION 'a payroll record keeps its id, store, period and member' USING ERRCODE = '42501';
  END IF;
  NEW.paid_by := OLD.paid_by;
  v_figures := (NEW.staff_name, NEW.role, NEW.salary_mode, NEW.base_salary, NEW.hourly_rate, NEW.total_hours,
                NEW.overtime_hours, NEW.regular_pay, NEW.overtime_pay, NEW.bonus_revenue, NEW.bonus_manual,
                NEW.deduction_late, NEW.deduction_absent, NEW.deduction_manual, NEW.allowance_total, NEW.gross_pay,
                NEW.net_pay, NEW.absent_days, NEW.late_count, NEW.created_at)
               IS DISTINCT FROM
               (OLD.staff_name, OLD.role, OLD.salary_mode, OLD.base_salary, OLD.hourly_rate, OLD.total_hours,
                OLD.overtime_hours, OLD.regular_pay, OLD.overtime_pay, OLD.bonus_revenue, OLD.bonus_manual,
                OLD.deduction_late, OLD.deduction_absent, OLD.deduction_manual, OLD.allowance_total, OLD.gross_pay,
                OLD.net_pay, OLD.absent_days, OLD.late_count, OLD.created_at);
  IF v_figures OR NEW.note IS DISTINCT FROM OLD.note THEN
    IF NOT app.payroll_writes() THEN
      RAISE EXCEPTION 'payroll records are written by managers' USING ERRCODE = '42501';
    END IF;
    IF v_figures AND v_period.status IN ('approved', 'paid') THEN
      RAISE EXCEPTION 'PAYROLL_LOCKED: Kỳ lương đã duyệt, số liệu bị khoá.' USING ERRCODE = '42501';
    END IF;
  END IF;

  -- A payment: the mark towards the member's confirmation, with its method or time sent.
  IF NEW.payment_status = 'pending_staff_confirm'
     AND (OLD.payment_status <> 'pending_staff_confirm'
          OR (NEW.payment_method, NEW.paid_at) IS DISTINCT FROM (OLD.payment_method, OLD.paid_at)) THEN
    IF NOT app.is_manager() THEN
      RAISE EXCEPTION 'PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương.' USING ERRCODE = '42501';
    END IF;
    IF OLD.payment_status = 'pending_staff_confirm' AND OLD.paid_by = app.uid()
       AND NEW.payment_method IS NOT DISTINCT FROM OLD.payment_method THEN
      NEW.paid_at := OLD.paid_at;
      RETURN NEW;
    END IF;
    IF OLD.payment_status <> 'pending' THEN
      RAISE EXCEPTION 'PAYROLL_ALREADY_PAID: Phiếu lương này đã được trả.' USING ERRCODE = '42501';
    END IF;
    IF v_period.status <> 'approved' THEN
      RAISE EXCEPTION 'PAYROLL_NOT_APPROVED: Kỳ lương chưa được duyệt nên chưa trả lương được.' USING ERRCODE = '42501';
    END IF;
    IF NEW.payment_method IS NULL THEN
      RAISE EXCEPTION 'a payment names its method' USING ERRCODE = '23514';
    END IF;
    NEW.paid_at := now();
    NEW.paid_by := app.uid();
    RETURN NEW;
  END IF;

  IF NEW.payment_status = OLD.payment_status THEN
    IF (NEW.payment_method, NEW.paid_at) IS DISTINCT FROM (OLD.payment_method, OLD.paid_at) AND NOT app.is_manager() THEN
      RAISE EXCEPTION 'PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương.' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.payment_status = 'paid' THEN
    IF OLD.payment_status <> 'pending_staff_confirm' OR OLD.user_id IS DISTINCT FROM app.uid()
       OR (NEW.payment_method, NEW.paid_at) IS DISTINCT FROM (OLD.payment_method, OLD.paid_at) THEN
      RAISE EXCEPTION 'PAYROLL_CONFIRM_DENIED: Chỉ nhân viên nhận lương được xác nhận đã nhận.' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  RAISE EXCEPTION 'PAYROLL_BAD_STATUS: trạng thái trả lương không đổi ngược được.' USING ERRCODE = '42501';
END $$;

DROP TRIGGER IF EXISTS payroll_records_guard ON public.payroll_records;
CREATE TRIGGER payroll_records_guard BEFORE INSERT OR UPDATE ON public.payroll_records
  FOR EACH ROW EXECUTE FUNCTION app.payroll_records_guard();

-- A dispute names one of the four subjects and says something, within 500 characters.
CREATE OR REPLACE FUNCTION app.payroll_disputes_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.user_id := app.uid();
    NEW.status := 'open';
    NEW.reply := NULL;
    NEW.replied_by := NULL;
    NEW.replied_at := NULL;
    IF NEW.store_id IS DISTINCT FROM app.store_id() OR NOT EXISTS (
         SELECT 1 FROM public.payroll_records r
          WHERE r.id = NEW.record_id AND r.store_id = NEW.store_id AND r.user_id = NEW.user_id) THEN
      RAISE EXCEPTION 'a dispute is about one of the caller''s own records' USING ERRCODE = '42501';
    END IF;
    IF NEW.field IS NULL OR NEW.field NOT IN ('total_hours', 'overtime', 'deduction', 'other') THEN
      RAISE EXCEPTION 'a dispute names what it is about' USING ERRCODE = '23514';
    END IF;
    IF NEW.message IS NULL OR btrim(NEW.message) = '' OR char_length(NEW.message) > 500 THEN
      RAISE EXCEPTION 'a dispute says something, in at most 500 characters' USING ERRCODE = '23514';
    END IF;
    RETURN NEW;
  END IF;
  IF (NEW.id, NEW.store_id, NEW.record_id, NEW.user_id, NEW.staff_name, NEW.field, NEW.message, NEW.created_at)
     IS DISTINCT FROM (OLD.id, OLD.store_id, OLD.record_id, OLD.user_id, OLD.staff_name, OLD.field, OLD.message, OLD.created_at) THEN
    RAISE EXCEPTION 'a dispute keeps what its member wrote' USING ERRCODE = '42501';
  END IF;
  IF NEW.reply IS DISTINCT FROM OLD.reply THEN
    NEW.replied_by := app.caller_name(NEW.store_id);
    NEW.replied_at := now();
  ELSE
    NEW.replied_by := OLD.replied_by;
    NEW.replied_at := OLD.replied_at;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS payroll_disputes_guard ON public.payroll_disputes;
CREATE TRIGGER payroll_disputes_guard BEFORE INSERT OR UPDATE ON public.payroll_disputes
  FOR EACH ROW EXECUTE FUNCTION app.payroll_disputes_guard();

DROP POLICY IF EXISTS payroll_periods_read ON public.payroll_periods;
CREATE POLICY payroll_periods_read ON public.payroll_periods FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND ((SELECT app.payroll_sees_all()) OR app.payroll_period_has_own_record(id)));

DROP POLICY IF EXISTS payroll_periods_insert ON public.payroll_periods;
CREATE POLICY payroll_periods_insert ON public.payroll_periods FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.payroll_writes()));

DROP POLICY IF EXISTS payroll_periods_update ON public.payroll_periods;
CREATE POLICY payroll_periods_update ON public.payroll_periods FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.payroll_writes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.payroll_writes()));

DROP POLICY IF EXISTS payroll_records_read ON public.payroll_records;
CREATE POLICY payroll_records_read ON public.payroll_records FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.payroll_sees_all())));

DROP POLICY IF EXISTS payroll_records_insert ON public.payroll_records;
CREATE POLICY payroll_records_insert ON public.payroll_records FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.payroll_writes()));

DROP POLICY IF EXISTS payroll_records_update ON public.payroll_records;
CREATE POLICY payroll_records_update ON public.payroll_records FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.payroll_writes())))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS payroll_disputes_read ON public.payroll_disputes;
CREATE POLICY payroll_disputes_read ON public.payroll_disputes FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.payroll_sees_all())));

DROP POLICY IF EXISTS payroll_disputes_insert ON public.payroll_disputes;
CREATE POLICY payroll_disputes_insert ON public.payroll_disputes FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS payroll_disputes_update ON public.payroll_disputes;
CREATE POLICY payroll_disputes_update ON public.payroll_disputes FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));

-- Takes a share lock on the period row, past the caller's policies, and answers the row as it
-- stands once the lock is held: an approval waits for a figure write in flight, and a figure
-- write that comes after it reads the approval.
CREATE OR REPLACE FUNCTION app.payroll_lock_period(p_period uuid) RETURNS public.payroll_periods
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p.* FROM public.payroll_periods p WHERE p.id = p_period FOR SHARE
$$;
GRANT EXECUTE ON FUNCTION app.payroll_lock_period(uuid) TO authenticated;

-- Closing as paid needs a record with pay, and every such record confirmed.
CREATE OR REPLACE FUNCTION app.payroll_period_all_paid(p_period uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.payroll_records r WHERE r.period_id = p_period AND r.net_pay > 0)
     AND NOT EXISTS (SELECT 1 FROM public.payroll_records r
                      WHERE r.period_id = p_period AND r.net_pay > 0 AND r.payment_status <> 'paid')
$$;
GRANT EXECUTE ON FUNCTION app.payroll_period_all_paid(uuid) TO authenticated;

-- Whoever approves payroll decides on shifts: overtime approval and overrides.
CREATE OR REPLACE FUNCTION app.payroll_decides_shifts(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_store = app.store_id() AND app.member_can('tinhluong.approve_payroll')
$$;
GRANT EXECUTE ON FUNCTION app.payroll_decides_shifts(uuid) TO authenticated;

DROP POLICY IF EXISTS staff_shifts_update ON public.staff_shifts;
CREATE POLICY staff_shifts_update ON public.staff_shifts FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager()) OR app.payroll_decides_shifts(store_id)))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (user_id = (SELECT app.uid()) OR (SELECT app.is_manager()) OR app.payroll_decides_shifts(store_id)));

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
