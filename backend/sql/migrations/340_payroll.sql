-- Payroll periods, their records and the members' disputes. Devices send their own v4 ids. The
-- refusals the device reads inside an error text are raised as 42501 with the code first. The
-- guards run as the caller (only the owner role's own statements pass them untouched) and see
-- the rows the caller's policies let it see.
-- Its functions, views, triggers, policies and grants are in definitions/17_payroll.sql.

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

ALTER TABLE public.payroll_periods ENABLE ROW LEVEL SECURITY;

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
  CONSTRAINT payroll_records_period_user UNIQUE (period_id, user_id),
  paid_by uuid
);

ALTER TABLE public.payroll_records ENABLE ROW LEVEL SECURITY;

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

ALTER TABLE public.payroll_disputes ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS payroll_disputes_store_status ON public.payroll_disputes (store_id, status);
