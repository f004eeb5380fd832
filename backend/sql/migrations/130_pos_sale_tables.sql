-- The counter sale's tables: the order and line columns the sale writes, vouchers, loyalty
-- customers and their ledger, the cash-book columns of an automatic income, stock movements,
-- recipes, the daily order counter, and the take-away part of the floor plan (zones, tables,
-- sessions and their lines) that a counter kitchen send uses.
-- Its functions, views, triggers, policies and grants are in definitions/10_sales.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.coupons (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  code text NOT NULL CHECK (trim(code) <> ''),
  description text,
  discount_type text NOT NULL,
  value numeric NOT NULL CHECK (value > 0),
  min_order_amount numeric NOT NULL DEFAULT 0 CHECK (min_order_amount >= 0),
  max_discount_amount numeric CHECK (max_discount_amount >= 0),
  is_active boolean NOT NULL DEFAULT true,
  start_date timestamptz,
  end_date timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  CHECK (discount_type <> 'percent' OR value <= 100)
);

ALTER TABLE public.coupons ENABLE ROW LEVEL SECURITY;

CREATE UNIQUE INDEX coupons_store_code ON public.coupons (store_id, lower(trim(code)));

CREATE TABLE public.customers (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  phone text,
  email text,
  note text,
  loyalty_pts numeric NOT NULL DEFAULT 0,
  total_spent numeric NOT NULL DEFAULT 0,
  visit_count int NOT NULL DEFAULT 0,
  stamp_count int NOT NULL DEFAULT 0,
  real_balance numeric NOT NULL DEFAULT 0,
  bonus_balance numeric NOT NULL DEFAULT 0,
  bonus_cap_pct int NOT NULL DEFAULT 15,
  bonus_expires_at timestamptz,
  total_topup numeric NOT NULL DEFAULT 0,
  is_deleted boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.customers ENABLE ROW LEVEL SECURITY;

CREATE INDEX customers_store_phone ON public.customers (store_id, phone);

CREATE TABLE public.loyalty_transactions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  customer_id uuid NOT NULL REFERENCES public.customers (id) ON DELETE CASCADE,
  order_id uuid,
  settlement_id uuid,
  pts_earned numeric NOT NULL DEFAULT 0,
  pts_used numeric NOT NULL DEFAULT 0,
  note text,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.loyalty_transactions ENABLE ROW LEVEL SECURITY;

CREATE INDEX loyalty_transactions_customer ON public.loyalty_transactions (customer_id, created_at);

CREATE TABLE public.stock_movements (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  delta numeric(14,3) NOT NULL,
  reason text NOT NULL,
  note text,
  created_by uuid DEFAULT app.uid(),
  created_at timestamptz NOT NULL DEFAULT now(),
  reference_id text
);

ALTER TABLE public.stock_movements ENABLE ROW LEVEL SECURITY;

CREATE INDEX stock_movements_store_created ON public.stock_movements (store_id, created_at);

CREATE INDEX stock_movements_store_reason ON public.stock_movements (store_id, reason, created_at);

CREATE INDEX stock_movements_product ON public.stock_movements (product_id, created_at);

CREATE TABLE public.recipes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  category text,
  serving_size numeric NOT NULL DEFAULT 1,
  serving_unit text,
  pos_product_id uuid REFERENCES public.products (id) ON DELETE SET NULL,
  image_url text,
  is_active boolean NOT NULL DEFAULT true,
  is_deleted boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.recipes ENABLE ROW LEVEL SECURITY;

CREATE INDEX recipes_store_product ON public.recipes (store_id, pos_product_id);

CREATE TABLE public.recipe_ingredients (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  recipe_id uuid NOT NULL REFERENCES public.recipes (id) ON DELETE CASCADE,
  ingredient_id uuid REFERENCES public.products (id) ON DELETE SET NULL,
  sub_recipe_id uuid REFERENCES public.recipes (id) ON DELETE SET NULL,
  quantity numeric NOT NULL DEFAULT 0,
  unit text,
  note text,
  sort_order int NOT NULL DEFAULT 0,
  yield_factor numeric NOT NULL DEFAULT 1 CHECK (yield_factor > 0)
);

ALTER TABLE public.recipe_ingredients ENABLE ROW LEVEL SECURITY;

CREATE INDEX recipe_ingredients_recipe ON public.recipe_ingredients (recipe_id);

-- Order numbers: one counter per store and local day.
CREATE TABLE app_private.order_counters (
  store_id uuid NOT NULL,
  day date NOT NULL,
  last_no int NOT NULL,
  PRIMARY KEY (store_id, day)
);

CREATE TABLE public.ban_zones (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL DEFAULT '',
  color text,
  color_value bigint,
  icon_code int NOT NULL DEFAULT 58136,
  sort_order int NOT NULL DEFAULT 0,
  is_active boolean NOT NULL DEFAULT true,
  created_at bigint NOT NULL DEFAULT app.now_ms(),
  updated_at bigint NOT NULL DEFAULT app.now_ms()
);

ALTER TABLE public.ban_zones ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ban_dining_tables
  ADD COLUMN zone_id uuid REFERENCES public.ban_zones (id) ON DELETE SET NULL,
  ADD COLUMN capacity int,
  ADD COLUMN seats int,
  ADD COLUMN sort_order int NOT NULL DEFAULT 0,
  ADD COLUMN is_active boolean NOT NULL DEFAULT true,
  ADD COLUMN pos_x numeric NOT NULL DEFAULT 100,
  ADD COLUMN pos_y numeric NOT NULL DEFAULT 100,
  ADD COLUMN shape text,
  ADD COLUMN created_at bigint NOT NULL DEFAULT app.now_ms(),
  ADD COLUMN updated_at bigint NOT NULL DEFAULT app.now_ms();

CREATE UNIQUE INDEX ban_sessions_one_open ON public.ban_sessions (table_id) WHERE status = 'open';

CREATE TABLE public.ban_session_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  session_id uuid NOT NULL REFERENCES public.ban_sessions (id) ON DELETE CASCADE,
  product_id uuid,
  product_name text,
  unit_price numeric,
  price numeric,
  quantity numeric NOT NULL DEFAULT 1,
  subtotal numeric,
  note text,
  modifiers_json text,
  added_at timestamptz NOT NULL DEFAULT now(),
  added_by text,
  kitchen_status text NOT NULL DEFAULT 'chua_gui'
    CHECK (kitchen_status IN ('chua_gui', 'pending', 'da_gui', 'dang_lam', 'xong', 'huy'))
);

ALTER TABLE public.ban_session_items ENABLE ROW LEVEL SECURITY;

CREATE INDEX ban_session_items_session ON public.ban_session_items (session_id);
