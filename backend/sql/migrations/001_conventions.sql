-- Roles, schemas and the helpers every later migration leans on.
-- Roles are cluster-wide: several databases of one cluster share them, so creation tolerates
-- an existing role (and a parallel creator).
-- Its functions, views, triggers, policies and grants are in definitions/01_conventions.sql.

DO $$
DECLARE
  r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['anon', 'authenticated', 'backend_owner'] LOOP
    BEGIN
      EXECUTE format('CREATE ROLE %I NOLOGIN', r);
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
      NULL;
    END;
  END LOOP;
  -- The gateway logs in as authenticator and switches per request; its password is set by the
  -- installation, never here.
  BEGIN
    CREATE ROLE authenticator LOGIN NOINHERIT;
  EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL;
  END;
END $$;

GRANT anon, authenticated TO authenticator;

GRANT USAGE, CREATE ON SCHEMA public TO backend_owner;

CREATE SCHEMA IF NOT EXISTS app AUTHORIZATION backend_owner;

CREATE SCHEMA IF NOT EXISTS app_private;

ALTER SCHEMA app_private OWNER TO backend_owner;

REVOKE ALL ON SCHEMA app_private FROM PUBLIC;

CREATE SCHEMA IF NOT EXISTS app_auth AUTHORIZATION backend_owner;

REVOKE ALL ON SCHEMA app_auth FROM PUBLIC;

CREATE SCHEMA IF NOT EXISTS app_write AUTHORIZATION backend_owner;

REVOKE ALL ON SCHEMA app_write FROM PUBLIC;

-- pgcrypto outside the exposed schema, so its functions are never reachable as RPCs.
CREATE SCHEMA IF NOT EXISTS extensions;

REVOKE ALL ON SCHEMA extensions FROM PUBLIC;

CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA extensions;

GRANT USAGE ON SCHEMA extensions TO backend_owner;

GRANT USAGE ON SCHEMA public, app, app_write TO anon, authenticated;

GRANT USAGE ON SCHEMA app_auth TO authenticator;

ALTER DEFAULT PRIVILEGES FOR ROLE backend_owner REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.claims() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('request.jwt.claims', true), '')::jsonb, '{}'::jsonb)
$$;

CREATE FUNCTION app.claim_uuid(p_name text) RETURNS uuid
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN v ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN v::uuid END
  FROM (SELECT app.claims() ->> p_name AS v) c
$$;

CREATE FUNCTION app.uid() RETURNS uuid
LANGUAGE sql STABLE AS $$ SELECT app.claim_uuid('sub') $$;

-- Trims the characters the device's trim removes (Unicode white space and the BOM), not only
-- the blank that btrim knows.
CREATE FUNCTION app.trim_ws(p text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(p,
    '^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+$',
    '', 'g')
$$;

-- One row per (bucket, subject): the window opens at its first hit and lasts p_window.
CREATE TABLE app_private.rate_hits (
  bucket text NOT NULL,
  subject text NOT NULL,
  window_start timestamptz NOT NULL,
  hits int NOT NULL,
  PRIMARY KEY (bucket, subject)
);

-- Idempotency records of the areas that replay requests.
CREATE TABLE app_private.idempotency (
  scope text NOT NULL,
  store_id uuid NOT NULL,
  key text NOT NULL,
  request_hash text,
  result jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (scope, store_id, key)
);
