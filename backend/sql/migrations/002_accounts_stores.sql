-- Accounts, stores and memberships, with the membership helpers the policies use.
-- Its functions, views, triggers, policies and grants are in definitions/02_accounts.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.user_accounts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  phone text NOT NULL UNIQUE,
  display_name text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.user_accounts ENABLE ROW LEVEL SECURITY;

CREATE TABLE app_private.user_credentials (
  user_id uuid PRIMARY KEY REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  password_hash text,
  temp_password_hash text,
  temp_password_expires_at timestamptz,
  must_change_password boolean NOT NULL DEFAULT false,
  quick_pin_hash text,
  password_changed_at timestamptz
);

CREATE TABLE public.stores (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  name text NOT NULL,
  store_code text NOT NULL UNIQUE CHECK (store_code ~ '^MV-[A-Z0-9]{4}$'),
  owner_user_id uuid NOT NULL REFERENCES public.user_accounts (id),
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.stores ENABLE ROW LEVEL SECURITY;

CREATE INDEX stores_owner_idx ON public.stores (owner_user_id);

CREATE TABLE public.store_members (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  user_id uuid NOT NULL REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  role text NOT NULL DEFAULT 'waiter',
  is_owner boolean NOT NULL DEFAULT false,
  display_name text,
  modules text,
  shift_config_id uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, user_id)
);

ALTER TABLE public.store_members ENABLE ROW LEVEL SECURITY;

CREATE INDEX store_members_user_idx ON public.store_members (user_id);
