-- Roles, staff rows, shift configurations and shifts, and the cash-book categories that a new
-- store is seeded with.
-- Its functions, views, triggers, policies and grants are in definitions/03_staff.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.store_roles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  icon text,
  color text,
  modules text,
  sort_order int NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, name)
);

ALTER TABLE public.store_roles ENABLE ROW LEVEL SECURITY;

-- id is the user id; one row per person and store.
CREATE TABLE public.staff_members (
  id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  phone text,
  role text,
  is_active boolean NOT NULL DEFAULT true,
  modules text,
  updated_at bigint NOT NULL DEFAULT (extract(epoch FROM now()) * 1000)::bigint,
  PRIMARY KEY (store_id, id),
  hourly_rate numeric
);

ALTER TABLE public.staff_members ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.staff_profiles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  hourly_rate numeric,
  base_salary numeric,
  job_desc text,
  start_date date,
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, store_id)
);

ALTER TABLE public.staff_profiles ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.staff_perm_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  by_user text,
  target_user text,
  action text,
  detail text,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.staff_perm_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX staff_perm_logs_store_idx ON public.staff_perm_logs (store_id, created_at);

CREATE TABLE public.store_shift_configs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  start_hour int,
  start_minute int,
  end_hour int,
  end_minute int,
  color text,
  sort_order int NOT NULL DEFAULT 0,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, name)
);

ALTER TABLE public.store_shift_configs ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.store_members
  ADD CONSTRAINT store_members_shift_config_fk FOREIGN KEY (shift_config_id)
  REFERENCES public.store_shift_configs (id) ON DELETE SET NULL;

CREATE TABLE public.staff_shifts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  clock_in timestamptz NOT NULL DEFAULT now(),
  clock_out timestamptz,
  source text NOT NULL DEFAULT 'manual',
  note text,
  photo_url text,
  latitude double precision,
  longitude double precision,
  address text,
  drive_file_id text,
  is_ot_approved boolean NOT NULL DEFAULT false,
  ot_reason text,
  ot_approved_by text,
  is_forgot_clockout boolean NOT NULL DEFAULT false,
  is_manager_overridden boolean NOT NULL DEFAULT false,
  override_reason text,
  override_by text,
  is_late boolean NOT NULL DEFAULT false,
  late_minutes int NOT NULL DEFAULT 0,
  assignment_id uuid
);

ALTER TABLE public.staff_shifts ENABLE ROW LEVEL SECURITY;

CREATE UNIQUE INDEX staff_shifts_one_open ON public.staff_shifts (store_id, user_id) WHERE clock_out IS NULL;

CREATE INDEX staff_shifts_store_clock_in ON public.staff_shifts (store_id, clock_in);

CREATE TABLE public.finance_categories (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  type text NOT NULL CHECK (type IN ('income', 'expense')),
  icon text,
  color text,
  is_system boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, type, name)
);

ALTER TABLE public.finance_categories ENABLE ROW LEVEL SECURITY;
