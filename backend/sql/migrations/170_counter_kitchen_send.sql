-- The counter's kitchen send and its withdrawal: the server function that turns a session's unsent
-- lines into a ticket, one-use manager approvals, the cancellation of what a counter cart sent,
-- and the rule that only managers (or server functions) write the cancelled state.
-- Its functions, views, triggers, policies and grants are in definitions/12_kitchen.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS app_private.manager_approvals (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  manager_id uuid NOT NULL,
  manager_name text,
  caller_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL DEFAULT now() + interval '120 seconds',
  used_at timestamptz
);

CREATE INDEX IF NOT EXISTS manager_approvals_caller ON app_private.manager_approvals (caller_id, store_id);
