-- Recipes saved whole by one function (the lines replaced in the same transaction, a resent
-- create landing on the same id), their links held to the recipe's store, and production orders
-- completed once by the server: ingredients out, output in, one ledger row per change.
-- Its functions, views, triggers, policies and grants are in definitions/11_recipes.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.production_orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  recipe_id uuid REFERENCES public.recipes (id) ON DELETE SET NULL,
  recipe_name text NOT NULL DEFAULT '',
  quantity numeric NOT NULL CHECK (quantity > 0),
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'in_progress', 'done', 'cancelled')),
  scheduled_date date NOT NULL DEFAULT current_date,
  note text,
  created_at timestamptz NOT NULL DEFAULT now(),
  completed_at timestamptz
);

ALTER TABLE public.production_orders ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS production_orders_store_day ON public.production_orders (store_id, scheduled_date);

CREATE TABLE IF NOT EXISTS public.production_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  production_order_id uuid REFERENCES public.production_orders (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  ingredient_id uuid,
  ingredient_name text,
  qty_used numeric,
  unit text,
  cost_at_time numeric,
  total_cost numeric,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.production_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS production_logs_store_created ON public.production_logs (store_id, created_at);

CREATE INDEX IF NOT EXISTS production_logs_order ON public.production_logs (production_order_id);
