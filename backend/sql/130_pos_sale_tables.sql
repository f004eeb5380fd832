-- The counter sale's tables: the order and line columns the sale writes, vouchers, loyalty
-- customers and their ledger, the cash-book columns of an automatic income, stock movements,
-- recipes, the daily order counter, and the take-away part of the floor plan (zones, tables,
-- sessions and their lines) that a counter kitchen send uses.
SET LOCAL ROLE backend_owner;

-- Orders and lines ---------------------------------------------------------------------------

ALTER TABLE public.orders
  ALTER COLUMN subtotal SET DEFAULT 0,
  ALTER COLUMN total SET DEFAULT 0,
  ALTER COLUMN total_amount SET DEFAULT 0,
  ADD COLUMN customer_id uuid,
  ADD COLUMN customer_name text,
  ADD COLUMN discount numeric NOT NULL DEFAULT 0,
  ADD COLUMN loyalty_pts_earned numeric NOT NULL DEFAULT 0,
  ADD COLUMN loyalty_pts_used numeric NOT NULL DEFAULT 0,
  ADD COLUMN wallet_real_used numeric NOT NULL DEFAULT 0,
  ADD COLUMN wallet_bonus_used numeric NOT NULL DEFAULT 0,
  ADD COLUMN coupon_code text,
  ADD COLUMN staff_id uuid,
  ADD COLUMN cashier_id uuid,
  ADD COLUMN created_by uuid,
  ADD COLUMN user_id uuid,
  ADD COLUMN waiter_id uuid,
  ADD COLUMN staff_name text,
  ADD COLUMN cashier_name text,
  ADD COLUMN created_by_name text,
  ADD COLUMN waiter_name text,
  ADD COLUMN idempotency_key text;

ALTER TABLE public.order_items
  ADD COLUMN cost_price numeric NOT NULL DEFAULT 0,
  ADD COLUMN subtotal numeric NOT NULL DEFAULT 0,
  ADD COLUMN modifiers_json text;

-- Vouchers -----------------------------------------------------------------------------------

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
CREATE UNIQUE INDEX coupons_store_code ON public.coupons (store_id, lower(trim(code)));

-- Loyalty customers --------------------------------------------------------------------------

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
CREATE INDEX customers_store_phone ON public.customers (store_id, phone);
CREATE TRIGGER customers_touch BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();
CREATE TRIGGER customers_balances_kept BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'loyalty_pts', 'total_spent', 'visit_count',
                                                  'stamp_count', 'real_balance', 'bonus_balance',
                                                  'total_topup', 'bonus_expires_at');

-- A member's new customer starts with nothing: balances come only from the server's writers.
CREATE FUNCTION app.customers_zero_balances() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  NEW.loyalty_pts := 0;
  NEW.total_spent := 0;
  NEW.visit_count := 0;
  NEW.stamp_count := 0;
  NEW.real_balance := 0;
  NEW.bonus_balance := 0;
  NEW.total_topup := 0;
  NEW.bonus_expires_at := NULL;
  RETURN NEW;
END $$;
CREATE TRIGGER customers_zero_on_insert BEFORE INSERT ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.customers_zero_balances();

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
CREATE INDEX loyalty_transactions_customer ON public.loyalty_transactions (customer_id, created_at);

-- Cash book ----------------------------------------------------------------------------------

ALTER TABLE public.finance_records
  ADD COLUMN category_id uuid REFERENCES public.finance_categories (id) ON DELETE SET NULL,
  ADD COLUMN fund_type text CHECK (fund_type IN ('cash', 'bank', 'wallet')),
  ADD COLUMN created_by uuid DEFAULT app.uid();

-- Stock and recipes --------------------------------------------------------------------------

CREATE TABLE public.stock_movements (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  delta numeric(14,3) NOT NULL,
  reason text NOT NULL,
  note text,
  created_by uuid DEFAULT app.uid(),
  created_at timestamptz NOT NULL DEFAULT now()
);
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
CREATE INDEX recipes_store_product ON public.recipes (store_id, pos_product_id);
CREATE TRIGGER recipes_touch BEFORE UPDATE ON public.recipes
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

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
CREATE INDEX recipe_ingredients_recipe ON public.recipe_ingredients (recipe_id);

-- Order numbers: one counter per store and local day.
CREATE TABLE app_private.order_counters (
  store_id uuid NOT NULL,
  day date NOT NULL,
  last_no int NOT NULL,
  PRIMARY KEY (store_id, day)
);

-- Floor plan, as far as the counter's take-away sends use it ----------------------------------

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

ALTER TABLE public.ban_sessions
  ADD COLUMN status text NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed', 'cancelled')),
  ADD COLUMN opened_at timestamptz NOT NULL DEFAULT now(),
  ADD COLUMN closed_at timestamptz,
  ADD COLUMN total_amount numeric NOT NULL DEFAULT 0,
  ADD COLUMN guest_count int NOT NULL DEFAULT 1,
  ADD COLUMN waiter_id uuid,
  ADD COLUMN settlement_id uuid;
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
CREATE INDEX ban_session_items_session ON public.ban_session_items (session_id);

-- A cancelled line stays cancelled; lines join only an open session.
CREATE FUNCTION app.ban_session_items_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.kitchen_status = 'huy' AND NEW.kitchen_status IS DISTINCT FROM 'huy' THEN
    RAISE EXCEPTION 'a cancelled line stays cancelled' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'INSERT' AND NOT EXISTS (SELECT 1 FROM public.ban_sessions s
                                      WHERE s.id = NEW.session_id AND s.store_id = NEW.store_id
                                        AND s.status = 'open') THEN
    RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
  END IF;
  IF NEW.unit_price IS NULL THEN
    NEW.unit_price := NEW.price;
  ELSIF NEW.price IS NULL THEN
    NEW.price := NEW.unit_price;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER ban_session_items_guard BEFORE INSERT OR UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_guard();

-- Closing a session with a settlement is the settlement function's; members may cancel, and
-- close only without money (a merge).
CREATE FUNCTION app.ban_sessions_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.status = 'closed' AND OLD.status IS DISTINCT FROM 'closed'
     AND (NEW.settlement_id IS NOT NULL OR coalesce(NEW.total_amount, 0) <> 0) THEN
    RAISE EXCEPTION 'only the settlement closes a session with money' USING ERRCODE = '42501';
  END IF;
  IF NEW.settlement_id IS DISTINCT FROM OLD.settlement_id THEN
    RAISE EXCEPTION 'the settlement is written by the server' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER ban_sessions_guard BEFORE UPDATE ON public.ban_sessions
  FOR EACH ROW EXECUTE FUNCTION app.ban_sessions_guard();

-- Access -------------------------------------------------------------------------------------

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['coupons', 'customers', 'loyalty_transactions', 'stock_movements', 'recipes',
                           'ban_zones', 'ban_session_items'] LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated '
                   'USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))',
                   t || '_read', t);
    EXECUTE format('GRANT SELECT ON public.%I TO authenticated', t);
  END LOOP;
END $$;

-- Vouchers: managers write.
CREATE POLICY coupons_manage ON public.coupons FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));
GRANT INSERT, UPDATE, DELETE ON public.coupons TO authenticated;

-- Customers: any member adds and edits; nobody deletes (soft delete by update).
CREATE POLICY customers_insert ON public.customers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY customers_update ON public.customers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT INSERT, UPDATE ON public.customers TO authenticated;

-- Movements are a ledger: members append, nobody rewrites.
CREATE POLICY stock_movements_insert ON public.stock_movements FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT INSERT ON public.stock_movements TO authenticated;

-- Recipes: managers and the kho_pro module.
CREATE POLICY recipes_manage ON public.recipes FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro'))))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro'))));
GRANT INSERT, UPDATE, DELETE ON public.recipes TO authenticated;

ALTER TABLE public.recipe_ingredients ENABLE ROW LEVEL SECURITY;
CREATE POLICY recipe_ingredients_read ON public.recipe_ingredients FOR SELECT TO authenticated
USING (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
               AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())));
CREATE POLICY recipe_ingredients_manage ON public.recipe_ingredients FOR ALL TO authenticated
USING (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
               AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
               AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro')))))
WITH CHECK (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
                    AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
                    AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro')))));
GRANT SELECT, INSERT, UPDATE, DELETE ON public.recipe_ingredients TO authenticated;

-- The take-away zone (hidden, sorted last) and its "Mang đi" tables are any member's; the rest
-- of the floor plan is the structure managers keep.
CREATE FUNCTION app.can_write_floor(p_takeaway boolean) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_member() AND (p_takeaway OR app.is_manager() OR app.member_can('ban.manage_structure'))
$$;
GRANT EXECUTE ON FUNCTION app.can_write_floor(boolean) TO authenticated;

CREATE FUNCTION app.is_takeaway_zone(p_zone uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.ban_zones z
                 WHERE z.id = p_zone AND z.store_id = app.store_id() AND NOT z.is_active AND z.sort_order = 99)
$$;
GRANT EXECUTE ON FUNCTION app.is_takeaway_zone(uuid) TO authenticated;

CREATE POLICY ban_zones_write ON public.ban_zones FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND app.can_write_floor(NOT is_active AND sort_order = 99))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.can_write_floor(NOT is_active AND sort_order = 99));
GRANT INSERT, UPDATE ON public.ban_zones TO authenticated;

CREATE POLICY ban_dining_tables_write ON public.ban_dining_tables FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND app.can_write_floor(app.is_takeaway_zone(zone_id)))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.can_write_floor(app.is_takeaway_zone(zone_id)));
GRANT INSERT, UPDATE ON public.ban_dining_tables TO authenticated;

CREATE POLICY ban_sessions_write ON public.ban_sessions FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT INSERT, UPDATE ON public.ban_sessions TO authenticated;

CREATE POLICY ban_session_items_write ON public.ban_session_items FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT INSERT, UPDATE ON public.ban_session_items TO authenticated;

SELECT app.realtime_publish('public.coupons');
SELECT app.realtime_publish('public.ban_session_items');
