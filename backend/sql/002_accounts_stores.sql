-- Accounts, stores and memberships, with the membership helpers the policies use.
SET LOCAL ROLE backend_owner;

CREATE TABLE public.user_accounts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  phone text NOT NULL UNIQUE,
  display_name text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE TRIGGER user_accounts_touch BEFORE UPDATE ON public.user_accounts
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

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
CREATE INDEX store_members_user_idx ON public.store_members (user_id);

-- Membership helpers: SECURITY DEFINER so that policies on store_members can use them
-- without recursing into their own policy.

-- The token's store only: a token of store A is never a member of store B, and a removed
-- member's token stops at once.
CREATE FUNCTION app.is_member(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(
    p_store = app.store_id() AND app.uid() IS NOT NULL AND (
      EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())),
    false)
$$;

-- Any store of the account, whatever store the token names (log lines queued under an
-- earlier store).
CREATE FUNCTION app.is_member_any(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(app.uid() IS NOT NULL AND (
      EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())),
    false)
$$;

CREATE FUNCTION app.member_role(p_store uuid DEFAULT app.store_id()) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE
    WHEN NOT app.is_member(p_store) THEN NULL
    WHEN EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())
      THEN 'owner'
    ELSE (SELECT CASE WHEN m.is_owner THEN 'owner' ELSE app.canonical_role(m.role) END
          FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
  END
$$;

CREATE FUNCTION app.is_owner(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.member_role(p_store) = 'owner', false) $$;

CREATE FUNCTION app.is_manager(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.member_role(p_store) IN ('owner', 'manager'), false) $$;

GRANT EXECUTE ON FUNCTION app.is_member(uuid), app.is_member_any(uuid), app.member_role(uuid),
  app.is_owner(uuid), app.is_manager(uuid) TO anon, authenticated;

-- Policies ---------------------------------------------------------------------------------

ALTER TABLE public.user_accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.stores ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.store_members ENABLE ROW LEVEL SECURITY;

CREATE POLICY user_accounts_read ON public.user_accounts FOR SELECT TO authenticated
USING (
  id = (SELECT app.uid())
  OR ((SELECT app.is_member()) AND (
    EXISTS (SELECT 1 FROM public.store_members m
            WHERE m.user_id = user_accounts.id AND m.store_id = (SELECT app.store_id()))
    OR EXISTS (SELECT 1 FROM public.stores s
               WHERE s.owner_user_id = user_accounts.id AND s.id = (SELECT app.store_id()))))
);
GRANT SELECT ON public.user_accounts TO authenticated;

-- The store list reads across the account's stores; the token's own store stays readable so a
-- device can tell that its membership is gone.
CREATE POLICY stores_read ON public.stores FOR SELECT TO authenticated
USING (
  owner_user_id = (SELECT app.uid())
  OR id = (SELECT app.store_id())
  OR EXISTS (SELECT 1 FROM public.store_members m
             WHERE m.store_id = stores.id AND m.user_id = (SELECT app.uid()))
);
CREATE POLICY stores_rename ON public.stores FOR UPDATE TO authenticated
USING (id = (SELECT app.store_id()) AND (SELECT app.is_manager()))
WITH CHECK (id = (SELECT app.store_id()) AND (SELECT app.is_manager()));
GRANT SELECT ON public.stores TO authenticated;
GRANT UPDATE (name) ON public.stores TO authenticated;

CREATE POLICY store_members_read ON public.store_members FOR SELECT TO authenticated
USING (
  user_id = (SELECT app.uid())
  OR (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
);

-- Direct role edits follow the role function's rules: never the owner's row, never to owner,
-- and only the owner touches a manager (row or new role).
CREATE FUNCTION app.store_member_editable(p_store uuid, p_user uuid, p_is_owner boolean, p_role text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_store = app.store_id()
    AND app.is_manager(p_store)
    AND NOT p_is_owner
    AND NOT EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
    AND app.canonical_role(p_role) <> 'owner'
    AND (app.canonical_role(p_role) <> 'manager' OR app.is_owner(p_store))
$$;
GRANT EXECUTE ON FUNCTION app.store_member_editable(uuid, uuid, boolean, text) TO authenticated;

CREATE POLICY store_members_edit ON public.store_members FOR UPDATE TO authenticated
USING (app.store_member_editable(store_id, user_id, is_owner, role))
WITH CHECK (app.store_member_editable(store_id, user_id, is_owner, role));
GRANT SELECT ON public.store_members TO authenticated;
GRANT UPDATE (role, modules, shift_config_id) ON public.store_members TO authenticated;
