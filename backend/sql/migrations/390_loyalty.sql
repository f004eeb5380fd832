-- The loyalty module: who may write customers, the store's point rewards and top-up packages,
-- and the wallet top-up, booked once per request key whatever the network does.
-- Its functions, views, triggers, policies and grants are in definitions/21_loyalty.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.loyalty_rewards (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  pts_required numeric NOT NULL CHECK (pts_required > 0),
  discount_amount numeric,
  description text,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.loyalty_rewards ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS loyalty_rewards_store ON public.loyalty_rewards (store_id);

CREATE TABLE IF NOT EXISTS public.topup_packages (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  min_amount numeric NOT NULL CHECK (min_amount > 0),
  bonus_pct numeric NOT NULL CHECK (bonus_pct > 0 AND bonus_pct <= 1000),
  is_active boolean NOT NULL DEFAULT true,
  sort_order int NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.topup_packages ENABLE ROW LEVEL SECURITY;

-- Two tiers may share a minimum at different rates; the same tier twice (a second default
-- seeding from another device) is refused.
CREATE UNIQUE INDEX IF NOT EXISTS topup_packages_tier
  ON public.topup_packages (store_id, min_amount, bonus_pct) WHERE is_active;

CREATE TABLE IF NOT EXISTS public.wallet_topups (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  customer_id uuid NOT NULL REFERENCES public.customers (id) ON DELETE CASCADE,
  amount numeric NOT NULL,
  bonus_amount numeric NOT NULL DEFAULT 0,
  fund_type text NOT NULL,
  bonus_months int,
  idempotency_key text NOT NULL,
  note text,
  created_by uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, idempotency_key)
);

ALTER TABLE public.wallet_topups ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS wallet_topups_customer ON public.wallet_topups (customer_id, created_at);
