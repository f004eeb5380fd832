-- Support for the gateway's /api/auth endpoints. The gateway calls these as its own login role,
-- outside any per-request role; callers of the REST surface never reach them.
-- Its functions, views, triggers, policies and grants are in definitions/05_auth_tokens.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.refresh_tokens (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  -- Only the SHA-256 of the token is kept; the token itself leaves with the answer.
  token_hash text NOT NULL UNIQUE,
  client_label text,
  issued_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  rotated_at timestamptz,
  revoked_at timestamptz,
  parent_id uuid REFERENCES app_private.refresh_tokens (id) ON DELETE SET NULL,
  access_jtis text[] NOT NULL DEFAULT '{}',
  access_issued_at timestamptz,
  access_used_at timestamptz
);

CREATE INDEX refresh_tokens_user_idx ON app_private.refresh_tokens (user_id);
