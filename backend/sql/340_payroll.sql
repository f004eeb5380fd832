-- Payroll periods, their records and the members' disputes. Devices send their own v4 ids. The
-- refusals the device reads inside an error text are raised as 42501 with the code first. The
-- guards run as the caller (only the owner role's own statements pass them untouched) and see
-- the rows the caller's policies let it see.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.payroll_periods (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  period_type text DEFAULT 'monthly',
  from_date date NOT NULL,
  to_date date NOT NULL,
  status text NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'pending_review', 'approved', 'paid')),
  total_amount numeric NOT NULL DEFAULT 0,
  note text,
  has_delta boolean NOT NULL DEFAULT false,
  delta_amount numeric NOT NULL DEFAULT 0,
  created_by uuid DEFAULT app.uid(),
  created_at timestamptz NOT NULL DEFAULT now(),
  locked_at timestamptz,
  paid_at timestamptz,
  CONSTRAINT payroll_periods_dates CHECK (from_date <= to_date)
);
CREATE INDEX IF NOT EXISTS payroll_periods_store_created ON public.payroll_periods (store_id, created_at DESC);

CREATE TABLE IF NOT EXISTS public.payroll_records (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  period_id uuid NOT NULL REFERENCES public.payroll_periods (id) ON DELETE CASCADE,
  user_id uuid NOT NULL,
  staff_name text NOT NULL DEFAULT '',
  role text,
  salary_mode text NOT NULL DEFAULT 'M1',
  base_salary numeric NOT NULL DEFAULT 0,
  hourly_rate numeric NOT NULL DEFAULT 0,
  total_hours numeric NOT NULL DEFAULT 0,
  overtime_hours numeric NOT NULL DEFAULT 0,
  regular_pay numeric NOT NULL DEFAULT 0,
  overtime_pay numeric NOT NULL DEFAULT 0,
  bonus_revenue numeric NOT NULL DEFAULT 0,
  bonus_manual numeric NOT NULL DEFAULT 0,
  deduction_late numeric NOT NULL DEFAULT 0,
  deduction_absent numeric NOT NULL DEFAULT 0,
  deduction_manual numeric NOT NULL DEFAULT 0,
  allowance_total numeric NOT NULL DEFAULT 0,
  gross_pay numeric NOT NULL DEFAULT 0,
  net_pay numeric NOT NULL DEFAULT 0,
  absent_days int NOT NULL DEFAULT 0,
  late_count int NOT NULL DEFAULT 0,
  payment_status text NOT NULL DEFAULT 'pending' CHECK (payment_status IN ('pending', 'pending_staff_confirm', 'paid')),
  payment_method text CHECK (payment_method IN ('cash', 'transfer', 'momo')),
  paid_at timestamptz,
  note text,
  created_at timestamptz NOT NULL DEFAULT now(),
  -- A second device generating the same period meets this instead of adding a second record.
  CONSTRAINT payroll_records_period_user UNIQUE (period_id, user_id)
);
CREATE INDEX IF NOT EXISTS payroll_records_store_user ON public.payroll_records (store_id, user_id);

CREATE TABLE IF NOT EXISTS public.payroll_disputes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  record_id uuid NOT NULL REFERENCES public.payroll_records (id) ON DELETE CASCADE,
  user_id uuid NOT NULL DEFAULT app.uid(),
  staff_name text,
  field text CHECK (field IN ('total_hours', 'overtime', 'deduction', 'other')),
  message text,
  status text NOT NULL DEFAULT 'open',
  reply text,
  replied_by text,
  replied_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS payroll_disputes_store_status ON public.payroll_disputes (store_id, status);

-- Who sees every period, record and dispute of the store.
CREATE OR REPLACE FUNCTION app.payroll_sees_all() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.is_manager() OR app.member_can('tinhluong.view_all') OR app.member_can('tinhluong.approve_payroll')
$$;
-- Who writes periods and the records' figures.
CREATE OR REPLACE FUNCTION app.payroll_writes() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.is_manager() OR app.member_can('tinhluong.approve_payroll')
$$;
-- A period holding one of the caller's records (read past the records' own policy).
CREATE OR REPLACE FUNCTION app.payroll_period_has_own_record(p_period uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.payroll_records r WHERE r.period_id = p_period AND r.user_id = app.uid())
$$;
CREATE OR REPLACE FUNCTION app.payroll_period_status(p_period uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p.status FROM public.payroll_periods p WHERE p.id = p_period
$$;
REVOKE EXECUTE ON FUNCTION app.payroll_sees_all(), app.payroll_writes(), app.payroll_period_has_own_record(uuid),
  app.payroll_period_status(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.payroll_sees_all(), app.payroll_writes(), app.payroll_period_has_own_record(uuid),
  app.payroll_period_status(uuid) TO authenticated;

-- Periods: a new one starts as a draft of its creator; approving, closing and reopening are the
-- owner's; "paid" follows "approved"; an approved or paid period keeps its figures.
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
  IF OLD.status IN ('approved', 'paid')
     AND (NEW.name, NEW.period_type, NEW.from_date, NEW.to_date, NEW.total_amount, NEW.note, NEW.has_delta, NEW.delta_amount)
         IS DISTINCT FROM
         (OLD.name, OLD.period_type, OLD.from_date, OLD.to_date, OLD.total_amount, OLD.note, OLD.has_delta, OLD.delta_amount) THEN
    RAISE EXCEPTION 'PAYROLL_LOCKED: Kỳ lương đã duyệt, số liệu bị khoá.' USING ERRCODE = '42501';
  END IF;
  IF NEW.status <> OLD.status THEN
    IF (NEW.status IN ('approved', 'paid') OR OLD.status IN ('approved', 'paid')) AND NOT app.is_owner() THEN
      RAISE EXCEPTION 'PAYROLL_OWNER_ONLY: Chỉ Chủ quán được duyệt / chốt kỳ lương.' USING ERRCODE = '42501';
    END IF;
    IF NEW.status = 'paid' AND OLD.status <> 'approved' THEN
      RAISE EXCEPTION 'PAYROLL_BAD_STATUS: Kỳ lương phải được duyệt trước khi chi trả.' USING ERRCODE = '42501';
    END IF;
  ELSIF (NEW.locked_at, NEW.paid_at) IS DISTINCT FROM (OLD.locked_at, OLD.paid_at) AND NOT app.is_owner() THEN
    RAISE EXCEPTION 'PAYROLL_OWNER_ONLY: Chỉ Chủ quán được duyệt / chốt kỳ lương.' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS payroll_periods_guard ON public.payroll_periods;
CREATE TRIGGER payroll_periods_guard BEFORE INSERT OR UPDATE ON public.payroll_periods
  FOR EACH ROW EXECUTE FUNCTION app.payroll_periods_guard();

-- Records: the figures are the payroll writers', never in an approved or paid period; a manager
-- marks a record of an approved period paid, and only its own member confirms receipt.
CREATE OR REPLACE FUNCTION app.payroll_records_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_period public.payroll_periods%ROWTYPE;
  v_figures boolean;
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  SELECT * INTO v_period FROM public.payroll_periods p WHERE p.id = NEW.period_id;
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
    RETURN NEW;
  END IF;

  IF NEW.id <> OLD.id OR NEW.store_id <> OLD.store_id OR NEW.period_id <> OLD.period_id OR NEW.user_id <> OLD.user_id THEN
    RAISE EXCEPTION 'a payroll record keeps its id, store, period and member' USING ERRCODE = '42501';
  END IF;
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

  IF NEW.payment_status = OLD.payment_status THEN
    IF (NEW.payment_method, NEW.paid_at) IS DISTINCT FROM (OLD.payment_method, OLD.paid_at) AND NOT app.is_manager() THEN
      RAISE EXCEPTION 'PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương.' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF OLD.payment_status = 'pending' AND NEW.payment_status = 'pending_staff_confirm' THEN
    IF NOT app.is_manager() THEN
      RAISE EXCEPTION 'PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương.' USING ERRCODE = '42501';
    END IF;
    IF v_period.status <> 'approved' THEN
      RAISE EXCEPTION 'PAYROLL_NOT_APPROVED: Kỳ lương chưa được duyệt nên chưa trả lương được.' USING ERRCODE = '42501';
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

-- A member's own record gets the member's own dispute; replies are the managers'.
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
    IF NOT EXISTS (SELECT 1 FROM public.payroll_records r
                    WHERE r.id = NEW.record_id AND r.store_id = NEW.store_id AND r.user_id = NEW.user_id) THEN
      RAISE EXCEPTION 'a dispute is about one of the caller''s own records' USING ERRCODE = '42501';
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

ALTER TABLE public.payroll_periods ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.payroll_records ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.payroll_disputes ENABLE ROW LEVEL SECURITY;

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
-- The member's own row is open to the update that confirms receipt; the guard allows only that.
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

GRANT SELECT, INSERT, UPDATE ON public.payroll_periods TO authenticated;
GRANT SELECT, INSERT, UPDATE ON public.payroll_records TO authenticated;
GRANT SELECT, INSERT, UPDATE ON public.payroll_disputes TO authenticated;
