-- Store settings, logs, bug reports, published versions and shop registrations, with the
-- module lookup the log viewer's policy needs.
-- Its functions, views, triggers, policies and grants are in definitions/04_app_settings.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.app_settings (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  key text NOT NULL,
  value text,
  updated_at timestamptz NOT NULL DEFAULT now(),
  -- The upsert target; a plain INSERT meets it (the print-server claim relies on that).
  UNIQUE (store_id, key)
);

ALTER TABLE public.app_settings ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.app_logs (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  device_id text,
  staff_name text,
  level text,
  tag text,
  message text,
  details text,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.app_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX app_logs_store_created ON public.app_logs (store_id, created_at);

CREATE TABLE public.bug_reports (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id text NOT NULL DEFAULT '',
  store_id text NOT NULL DEFAULT '',
  description text,
  screenshot_url text,
  screen_name text,
  device_info jsonb,
  status text NOT NULL DEFAULT 'open',
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.bug_reports ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.app_versions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  platform text NOT NULL,
  version_name text NOT NULL,
  build_number int NOT NULL,
  download_url text,
  changelog text,
  is_force_update boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.app_versions ENABLE ROW LEVEL SECURITY;

CREATE INDEX app_versions_platform_build ON public.app_versions (platform, build_number DESC);

CREATE TABLE public.shop_registrations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  shop_name text,
  owner_name text,
  -- Lower-cased; NULL when none was given, so every e-mail-less registration keeps its own row.
  email text UNIQUE,
  phone text,
  address text,
  city text,
  app_version text,
  installed_at timestamptz NOT NULL DEFAULT now(),
  last_seen_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.shop_registrations ENABLE ROW LEVEL SECURITY;
