-- Chains of an owner's stores and their combined report. The two tables carry no grants and no
-- policies: only the functions below read or write them, each as the caller named by the `sub`
-- of a store token whose membership still holds. Figures reach a chain's owner only for the
-- stores that owner holds now; a store handed to someone else is only named, without its code.
-- Its functions, views, triggers, policies and grants are in definitions/20_store_chains.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.store_chains (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  owner_user_id uuid NOT NULL REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (char_length(name) BETWEEN 1 AND 80 AND name = app.trim_ws(name)),
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

ALTER TABLE public.store_chains ENABLE ROW LEVEL SECURITY;

CREATE UNIQUE INDEX IF NOT EXISTS store_chains_owner_name ON public.store_chains (owner_user_id, lower(name));

CREATE TABLE IF NOT EXISTS public.store_chain_members (
  chain_id uuid NOT NULL REFERENCES public.store_chains (id) ON DELETE CASCADE,
  store_id uuid NOT NULL UNIQUE REFERENCES public.stores (id) ON DELETE CASCADE,
  added_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (chain_id, store_id)
);

ALTER TABLE public.store_chain_members ENABLE ROW LEVEL SECURITY;
