-- Orders, counter sales, vouchers and the print server.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT ON public.orders TO authenticated;
GRANT UPDATE (receipt_printed) ON public.orders TO authenticated;

DROP TRIGGER IF EXISTS orders_touch ON public.orders;
CREATE TRIGGER orders_touch BEFORE UPDATE ON public.orders
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

GRANT SELECT ON public.order_items TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.ban_dining_tables TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.ban_sessions TO authenticated;

GRANT SELECT, UPDATE ON public.kitchen_tickets TO authenticated;

GRANT SELECT, UPDATE ON public.kitchen_ticket_items TO authenticated;

GRANT SELECT ON public.payment_settlements TO authenticated;

GRANT SELECT ON public.ban_session_orders TO authenticated;

GRANT SELECT ON public.finance_records TO authenticated;
GRANT INSERT (id, store_id, type, amount, description, reference_id, checkout_reference_id, is_auto, recorded_at, category_id, fund_type, created_by) ON public.finance_records TO authenticated;

-- Runs at commit, so a sale function may write its income row before or after the order or
-- settlement it names. Any other reference (a top-up, a voucher) leaves the column empty.
CREATE OR REPLACE FUNCTION app.finance_records_checkout_ref() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row public.finance_records;
  v_key uuid;
  v_ref text;
BEGIN
  SELECT * INTO v_row FROM public.finance_records WHERE id = NEW.id;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  -- Only a key's own text names it (uuid's output form), looked up by the key itself: compared
  -- as text, every sale's commit read all the store's orders, slower with each sale of the day.
  IF v_row.reference_id ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    v_key := v_row.reference_id::uuid;
  END IF;
  IF v_key IS NOT NULL AND (
       EXISTS (SELECT 1 FROM public.orders o WHERE o.id = v_key AND o.store_id = v_row.store_id)
    OR EXISTS (SELECT 1 FROM public.payment_settlements s WHERE s.id = v_key AND s.store_id = v_row.store_id)) THEN
    v_ref := v_row.reference_id;
  END IF;
  IF v_row.checkout_reference_id IS DISTINCT FROM v_ref THEN
    UPDATE public.finance_records SET checkout_reference_id = v_ref WHERE id = v_row.id;
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS finance_records_checkout_ref ON public.finance_records;
CREATE CONSTRAINT TRIGGER finance_records_checkout_ref
  AFTER INSERT OR UPDATE OF reference_id, checkout_reference_id, store_id ON public.finance_records
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION app.finance_records_checkout_ref();

DROP POLICY IF EXISTS ban_dining_tables_read ON public.ban_dining_tables;
CREATE POLICY ban_dining_tables_read ON public.ban_dining_tables FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ban_session_orders_read ON public.ban_session_orders;
CREATE POLICY ban_session_orders_read ON public.ban_session_orders FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ban_sessions_read ON public.ban_sessions;
CREATE POLICY ban_sessions_read ON public.ban_sessions FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS finance_records_read ON public.finance_records;
CREATE POLICY finance_records_read ON public.finance_records FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS kitchen_ticket_items_read ON public.kitchen_ticket_items;
CREATE POLICY kitchen_ticket_items_read ON public.kitchen_ticket_items FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS kitchen_tickets_read ON public.kitchen_tickets;
CREATE POLICY kitchen_tickets_read ON public.kitchen_tickets FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

-- The last day of sales is every member's: the counter's orders of today, a receipt, the shift
-- on the till, the home dashboard's figures. What is older is the order history and the reports,
-- read with the right to either, by the cash book, which opens the sale behind each of its rows,
-- and by the loyalty module, whose assistant counts a period's discounted sales.
CREATE OR REPLACE FUNCTION app.reads_sales_history() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(app.is_member()
    AND (app.effective_action_permissions(app.store_id(), app.uid()) && ARRAY['pos.view_history', 'report.view']
         OR app.member_has_module('finance') OR app.member_has_module('loyalty')), false)
$$;
GRANT EXECUTE ON FUNCTION app.reads_sales_history() TO authenticated;

CREATE OR REPLACE FUNCTION app.within_sales_day(p_at timestamptz) RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT p_at >= now() - interval '1 day' $$;
GRANT EXECUTE ON FUNCTION app.within_sales_day(timestamptz) TO authenticated;

DROP POLICY IF EXISTS orders_read ON public.orders;
CREATE POLICY orders_read ON public.orders FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member())
         AND (app.within_sales_day(created_at) OR (SELECT app.reads_sales_history())));

-- A line goes with its order.
DROP POLICY IF EXISTS order_items_read ON public.order_items;
CREATE POLICY order_items_read ON public.order_items FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member())
         AND ((SELECT app.reads_sales_history())
              OR EXISTS (SELECT 1 FROM public.orders o
                         WHERE o.id = order_items.order_id AND app.within_sales_day(o.created_at))));

DROP POLICY IF EXISTS payment_settlements_read ON public.payment_settlements;
CREATE POLICY payment_settlements_read ON public.payment_settlements FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member())
         AND (app.within_sales_day(created_at) OR (SELECT app.reads_sales_history())));

-- The receipt claim: false→true to claim, true→false to release; nothing else of an order.
DROP POLICY IF EXISTS orders_receipt_claim ON public.orders;
CREATE POLICY orders_receipt_claim ON public.orders FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

SELECT app.realtime_publish('public.orders');

SELECT app.realtime_publish('public.kitchen_tickets');

-- Freshness is judged against the server's clock, not the writer's: last_seen_at is always the
-- server's now(), and claimed_at too when the claim token changes (a new claim). The text keeps
-- the writer's key order, so the row still reads as the device wrote it.
CREATE OR REPLACE FUNCTION app.utc_iso(p timestamptz) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT to_char(p AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;
GRANT EXECUTE ON FUNCTION app.utc_iso(timestamp with time zone) TO authenticated;

CREATE OR REPLACE FUNCTION app.print_server_owner_stamp() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new json;
  v_old_claimed json;
  v_now json := to_json(app.utc_iso(now()));
  v_new_claim boolean := true;
  v_parts text[] := ARRAY[]::text[];
  v_seen_done boolean := false;
  v_claimed_done boolean := false;
  r record;
BEGIN
  BEGIN
    v_new := NEW.value::json;
  EXCEPTION WHEN others THEN
    RETURN NEW;
  END;
  IF json_typeof(v_new) <> 'object' THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    BEGIN
      IF json_typeof(OLD.value::json) = 'object'
         AND (OLD.value::json ->> 'claim_token') IS NOT DISTINCT FROM (v_new ->> 'claim_token')
         AND (OLD.value::json ->> 'claim_token') IS NOT NULL THEN
        v_new_claim := false;
        v_old_claimed := OLD.value::json -> 'claimed_at';
      END IF;
    EXCEPTION WHEN others THEN
      v_new_claim := true;
    END;
  END IF;
  FOR r IN SELECT key, value FROM json_each(v_new) LOOP
    IF r.key = 'last_seen_at' THEN
      IF NOT v_seen_done THEN
        v_parts := v_parts || (to_json(r.key)::text || ':' || v_now::text);
        v_seen_done := true;
      END IF;
    ELSIF r.key = 'claimed_at' THEN
      IF NOT v_claimed_done THEN
        v_parts := v_parts || (to_json(r.key)::text || ':' || CASE
          WHEN v_new_claim THEN v_now::text
          ELSE coalesce(v_old_claimed::text, r.value::text) END);
        v_claimed_done := true;
      END IF;
    ELSE
      v_parts := v_parts || (to_json(r.key)::text || ':' || r.value::text);
    END IF;
  END LOOP;
  IF NOT v_seen_done THEN
    v_parts := v_parts || ('"last_seen_at":' || v_now::text);
  END IF;
  NEW.value := '{' || array_to_string(v_parts, ',') || '}';
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS app_settings_print_server_owner ON public.app_settings;
CREATE TRIGGER app_settings_print_server_owner BEFORE INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'mv_print_server_owner_v1')
  EXECUTE FUNCTION app.print_server_owner_stamp();

GRANT SELECT, INSERT, UPDATE, DELETE ON public.coupons TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.customers TO authenticated;

DROP TRIGGER IF EXISTS customers_touch ON public.customers;
CREATE TRIGGER customers_touch BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

DROP TRIGGER IF EXISTS customers_balances_kept ON public.customers;
CREATE TRIGGER customers_balances_kept BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'loyalty_pts', 'total_spent', 'visit_count',
                                                  'stamp_count', 'real_balance', 'bonus_balance',
                                                  'total_topup', 'bonus_expires_at');

-- A member's new customer starts with nothing: balances come only from the server's writers.
CREATE OR REPLACE FUNCTION app.customers_zero_balances() RETURNS trigger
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

DROP TRIGGER IF EXISTS customers_zero_on_insert ON public.customers;
CREATE TRIGGER customers_zero_on_insert BEFORE INSERT ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.customers_zero_balances();

GRANT SELECT ON public.loyalty_transactions TO authenticated;

GRANT SELECT ON public.stock_movements TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.recipes TO authenticated;

DROP TRIGGER IF EXISTS recipes_touch ON public.recipes;
CREATE TRIGGER recipes_touch BEFORE UPDATE ON public.recipes
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

GRANT SELECT, INSERT, UPDATE, DELETE ON public.recipe_ingredients TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.ban_zones TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.ban_session_items TO authenticated;

-- Lines: of an open session only they are added, removed, moved, re-counted, re-priced or
-- cancelled; kitchen progress, notes and the adder's name change whatever the state. A sent line
-- is never deleted and a cancelled one stays cancelled.
CREATE OR REPLACE FUNCTION app.ban_session_items_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_first uuid;
  v_second uuid;
BEGIN
  IF TG_OP = 'INSERT' THEN
    IF app.ban_session_status_locked(NEW.session_id, NEW.store_id) IS DISTINCT FROM 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
  ELSIF TG_OP = 'DELETE' THEN
    IF app.ban_session_status_locked(OLD.session_id, OLD.store_id) IS DISTINCT FROM 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    IF OLD.kitchen_status NOT IN ('chua_gui', 'pending') THEN
      RAISE EXCEPTION 'SENT_LINE_KEPT: a line the kitchen has is cancelled, never deleted' USING ERRCODE = '42501';
    END IF;
    RETURN OLD;
  ELSE
    IF NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.id IS DISTINCT FROM OLD.id THEN
      RAISE EXCEPTION 'a line stays in its store' USING ERRCODE = '42501';
    END IF;
    IF OLD.kitchen_status = 'huy' AND NEW.kitchen_status IS DISTINCT FROM 'huy' THEN
      RAISE EXCEPTION 'a cancelled line stays cancelled' USING ERRCODE = '42501';
    END IF;
    IF NEW.session_id IS DISTINCT FROM OLD.session_id
       OR NEW.quantity IS DISTINCT FROM OLD.quantity
       OR NEW.unit_price IS DISTINCT FROM OLD.unit_price
       OR NEW.price IS DISTINCT FROM OLD.price
       OR NEW.subtotal IS DISTINCT FROM OLD.subtotal
       OR NEW.product_id IS DISTINCT FROM OLD.product_id
       OR (NEW.kitchen_status = 'huy' AND OLD.kitchen_status IS DISTINCT FROM 'huy') THEN
      -- Both sessions of a move, always in one order so two merges never wait on each other in turn.
      v_first := least(OLD.session_id, NEW.session_id);
      v_second := greatest(OLD.session_id, NEW.session_id);
      IF app.ban_session_status_locked(v_first, OLD.store_id) IS DISTINCT FROM 'open'
         OR (v_second <> v_first AND app.ban_session_status_locked(v_second, OLD.store_id) IS DISTINCT FROM 'open') THEN
        RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
      END IF;
    END IF;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.price IS NOT DISTINCT FROM OLD.price AND NEW.unit_price IS DISTINCT FROM OLD.unit_price THEN
    NEW.price := NEW.unit_price;
  END IF;
  IF NEW.unit_price IS NULL THEN
    NEW.unit_price := NEW.price;
  ELSIF NEW.price IS NULL THEN
    NEW.price := NEW.unit_price;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS ban_session_items_guard ON public.ban_session_items;
CREATE TRIGGER ban_session_items_guard BEFORE INSERT OR UPDATE OR DELETE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_guard();

-- Sessions: open on a table of the store; they move only while open, onto an active table; they
-- close by a server function, or by a merge once they hold no line; they are cancelled only when
-- every line is cancelled; closed and cancelled are final. The server's functions check their
-- own rules under their own FOR UPDATE.
CREATE OR REPLACE FUNCTION app.ban_sessions_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.status IS DISTINCT FROM 'open' OR NEW.settlement_id IS NOT NULL THEN
      RAISE EXCEPTION 'a session starts open' USING ERRCODE = '42501';
    END IF;
    -- Behind a table being put away, which then sees this session.
    PERFORM app.ban_table_active_locked(NEW.table_id, NEW.store_id);
    RETURN NEW;
  END IF;
  IF OLD.status <> 'open' THEN
    IF to_jsonb(NEW) IS DISTINCT FROM to_jsonb(OLD) THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.settlement_id IS DISTINCT FROM OLD.settlement_id THEN
    RAISE EXCEPTION 'the settlement is written by the server' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'a session stays in its store' USING ERRCODE = '42501';
  END IF;
  IF NEW.table_id IS DISTINCT FROM OLD.table_id THEN
    IF NEW.status <> 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    IF app.ban_table_active_locked(NEW.table_id, NEW.store_id) IS NOT TRUE THEN
      RAISE EXCEPTION 'TABLE_INACTIVE' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF NEW.status = 'closed' THEN
    IF coalesce(NEW.total_amount, 0) <> 0 THEN
      RAISE EXCEPTION 'only the settlement closes a session with money' USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM public.ban_session_items i WHERE i.session_id = NEW.id) THEN
      RAISE EXCEPTION 'SESSION_HAS_ITEMS: a merged session is closed once its lines have moved' USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.status = 'cancelled' THEN
    IF EXISTS (SELECT 1 FROM public.ban_session_items i WHERE i.session_id = NEW.id AND i.kitchen_status <> 'huy') THEN
      RAISE EXCEPTION 'SESSION_HAS_ITEMS: a session is cancelled once every line is cancelled' USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS ban_sessions_guard ON public.ban_sessions;
CREATE TRIGGER ban_sessions_guard BEFORE INSERT OR UPDATE ON public.ban_sessions
  FOR EACH ROW EXECUTE FUNCTION app.ban_sessions_guard();

DROP POLICY IF EXISTS ban_session_items_read ON public.ban_session_items;
CREATE POLICY ban_session_items_read ON public.ban_session_items FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ban_zones_read ON public.ban_zones;
CREATE POLICY ban_zones_read ON public.ban_zones FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS coupons_read ON public.coupons;
CREATE POLICY coupons_read ON public.coupons FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS customers_read ON public.customers;
CREATE POLICY customers_read ON public.customers FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS loyalty_transactions_read ON public.loyalty_transactions;
CREATE POLICY loyalty_transactions_read ON public.loyalty_transactions FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS recipes_read ON public.recipes;
CREATE POLICY recipes_read ON public.recipes FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS stock_movements_read ON public.stock_movements;
CREATE POLICY stock_movements_read ON public.stock_movements FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

-- Vouchers: managers write.
DROP POLICY IF EXISTS coupons_manage ON public.coupons;
CREATE POLICY coupons_manage ON public.coupons FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));

-- Recipes: managers and the kho_pro module.
DROP POLICY IF EXISTS recipes_manage ON public.recipes;
CREATE POLICY recipes_manage ON public.recipes FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro'))))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro'))));

DROP POLICY IF EXISTS recipe_ingredients_read ON public.recipe_ingredients;
CREATE POLICY recipe_ingredients_read ON public.recipe_ingredients FOR SELECT TO authenticated
USING (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
               AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())));

DROP POLICY IF EXISTS recipe_ingredients_manage ON public.recipe_ingredients;
CREATE POLICY recipe_ingredients_manage ON public.recipe_ingredients FOR ALL TO authenticated
USING (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
               AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
               AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro')))))
WITH CHECK (EXISTS (SELECT 1 FROM public.recipes r WHERE r.id = recipe_id
                    AND r.store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
                    AND ((SELECT app.is_manager()) OR (SELECT app.member_has_module('kho_pro')))));

-- The take-away zone (hidden, sorted last) and its "Mang đi" tables are any member's; the rest
-- of the floor plan is the structure managers keep.
CREATE OR REPLACE FUNCTION app.can_write_floor(p_takeaway boolean) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_member() AND (p_takeaway OR app.is_manager() OR app.member_can('ban.manage_structure'))
$$;
GRANT EXECUTE ON FUNCTION app.can_write_floor(boolean) TO authenticated;

CREATE OR REPLACE FUNCTION app.is_takeaway_zone(p_zone uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.ban_zones z
                 WHERE z.id = p_zone AND z.store_id = app.store_id() AND NOT z.is_active AND z.sort_order = 99)
$$;
GRANT EXECUTE ON FUNCTION app.is_takeaway_zone(uuid) TO authenticated;

DROP POLICY IF EXISTS ban_zones_write ON public.ban_zones;
CREATE POLICY ban_zones_write ON public.ban_zones FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND app.can_write_floor(NOT is_active AND sort_order = 99))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.can_write_floor(NOT is_active AND sort_order = 99));

DROP POLICY IF EXISTS ban_dining_tables_write ON public.ban_dining_tables;
CREATE POLICY ban_dining_tables_write ON public.ban_dining_tables FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND app.can_write_floor(app.is_takeaway_zone(zone_id)))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.can_write_floor(app.is_takeaway_zone(zone_id)));

DROP POLICY IF EXISTS ban_sessions_write ON public.ban_sessions;
CREATE POLICY ban_sessions_write ON public.ban_sessions FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ban_session_items_write ON public.ban_session_items;
CREATE POLICY ban_session_items_write ON public.ban_session_items FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

SELECT app.realtime_publish('public.coupons');

SELECT app.realtime_publish('public.ban_session_items');

-- Money rules shared with the device (tests/support/pg/pos_money_cases.json): quantities carry
-- three decimals; PostgreSQL's round() of numeric rounds halves away from zero, as the device does.
CREATE OR REPLACE FUNCTION app.pos_line_amount(p_qty numeric, p_price numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(round(p_qty, 3) * p_price) $$;
GRANT EXECUTE ON FUNCTION app.pos_line_amount(numeric,numeric) TO authenticated;

CREATE OR REPLACE FUNCTION app.pos_percent_of(p_amount numeric, p_percent numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(p_amount * round(p_percent, 2) / 100) $$;
GRANT EXECUTE ON FUNCTION app.pos_percent_of(numeric,numeric) TO authenticated;

CREATE OR REPLACE FUNCTION app.pos_points_value(p_points numeric, p_rate numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(p_points * p_rate) $$;
GRANT EXECUTE ON FUNCTION app.pos_points_value(numeric,numeric) TO authenticated;

CREATE OR REPLACE FUNCTION app.pos_bonus_cap(p_pct numeric, p_total numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT floor(p_pct * p_total / 100) $$;
GRANT EXECUTE ON FUNCTION app.pos_bonus_cap(numeric,numeric) TO authenticated;

-- "MV-yyyyMMdd-N", N counting per store and local day.
CREATE OR REPLACE FUNCTION app.next_order_number(p_store uuid) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_day date := (now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date;
  v_no int;
BEGIN
  INSERT INTO app_private.order_counters AS c (store_id, day, last_no) VALUES (p_store, v_day, 1)
  ON CONFLICT (store_id, day) DO UPDATE SET last_no = c.last_no + 1
  RETURNING last_no INTO v_no;
  RETURN 'MV-' || to_char(v_day, 'YYYYMMDD') || '-' || v_no;
END $$;

-- A setting of the store as a number; p_default when the row is missing, null when unreadable.
CREATE OR REPLACE FUNCTION app.setting_number(p_store uuid, p_key text, p_default numeric) RETURNS numeric
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_text text;
BEGIN
  SELECT value INTO v_text FROM public.app_settings WHERE store_id = p_store AND key = p_key;
  IF NOT FOUND OR v_text IS NULL OR trim(v_text) = '' THEN
    RETURN p_default;
  END IF;
  BEGIN
    RETURN replace(trim(v_text), ',', '.')::numeric;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
END $$;

-- The automatic income of a sale in the cash book.
CREATE OR REPLACE FUNCTION app.sale_finance_income(p_store uuid, p_amount numeric, p_method text, p_reference text,
                                        p_description text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  INSERT INTO public.finance_records (store_id, type, amount, category_id, description, reference_id, is_auto,
                                      fund_type, created_by)
  VALUES (p_store, 'income', p_amount,
          (SELECT id FROM public.finance_categories
           WHERE store_id = p_store AND type = 'income' AND name = 'Doanh thu bán hàng' LIMIT 1),
          p_description, p_reference, true,
          CASE p_method WHEN 'cash' THEN 'cash' WHEN 'wallet' THEN 'wallet' ELSE 'bank' END, app.uid())
$$;

-- What selling p_qty units of a product takes from stock: its active recipe's ingredients (one
-- sold unit is one batch; each ingredient ÷ its yield, in the ingredient's stock unit), else the
-- product itself when its stock is tracked. One (product, delta, reason) per row.
CREATE OR REPLACE FUNCTION app.sale_stock_deltas(p_store uuid, p_product uuid, p_qty numeric)
RETURNS TABLE (product_id uuid, delta numeric, reason text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_recipe uuid;
BEGIN
  SELECT r.id INTO v_recipe FROM public.recipes r
  WHERE r.store_id = p_store AND r.pos_product_id = p_product AND r.is_active AND NOT r.is_deleted
  ORDER BY r.created_at, r.id LIMIT 1;
  IF v_recipe IS NOT NULL THEN
    RETURN QUERY
      SELECT i.ingredient_id,
             -app.recipe_line_qty(i.quantity, i.yield_factor, p_qty, i.unit, p.unit, p.conversion_rate,
                                  p.conversion_unit),
             'recipe_usage'::text
      FROM public.recipe_ingredients i
      JOIN public.products p ON p.id = i.ingredient_id AND p.store_id = p_store
      WHERE i.recipe_id = v_recipe AND i.quantity > 0;
    RETURN;
  END IF;
  RETURN QUERY
    SELECT p.id, -p_qty, 'sale'::text FROM public.products p
    WHERE p.id = p_product AND p.store_id = p_store
      AND (coalesce(p.min_stock, 0) > 0 OR p.product_type = 'purchased'
           OR EXISTS (SELECT 1 FROM public.stock_movements m
                      WHERE m.product_id = p.id AND m.store_id = p_store));
END $$;

-- Applies stock deltas in product order (two sales never wait on each other's rows in turn).
CREATE OR REPLACE FUNCTION app.apply_sale_stock(p_store uuid, p_deltas jsonb, p_note text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  d record;
BEGIN
  FOR d IN SELECT (e ->> 'product_id')::uuid AS product_id, e ->> 'reason' AS reason,
                  sum((e ->> 'delta')::numeric) AS delta
           FROM jsonb_array_elements(p_deltas) e
           GROUP BY 1, 2 ORDER BY 1, 2 LOOP
    UPDATE public.products SET stock_qty = round(stock_qty + d.delta, 3), updated_at = app.now_ms()
    WHERE id = d.product_id AND store_id = p_store;
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_by)
    VALUES (p_store, d.product_id, round(d.delta, 3), d.reason, p_note, app.uid());
  END LOOP;
END $$;

-- The signed-in member's display name in the store.
CREATE OR REPLACE FUNCTION app.member_display_name(p_store uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(nullif(trim(m.display_name), ''), u.display_name)
  FROM public.user_accounts u
  LEFT JOIN public.store_members m ON m.user_id = u.id AND m.store_id = p_store
  WHERE u.id = app.uid()
$$;

CREATE OR REPLACE FUNCTION public.complete_pos_sale_v1(
  p_store_id uuid, p_idempotency_key text, p_lines jsonb, p_payment_method text DEFAULT NULL,
  p_customer_id uuid DEFAULT NULL, p_discount numeric DEFAULT 0, p_loyalty_pts_used numeric DEFAULT 0,
  p_note text DEFAULT NULL, p_coupon_code text DEFAULT NULL, p_source_type text DEFAULT 'pos',
  p_source_id text DEFAULT NULL, p_expected_total numeric DEFAULT NULL,
  p_kitchen_session_ids jsonb DEFAULT '[]'::jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
  v_method text := lower(trim(coalesce(p_payment_method, '')));
  v_code text := lower(trim(coalesce(p_coupon_code, '')));
  v_line jsonb;
  v_product public.products;
  v_qty numeric;
  v_lines jsonb := '[]'::jsonb;
  v_subtotal numeric := 0;
  v_coupon public.coupons;
  v_discount numeric := 0;
  v_points numeric := coalesce(p_loyalty_pts_used, 0);
  v_rate numeric;
  v_earn_rate numeric;
  v_points_value numeric := 0;
  v_total numeric;
  v_customer public.customers;
  v_bonus_used numeric := 0;
  v_real_used numeric := 0;
  v_earned numeric := 0;
  v_sessions uuid[] := ARRAY[]::uuid[];
  v_session uuid;
  v_order uuid := gen_random_uuid();
  v_number text;
  v_name text;
  v_unsold text;
  v_deltas jsonb := '[]'::jsonb;
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF v_key = '' THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống thanh toán trùng.');
  END IF;
  -- The key first: a sale booked under it is answered as booked, whatever changed since (a
  -- price, a voucher, a right, the session it closed).
  PERFORM pg_advisory_xact_lock(hashtextextended('pos_sale' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'pos_sale' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    RETURN jsonb_set(v_stored, '{data,is_replay}', 'true'::jsonb);
  END IF;

  IF NOT app.member_can('pos.checkout') THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thanh toán.');
  END IF;
  IF v_method NOT IN ('cash', 'transfer', 'card', 'wallet') THEN
    RETURN app_private.fail('INVALID_PAYMENT_METHOD', 'Phương thức thanh toán không hợp lệ.');
  END IF;
  IF p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' OR jsonb_array_length(p_lines) = 0 THEN
    RETURN app_private.fail('EMPTY_CART', 'Giỏ hàng trống.');
  END IF;

  -- Lines at the catalogue's prices.
  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    BEGIN
      v_qty := (v_line ->> 'quantity')::numeric;
    EXCEPTION WHEN others THEN
      v_qty := NULL;
    END;
    IF v_qty IS NULL OR v_qty <= 0 OR v_qty <> round(v_qty, 3) OR v_qty > 1000000 THEN
      RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ.');
    END IF;
    BEGIN
      SELECT * INTO v_product FROM public.products
      WHERE id = (v_line ->> 'product_id')::uuid AND store_id = p_store_id AND NOT is_deleted;
    EXCEPTION WHEN others THEN
      v_product := NULL;
    END;
    IF v_product.id IS NULL THEN
      RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy món trong thực đơn.');
    END IF;
    -- The counter sells whole pieces (a tap adds one, the cart steps by one); only what is sold
    -- by weight or volume takes a part of its unit.
    IF v_qty <> trunc(v_qty) AND app.norm_unit(v_product.unit) NOT IN ('g', 'kg', 'ml', 'lít') THEN
      RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng món "' || v_product.name || '" phải là số nguyên (đơn vị '
                                                  || coalesce(nullif(app.trim_ws(v_product.unit), ''), 'phần') || ').');
    END IF;
    IF (v_line ->> 'expected_unit_price') IS NOT NULL
       AND abs((v_line ->> 'expected_unit_price')::numeric - coalesce(v_product.sell_price, 0)) > 0.5 THEN
      RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Giá món "' || v_product.name || '" đã thay đổi. Vui lòng tải lại.');
    END IF;
    v_subtotal := v_subtotal + app.pos_line_amount(v_qty, coalesce(v_product.sell_price, 0));
    v_lines := v_lines || jsonb_build_object('product_id', v_product.id, 'name', v_product.name, 'qty', v_qty,
                                             'price', coalesce(v_product.sell_price, 0),
                                             'cost', coalesce(v_product.cost_price, 0),
                                             'amount', app.pos_line_amount(v_qty, coalesce(v_product.sell_price, 0)));
  END LOOP;

  -- The voucher.
  IF v_code <> '' THEN
    SELECT * INTO v_coupon FROM public.coupons WHERE store_id = p_store_id AND lower(trim(code)) = v_code;
    IF NOT FOUND THEN
      RETURN app_private.fail('COUPON_NOT_FOUND', 'Không tìm thấy voucher.');
    ELSIF NOT v_coupon.is_active THEN
      RETURN app_private.fail('COUPON_DISABLED', 'Voucher đã tắt.');
    ELSIF v_coupon.start_date IS NOT NULL AND v_coupon.start_date > now() THEN
      RETURN app_private.fail('COUPON_NOT_STARTED', 'Voucher chưa đến ngày áp dụng.');
    ELSIF v_coupon.end_date IS NOT NULL AND v_coupon.end_date < now() THEN
      RETURN app_private.fail('COUPON_EXPIRED', 'Voucher đã hết hạn.');
    ELSIF v_subtotal < v_coupon.min_order_amount THEN
      RETURN app_private.fail('COUPON_MIN_ORDER_NOT_MET', 'Đơn chưa đạt giá trị tối thiểu của voucher.');
    ELSIF v_coupon.discount_type NOT IN ('percent', 'fixed') THEN
      RETURN app_private.fail('INVALID_COUPON_TYPE', 'Loại voucher không hợp lệ.');
    END IF;
    IF v_coupon.discount_type = 'percent' THEN
      v_discount := app.pos_percent_of(v_subtotal, v_coupon.value);
      IF v_coupon.max_discount_amount IS NOT NULL THEN
        v_discount := least(greatest(v_discount, 0), round(v_coupon.max_discount_amount));
      END IF;
    ELSE
      v_discount := round(v_coupon.value);
    END IF;
    v_discount := least(greatest(v_discount, 0), v_subtotal);
  END IF;
  IF abs(coalesce(p_discount, 0) - v_discount) > 0.5 THEN
    RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Giảm giá đã thay đổi. Vui lòng kiểm tra lại đơn.');
  END IF;
  IF v_discount > 0 AND NOT app.member_can('pos.apply_discount') THEN
    RETURN app_private.fail('DISCOUNT_PERMISSION_DENIED', 'Bạn không có quyền áp dụng giảm giá.');
  END IF;

  -- The customer, locked so two tills never spend one wallet or one balance twice.
  IF p_customer_id IS NOT NULL THEN
    SELECT * INTO v_customer FROM public.customers
    WHERE id = p_customer_id AND store_id = p_store_id AND NOT is_deleted FOR UPDATE;
    IF NOT FOUND THEN
      RETURN app_private.fail('CUSTOMER_NOT_FOUND', 'Không tìm thấy khách hàng.');
    END IF;
  END IF;

  -- Points.
  IF v_points < 0 OR v_points <> trunc(v_points) THEN
    RETURN app_private.fail('INVALID_POINTS', 'Số điểm không hợp lệ.');
  END IF;
  v_rate := app.setting_number(p_store_id, 'loyalty_redeem_rate', 1000);
  IF v_points > 0 THEN
    IF p_customer_id IS NULL THEN
      RETURN app_private.fail('CUSTOMER_REQUIRED', 'Cần chọn khách hàng để dùng điểm.');
    END IF;
    IF v_rate IS NULL OR v_rate <= 0 OR v_rate <> trunc(v_rate) THEN
      RETURN app_private.fail('INVALID_LOYALTY_CONFIG', 'Tỷ lệ đổi điểm của quán không hợp lệ.');
    END IF;
    IF v_method = 'wallet' OR v_points > floor(greatest(v_subtotal - v_discount, 0) / v_rate) THEN
      RETURN app_private.fail('INVALID_POINTS', 'Số điểm vượt quá mức đơn hàng cho phép.');
    END IF;
    IF v_customer.loyalty_pts < v_points THEN
      RETURN app_private.fail('INSUFFICIENT_POINTS', 'Khách không đủ điểm.');
    END IF;
    v_points_value := app.pos_points_value(v_points, v_rate);
  END IF;
  v_total := greatest(v_subtotal - v_discount - v_points_value, 0);
  IF p_expected_total IS NOT NULL AND abs(p_expected_total - v_total) > 0.5 THEN
    RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Tổng tiền đã thay đổi. Vui lòng kiểm tra lại đơn.');
  END IF;

  -- The wallet.
  IF v_method = 'wallet' THEN
    IF p_customer_id IS NULL THEN
      RETURN app_private.fail('CUSTOMER_REQUIRED', 'Cần chọn khách hàng để thanh toán bằng ví.');
    END IF;
    IF v_customer.bonus_cap_pct < 0 OR v_customer.bonus_cap_pct > 100 THEN
      RETURN app_private.fail('INVALID_WALLET_CONFIG', 'Cấu hình ví của khách không hợp lệ.');
    END IF;
    IF v_customer.bonus_expires_at IS NULL OR v_customer.bonus_expires_at >= now() THEN
      v_bonus_used := least(greatest(v_customer.bonus_balance, 0), app.pos_bonus_cap(v_customer.bonus_cap_pct, v_total));
    END IF;
    v_real_used := least(greatest(v_total - v_bonus_used, 0), greatest(v_customer.real_balance, 0));
    IF v_total - v_bonus_used - v_real_used >= 1 THEN
      RETURN app_private.fail('INSUFFICIENT_WALLET', 'Số dư ví không đủ.');
    END IF;
  END IF;

  -- Kitchen sessions of the cart: open, and each product's live lines covered by the sale.
  IF p_kitchen_session_ids IS NOT NULL AND jsonb_typeof(p_kitchen_session_ids) = 'array' THEN
    BEGIN
      SELECT coalesce(array_agg(DISTINCT (e #>> '{}')::uuid ORDER BY (e #>> '{}')::uuid), ARRAY[]::uuid[])
      INTO v_sessions FROM jsonb_array_elements(p_kitchen_session_ids) e;
    EXCEPTION WHEN others THEN
      RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bếp của đơn không hợp lệ.');
    END;
  END IF;
  FOREACH v_session IN ARRAY v_sessions LOOP
    PERFORM 1 FROM public.ban_sessions WHERE id = v_session AND store_id = p_store_id AND status = 'open' FOR UPDATE;
    IF NOT FOUND THEN
      RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bếp của đơn đã đóng.');
    END IF;
  END LOOP;
  IF array_length(v_sessions, 1) > 0 AND EXISTS (
       SELECT 1
       FROM (SELECT i.product_id, sum(i.quantity) AS qty FROM public.ban_session_items i
             WHERE i.session_id = ANY (v_sessions) AND i.kitchen_status <> 'huy' GROUP BY i.product_id) live
       LEFT JOIN (SELECT (l ->> 'product_id')::uuid AS product_id, sum((l ->> 'qty')::numeric) AS qty
                  FROM jsonb_array_elements(v_lines) l GROUP BY 1) sold ON sold.product_id = live.product_id
       WHERE live.product_id IS NULL OR coalesce(sold.qty, 0) < live.qty) THEN
    RETURN app_private.fail('SESSION_CART_CHANGED', 'Món đã gửi bếp khác với giỏ hàng. Vui lòng tải lại.');
  END IF;

  -- What the counter would not take into a cart (paused, or tracked and at nothing) is not sold;
  -- what the cart's sessions already sent to the kitchen was taken while it was on sale.
  SELECT CASE WHEN NOT p.is_available THEN p.name || ' đang tạm ngưng bán' ELSE p.name || ' đã hết hàng' END
  INTO v_unsold
  FROM jsonb_array_elements(v_lines) WITH ORDINALITY l(e, i)
  JOIN public.products p ON p.id = (l.e ->> 'product_id')::uuid AND p.store_id = p_store_id
  WHERE (NOT p.is_available OR (coalesce(p.min_stock, 0) > 0 AND p.stock_qty <= 0))
    AND NOT EXISTS (SELECT 1 FROM public.ban_session_items s
                    WHERE s.session_id = ANY (v_sessions) AND s.product_id = p.id AND s.kitchen_status <> 'huy')
  ORDER BY l.i LIMIT 1;
  IF v_unsold IS NOT NULL THEN
    RETURN app_private.fail('PRODUCT_NOT_AVAILABLE', v_unsold);
  END IF;

  IF p_customer_id IS NOT NULL AND v_method <> 'wallet' THEN
    v_earn_rate := app.setting_number(p_store_id, 'loyalty_rate', 10000);
    IF v_earn_rate IS NULL OR v_earn_rate <= 0 THEN
      RETURN app_private.fail('INVALID_LOYALTY_CONFIG', 'Tỷ lệ tích điểm của quán không hợp lệ.');
    END IF;
    v_earned := floor(v_total / v_earn_rate);
  END IF;

  -- Booking: everything below commits together or not at all.
  v_number := app.next_order_number(p_store_id);
  v_name := app.member_display_name(p_store_id);

  INSERT INTO public.orders (id, store_id, order_number, status, customer_id, customer_name, subtotal, discount,
                             total, total_amount, loyalty_pts_earned, loyalty_pts_used, wallet_real_used,
                             wallet_bonus_used, coupon_code, payment_method, note, source_type, source_id,
                             staff_id, cashier_id, created_by, user_id, staff_name, cashier_name,
                             created_by_name, idempotency_key)
  VALUES (v_order, p_store_id, v_number, 'completed', p_customer_id, v_customer.name, v_subtotal, v_discount,
          v_total, v_total, v_earned, v_points, v_real_used, v_bonus_used, nullif(v_code, ''), v_method, p_note,
          coalesce(nullif(trim(p_source_type), ''), 'pos'), p_source_id,
          app.uid(), app.uid(), app.uid(), app.uid(), v_name, v_name, v_name, v_key);

  INSERT INTO public.order_items (order_id, store_id, product_id, product_name, name, quantity, qty, unit_price,
                                  cost_price, subtotal)
  SELECT v_order, p_store_id, (l ->> 'product_id')::uuid, l ->> 'name', l ->> 'name', (l ->> 'qty')::numeric,
         (l ->> 'qty')::numeric, (l ->> 'price')::numeric, (l ->> 'cost')::numeric, (l ->> 'amount')::numeric
  FROM jsonb_array_elements(v_lines) l;

  IF p_customer_id IS NOT NULL THEN
    IF v_earned > 0 OR v_points > 0 THEN
      INSERT INTO public.loyalty_transactions (store_id, customer_id, order_id, pts_earned, pts_used, note)
      VALUES (p_store_id, p_customer_id, v_order, v_earned, v_points, 'Đơn ' || v_number);
    END IF;
    UPDATE public.customers
    SET loyalty_pts = loyalty_pts - v_points + v_earned,
        real_balance = real_balance - v_real_used,
        bonus_balance = bonus_balance - v_bonus_used,
        visit_count = visit_count + 1,
        total_spent = total_spent + v_total
    WHERE id = p_customer_id;
  END IF;

  PERFORM app.sale_finance_income(p_store_id, v_total, v_method, v_order::text, 'Bán hàng đơn ' || v_number);

  SELECT coalesce(jsonb_agg(jsonb_build_object('product_id', d.product_id, 'delta', d.delta, 'reason', d.reason)),
                  '[]'::jsonb)
  INTO v_deltas
  FROM jsonb_array_elements(v_lines) l,
       LATERAL app.sale_stock_deltas(p_store_id, (l ->> 'product_id')::uuid, (l ->> 'qty')::numeric) d;
  PERFORM app.apply_sale_stock(p_store_id, v_deltas, 'Đơn ' || v_number);

  FOREACH v_session IN ARRAY v_sessions LOOP
    UPDATE public.ban_sessions SET status = 'closed', closed_at = now(), total_amount = 0 WHERE id = v_session;
    INSERT INTO public.ban_session_orders (session_id, order_id, store_id) VALUES (v_session, v_order, p_store_id);
  END LOOP;

  v_data := jsonb_build_object('order_id', v_order, 'order_number', v_number, 'total_amount', v_total,
                               'subtotal', v_subtotal, 'discount', v_discount, 'wallet_real_used', v_real_used,
                               'wallet_bonus_used', v_bonus_used, 'loyalty_pts_earned', v_earned,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES ('pos_sale', p_store_id, v_key, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
GRANT EXECUTE ON FUNCTION complete_pos_sale_v1(uuid,text,jsonb,text,uuid,numeric,numeric,text,text,text,text,numeric,jsonb) TO authenticated;

CREATE OR REPLACE FUNCTION public.reconcile_pos_sale_v1(p_store_id uuid, p_idempotency_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  -- Waits for a sale of this key that is still running.
  PERFORM pg_advisory_xact_lock(hashtextextended('pos_sale' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'pos_sale' AND store_id = p_store_id AND key = v_key;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_FOUND', 'Không tìm thấy giao dịch của khóa này.');
  END IF;
  RETURN jsonb_build_object('success', true, 'data', (v_stored -> 'data') - 'is_replay');
END $$;
GRANT EXECUTE ON FUNCTION reconcile_pos_sale_v1(uuid,text) TO authenticated;

CREATE OR REPLACE FUNCTION app.print_server_owner_live(p_value text) RETURNS boolean
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN now() - ((p_value::json ->> 'last_seen_at')::timestamptz) <= interval '45 seconds';
EXCEPTION WHEN others THEN
  RETURN false;
END $$;
GRANT EXECUTE ON FUNCTION app.print_server_owner_live(text) TO authenticated;

CREATE OR REPLACE FUNCTION app.print_server_owner_same(p_old text, p_new text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN (p_old::json ->> 'device_id') IS NOT DISTINCT FROM (p_new::json ->> 'device_id')
     AND (p_old::json ->> 'claim_token') IS NOT DISTINCT FROM (p_new::json ->> 'claim_token');
EXCEPTION WHEN others THEN
  RETURN false;
END $$;
GRANT EXECUTE ON FUNCTION app.print_server_owner_same(text,text) TO authenticated;

CREATE OR REPLACE FUNCTION app.print_server_owner_takeover() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  IF TG_OP = 'UPDATE' AND app.print_server_owner_same(OLD.value, NEW.value) THEN
    RETURN NEW;
  END IF;
  IF app.print_server_owner_live(OLD.value) AND NOT app.member_can('printer.manage_server') THEN
    RAISE EXCEPTION 'PRINT_SERVER_RIGHT_REQUIRED' USING ERRCODE = '42501';
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END $$;
GRANT EXECUTE ON FUNCTION app.print_server_owner_takeover() TO authenticated;

DROP TRIGGER IF EXISTS app_settings_print_server_takeover ON public.app_settings;
CREATE TRIGGER app_settings_print_server_takeover BEFORE UPDATE OR DELETE ON public.app_settings
  FOR EACH ROW WHEN (OLD.key = 'mv_print_server_owner_v1')
  EXECUTE FUNCTION app.print_server_owner_takeover();
