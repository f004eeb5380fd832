-- Operations checklists: the managers' task templates, each member's daily ticks and the shift
-- handovers. A member creates only their own pending rows and moves them only towards done;
-- a completion may come again (a second tap, a resend) and the last one wins.
-- Its functions, views, triggers, policies and grants are in definitions/22_checklists.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.ops_task_templates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  store_role_id uuid REFERENCES public.store_roles (id) ON DELETE SET NULL,
  title text NOT NULL,
  description text,
  target_time text,
  sort_order int NOT NULL DEFAULT 0,
  is_active boolean NOT NULL DEFAULT true,
  shift_config_id uuid REFERENCES public.store_shift_configs (id) ON DELETE SET NULL,
  assigned_staff_ids text[] NOT NULL DEFAULT '{}',
  priority text NOT NULL DEFAULT 'normal',
  active_days int[],
  requires_photo boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.ops_task_templates ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS ops_task_templates_store ON public.ops_task_templates (store_id, is_active);

CREATE TABLE IF NOT EXISTS public.ops_daily_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  template_id uuid NOT NULL REFERENCES public.ops_task_templates (id) ON DELETE CASCADE,
  log_date date NOT NULL,
  staff_id uuid NOT NULL,
  staff_name text,
  status text NOT NULL DEFAULT 'pending',
  completed_at timestamptz,
  notes text,
  proof_photo_url text,
  created_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT ops_daily_logs_one_per_day UNIQUE (template_id, log_date, staff_id)
);

ALTER TABLE public.ops_daily_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS ops_daily_logs_store_day ON public.ops_daily_logs (store_id, log_date);

CREATE TABLE IF NOT EXISTS public.ops_shift_handovers (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  from_shift_id uuid,
  to_shift_id uuid,
  handover_date date NOT NULL,
  created_by uuid,
  created_by_name text,
  issues text,
  notes text,
  pending_tasks text[] NOT NULL DEFAULT '{}',
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.ops_shift_handovers ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS ops_shift_handovers_store_created
  ON public.ops_shift_handovers (store_id, created_at DESC);
