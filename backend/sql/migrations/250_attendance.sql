-- Attendance: shift rows kept honest against member writes (server time, one close, late marks
-- once), the managers' corrections stamped with their names, the plan tables the late check
-- reads, and the salary configurations the shift pay reads.
-- Its functions, views, triggers, policies and grants are in definitions/16_attendance.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.shift_templates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  start_time text,
  end_time text,
  late_grace_minutes int,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.shift_templates ENABLE ROW LEVEL SECURITY;

CREATE TABLE IF NOT EXISTS public.shift_assignments (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  template_id uuid REFERENCES public.shift_templates (id) ON DELETE CASCADE,
  user_id uuid NOT NULL,
  assigned_date date NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, user_id, assigned_date)
);

ALTER TABLE public.shift_assignments ENABLE ROW LEVEL SECURITY;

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

ALTER TABLE public.staff_salary_configs ENABLE ROW LEVEL SECURITY;
